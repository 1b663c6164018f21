import QtQuick
import QtQuick.Controls
import ostrel.Util
import "qrc:/Qml/OstrelUI/OstrelControls"
import "qrc:/Qml/Forms"

// A parameter row of the variable list: the parameter's name, a field with its value
// and Send, which writes the typed value to the board. The row's model data gives
// simulinkVariable, the parameter. A note on the row grows the row below its pill
// (noteHeight), so that it covers no other row's controls.
Item {
    id: parameterRow
    objectName: simulinkVariable ? "parameterRow:" + simulinkVariable.path : "parameterRow"

    // A write was sent and the board has not answered it yet.
    property bool awaitingAnswer: false
    // What the last send wrote and what the user had typed for it.
    property double sentValue: NaN
    property string sentText: ""
    // What became of the last value sent when it did not reach the board as typed;
    // empty otherwise, and once the user types again.
    property string notice: ""
    // The note under the row: why the text cannot be sent, else what became of the
    // last value sent.
    readonly property string note: field.problem !== "" ? field.problem : notice
    readonly property bool noticeShown: noteText.visible && notice !== "" && field.problem === ""
    // The room the note takes below the pill; the list adds it to the row's height.
    readonly property real noteHeight: noteText.visible ? noteText.height + 6 * uScale : 0
    // A parameter of no elements has no value to send.
    readonly property bool writable: simulinkVariable ? simulinkVariable.writable === true : false
    readonly property alias inputField: field
    readonly property alias sendButton: sendButton
    readonly property alias noteText: noteText

    width: parent ? parent.width : 0

    // Writes the typed value to the board; the text as the row showed it writes the
    // board's value itself.
    function send() {
        if (!field.isValid() || !writable)
            return
        sentValue = field.showsBoardValue() ? field.currentValue : field.getValue()
        sentText = field.text
        notice = ""
        awaitingAnswer = true
        if (!simulinkVariable.setValue("0", sentValue)) {
            awaitingAnswer = false
            field.showCurrentValue()
            return
        }
        tellWhatWasWritten()
    }

    // A write that left the board's value where it was (clamped or rounded to the
    // value it held), or that the board refused, changes no currentValue: once the
    // board has answered, the field shows what the board holds all the same.
    Connections {
        target: simulinkVariable
        // The value was not taken: the board's value is shown as before, with its
        // digits (a refresh may have answered the write already).
        function onWriteRefused() {
            parameterRow.awaitingAnswer = false
            field.showCurrentValue()
            parameterRow.notice = qsTr("The board did not take %1.").arg(parameterRow.sentText)
        }
        function onSyncStatusChanged() {
            if (parameterRow.awaitingAnswer && simulinkVariable.sync) {
                parameterRow.awaitingAnswer = false
                field.showCurrentValue()
            }
        }
    }

    // The significant digits of a number written "-1234.5e6": without its sign, its
    // exponent, the zeros before its first digit and those that end its fraction.
    function typedDigits(t) {
        const mantissa = String(t).replace(/[eE].*$/, "").replace(/^[-+]/, "")
        let digits = mantissa.replace(".", "").replace(/^0+/, "")
        if (mantissa.indexOf(".") >= 0)
            digits = digits.replace(/0+$/, "")
        return digits.length
    }

    // A number written "-1234.5e6" as its sign, its significant digits and the place
    // of its decimal point, so that two writings of one decimal number compare equal.
    function decimalOf(t) {
        const parts = /^(-?)(\d*)(?:\.(\d*))?(?:[eE]([-+]?\d+))?$/.exec(String(t))
        if (!parts)
            return String(t)
        const whole = parts[2] || ""
        let digits = whole + (parts[3] || "")
        let point = whole.length + Number(parts[4] || 0)
        const leading = digits.match(/^0*/)[0].length
        digits = digits.slice(leading).replace(/0+$/, "")
        point -= leading
        return digits === "" ? "0" : parts[1] + digits + "e" + point
    }

    // When the parameter's type writes another value than the one typed, or the text
    // has more digits than the type holds and the value written differs from it, the
    // row says what was written and why. Nothing is said when the text is the value
    // written (a single's 12345678848, typed whole). The field shows the board's value
    // once the board has answered.
    function tellWhatWasWritten() {
        const written = simulinkVariable.writtenValue(sentValue)
        if (isNaN(written))
            return
        const plain = field.plainNumberText(sentText)
        const digits = typedDigits(plain)
        let reason = ""
        if (written !== sentValue)
            reason = simulinkVariable.writeNote(sentValue)
        else if (digits > field.significantDigits
                 && decimalOf(written.toPrecision(Math.min(100, digits))) !== decimalOf(plain))
            reason = qsTr("this parameter holds %1 significant digits").arg(field.significantDigits)
        if (reason === "")
            return
        notice = qsTr("Written as %1: %2.").arg(field.textForBoard(written)).arg(reason)
    }

    Rectangle {
        id: pill
        width: parameterRow.width
        height: parameterRow.height - parameterRow.noteHeight - 4 * uScale
        y: 2 * uScale
        radius: height / 2
        color: "#F3F3F3"

        FontLoader {
            id: light
            source: "qrc:/Fonts/Poppins/Poppins-Light.ttf"
        }
        FontLoader {
            id: semiBold
            source: "qrc:/Fonts/Poppins/Poppins-SemiBold.ttf"
        }

        OstToolTip {
            horizontalPosition: OstToolTip.HPosition.InnerLeft
            verticalPosition: OstToolTip.VPosition.Below
            buttonToolTip: simulinkVariable ? ShownText.visible(simulinkVariable.path) : ""
        }

        Text {
            id: nameText
            width: 210 * uScale
            height: 22 * uScale
            anchors.verticalCenter: parent.verticalCenter
            clip: true
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            leftPadding: 15 * uScale
            rightPadding: 15 * uScale
            textFormat: Text.PlainText
            text: simulinkVariable ? ShownText.visible(simulinkVariable.name) : ""
            font.family: semiBold.status === FontLoader.Ready ? semiBold.font.family : "Poppins"
            font.weight: Font.DemiBold
            font.pixelSize: 13 * uScale
        }

        Rectangle {
            id: separator
            anchors.left: nameText.right
            height: parent.height
            width: 2 * uScale
            color: "#E6E6E6"
        }

        ParameterInputField {
            id: field
            anchors.left: separator.right
            anchors.leftMargin: 6 * uScale
            anchors.right: sendButton.left
            anchors.rightMargin: 6 * uScale
            anchors.verticalCenter: parent.verticalCenter
            height: pill.height - 4 * uScale
            font.family: light.status === FontLoader.Ready ? light.font.family : "Poppins"
            font.weight: Font.Light
            font.pixelSize: 13 * uScale
            currentValue: simulinkVariable ? simulinkVariable.currentValue : NaN
            significantDigits: simulinkVariable ? simulinkVariable.significantDigits : 17
            // A type that writes no single value (a complex one) keeps the value as it is.
            writtenValue: function (x) {
                const written = simulinkVariable ? simulinkVariable.writtenValue(x) : NaN
                return isNaN(written) ? x : written
            }
            inRange: function (x) { return simulinkVariable ? simulinkVariable.inRange(x) !== false : true }
            readOnly: !parameterRow.writable
            onAccepted: sendButton.clicked()
            onTextEdited: parameterRow.notice = ""
        }

        SimpleButtonRev3 {
            id: sendButton
            width: 75 * uScale
            height: 25 * uScale
            anchors.right: parent.right
            anchors.rightMargin: 3 * uScale
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Send")
            originalState: field.isDirty ? "green" : "black"
            enabled: parameterRow.writable && field.isValid()
            onClicked: parameterRow.send()
        }
    }

    // Below the pill, inside the row, at its right end: it stays until the user types
    // again, and the row is as tall as it needs, so no other row is covered.
    Text {
        id: noteText
        objectName: "parameterNotice"
        anchors.right: parent.right
        anchors.rightMargin: 12 * uScale
        anchors.left: parent.left
        anchors.leftMargin: 12 * uScale
        y: pill.y + pill.height + 2 * uScale
        visible: parameterRow.note !== ""
        text: ShownText.visible(parameterRow.note)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignRight
        color: field.problem !== "" ? "#D32F2F" : "#4A4A4A"
        font.family: light.status === FontLoader.Ready ? light.font.family : "Poppins"
        font.pixelSize: 12 * uScale
    }
}
