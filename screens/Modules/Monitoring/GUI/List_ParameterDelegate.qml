import QtQuick
import QtQuick.Controls
import ostrel.Util
import "qrc:/Qml/OstrelUI/OstrelControls"
import "qrc:/Qml/Forms"

// A parameter row of the variable list: the parameter's name, a field with its value
// and Send, which writes the typed value to the board. The row's model data gives
// simulinkVariable, the parameter.
Item {
    id: parameterRow
    objectName: simulinkVariable ? "parameterRow:" + simulinkVariable.path : "parameterRow"

    // A write was sent and the board has not answered it yet.
    property bool awaitingAnswer: false
    // The digits the value was shown with before the last send.
    property int precisionBeforeSend: 7
    // What the last send wrote and what the user had typed for it.
    property double sentValue: NaN
    property string sentText: ""
    // What became of the last value sent when it did not reach the board as typed;
    // empty otherwise, and once the user types again.
    property string notice: ""
    readonly property bool noticeShown: noticeTip.visible
    // A parameter of no elements has no value to send.
    readonly property bool writable: simulinkVariable ? simulinkVariable.writable === true : false
    readonly property alias inputField: field
    readonly property alias sendButton: sendButton

    width: parent ? parent.width : 0

    // Writes the typed value to the board, with as many significant digits shown
    // afterwards as the user typed.
    function send() {
        if (!field.isValid() || !writable)
            return
        precisionBeforeSend = field.currentValuePrecision
        field.updateCurrentValuePrecision()
        sentValue = field.getValue()
        sentText = field.text
        notice = ""
        awaitingAnswer = true
        if (!simulinkVariable.setValue("0", field.getValue())) {
            awaitingAnswer = false
            field.currentValuePrecision = precisionBeforeSend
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
            field.currentValuePrecision = parameterRow.precisionBeforeSend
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

    // The significant digits of a typed number: without its sign, its exponent, the
    // zeros before its first digit and those that end its fraction.
    function typedDigits(t) {
        const mantissa = String(t).replace(",", ".").replace(/[eE].*$/, "").replace(/^[-+]/, "")
        let digits = mantissa.replace(".", "").replace(/^0+/, "")
        if (mantissa.indexOf(".") >= 0)
            digits = digits.replace(/0+$/, "")
        return digits.length
    }

    // When the parameter's type writes another value than the one typed, or fewer of
    // its digits, the row says what was written and why. The field shows the board's
    // value once the board has answered.
    function tellWhatWasWritten() {
        const written = simulinkVariable.writtenValue(sentValue)
        if (isNaN(written))
            return
        const precision = field.precisionOfValueText(sentText)
        let reason = ""
        if (field.textFromValue(written, precision) !== field.textFromValue(sentValue, precision))
            reason = simulinkVariable.writeNote(sentValue)
        else if (typedDigits(sentText) > field.significantDigits)
            reason = qsTr("this parameter holds %1 significant digits").arg(field.significantDigits)
        if (reason === "")
            return
        const digits = field.digitsShown(written, Math.max(precision, field.integerDigits(written)))
        notice = qsTr("Written as %1: %2.").arg(field.textFromValue(written, digits)).arg(reason)
    }

    Rectangle {
        id: pill
        width: parameterRow.width
        height: parameterRow.height - 4 * uScale
        anchors.centerIn: parent
        radius: height / 2
        color: "#F3F3F3"

        Behavior on height {
            PropertyAnimation {}
        }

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
            buttonToolTip: simulinkVariable ? simulinkVariable.path : ""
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
            readOnly: !parameterRow.writable
            onAccepted: sendButton.clicked()
            onTextEdited: parameterRow.notice = ""
        }

        // Shown under the row, at its right end, until the user types again or for a
        // while.
        ToolTip {
            id: noticeTip
            objectName: "parameterNotice"
            width: Math.min(implicitWidth, pill.width - 20 * uScale)
            x: pill.width - width
            y: pill.height + 2 * uScale
            visible: parameterRow.notice !== ""
            text: ShownText.visible(parameterRow.notice)
            timeout: 10000
            font.family: light.status === FontLoader.Ready ? light.font.family : "Poppins"
            font.pixelSize: 12 * uScale
            onClosed: parameterRow.notice = ""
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
}
