import QtQuick
import ostrel.Util

// The frame of a settings row: a pill with the row's title on the left, a thin
// divider, and the row's control at the right end.
Rectangle {
    id: container

    property Component control
    property real controlWidth: 0
    property string title
    // Why the row refuses what was typed, written under the row; empty for none.
    property string errorText
    // A row that may refuse what is typed keeps a line for its reason below it even
    // while it has none, so that a reason never moves the rows below.
    property bool reservesReason: false
    // The room the reason takes below the row.
    readonly property real reasonHeight: {
        const reserved = reservesReason ? reasonMetrics.height + 5 * uScale : 0
        return errorText !== "" ? Math.max(reserved, reason.height + 3 * uScale) : reserved
    }
    // The width the reason may take; the list gives its own.
    property real reasonWidth: width
    readonly property alias controlItem: controlLoader.item

    width: 164 * uScale + controlWidth
    height: 28 * uScale
    radius: height / 2
    color: "#F3F3F3"

    FontLoader { id: poppinsSemiBold; source: "qrc:/Fonts/Poppins/Poppins-SemiBold.ttf" }
    FontMetrics {
        id: reasonMetrics
        font: reason.font
    }

    Text {
        id: titleText
        width: Math.max(163 * uScale, implicitWidth)
        height: parent.height
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        text: ShownText.visible(container.title)
        font.family: poppinsSemiBold.name
        font.pixelSize: 11 * uScale
        color: "#1D252F"
    }
    Rectangle {
        id: divider
        x: titleText.width + 16.2 * uScale
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: parent.height * 0.6
        color: "#D6D6D6"
    }
    Text {
        id: reason
        objectName: "reason"
        anchors.top: parent.bottom
        anchors.topMargin: 2 * uScale
        x: divider.x
        width: Math.max(container.width, container.reasonWidth) - x
        visible: container.errorText !== ""
        textFormat: Text.PlainText
        text: ShownText.visible(container.errorText)
        wrapMode: Text.Wrap
        font.family: poppinsSemiBold.name
        font.pixelSize: 11 * uScale
        color: "#D0021B"
    }
    Loader {
        id: controlLoader
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: container.controlWidth
        height: parent.height
        sourceComponent: container.control
    }
}
