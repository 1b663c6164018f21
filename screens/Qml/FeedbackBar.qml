import QtQuick
import ostrel.Util
import "OstrelUI/OstrelControls"

// A short line at the bottom of the window when something the user started has ended:
// settings applied, an upload done, a log exported, a link that could not be followed.
// Not every desktop shows the tray's messages; this one is always in the window. It
// may carry one action (such as opening a folder), and leaves by itself after a while
// unless the pointer rests on it.
Rectangle {
    id: bar
    objectName: "feedbackBar"

    property string text
    property string actionText
    property var action: null
    readonly property bool shown: opacity > 0
    readonly property alias actionButton: actionButton
    readonly property alias hideTimer: hideTimer

    function show(message, actionLabel, actionFunction) {
        text = message
        actionText = actionLabel || ""
        action = actionFunction || null
        opacity = 1
        hideTimer.restart()
    }
    function hide() {
        opacity = 0
        hideTimer.stop()
    }

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 40 * uScale
    width: Math.min(row.implicitWidth + height, parent ? parent.width * 0.8 : row.implicitWidth)
    height: Math.max(34, 48 * uScale)
    radius: height / 2
    color: "#1D252F"
    opacity: 0
    visible: opacity > 0
    Behavior on opacity {
        NumberAnimation { duration: 200 }
    }

    FontLoader {
        id: poppins
        source: "qrc:/Fonts/Poppins/Poppins-Regular.ttf"
    }

    // Resting the pointer on it keeps it.
    HoverHandler {
        id: hover
        onHoveredChanged: hovered ? hideTimer.stop() : hideTimer.restart()
    }
    Timer {
        id: hideTimer
        interval: bar.actionText !== "" ? 12000 : 7000
        onTriggered: bar.hide()
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 16 * uScale

        Text {
            id: label
            objectName: "feedbackText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, (bar.parent ? bar.parent.width * 0.8 : implicitWidth) - bar.height
                            - (actionButton.visible ? actionButton.width + row.spacing : 0) - closeText.width - row.spacing)
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
            text: ShownText.visible(bar.text)
            color: "white"
            font.family: poppins.status === FontLoader.Ready ? poppins.font.family : "Poppins"
            font.pixelSize: Math.max(13, 16 * uScale)
        }
        SimpleButtonRev3 {
            id: actionButton
            objectName: "feedbackAction"
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.actionText !== ""
            width: Math.max(implicitWidth, 120 * uScale)
            height: Math.max(24, 30 * uScale)
            text: bar.actionText
            originalState: "green"
            onClicked: {
                if (bar.action)
                    bar.action()
                bar.hide()
            }
        }
        Text {
            id: closeText
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            color: "#B4B4B5"
            font.pixelSize: Math.max(13, 16 * uScale)
            MouseArea {
                anchors.fill: parent
                anchors.margins: -6
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.hide()
            }
        }
    }
}
