import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import "../../Qml/OstrelUI"

// The popup list of notifications that the bell opens. Clicks outside leave it open:
// it closes on Escape, on its close button and on the bell.
Popup {
    id: frame

    readonly property var handler: typeof Notifications !== "undefined" ? Notifications : null
    readonly property alias list: list

    width: hRef * 540 / 1080
    height: hRef * 870 / 1080
    padding: 0
    // Placed by the menu bar, which keeps it inside the window.
    margins: 0
    closePolicy: Popup.CloseOnEscape

    function openForModal() {
        if (list.model && list.model.hasModal())
            open()
    }

    background: Item {
        id: backdrop
        // The page below the popup, blurred: the white area around the view stack, so
        // that the gaps between the page's items are white and not what lies behind
        // the window's content.
        readonly property Item page: typeof viewStack !== "undefined" && viewStack ? (viewStack.parent || viewStack)
                                                                                  : null
        readonly property real blurTop: uScale * 20
        // Where the popup stands on the page. A mapping does not follow what it maps by
        // itself: the popup's place and size are read here so that the rectangle does.
        readonly property rect pageRect: {
            frame.x
            frame.y
            frame.opened
            if (!page || !frame.visible || width <= 0)
                return Qt.rect(0, 0, 0, 0)
            var origin = backdrop.mapToItem(page, 0, blurTop)
            return Qt.rect(origin.x, origin.y, width, Math.max(0, height - blurTop))
        }

        ShaderEffectSource {
            id: below
            objectName: "blurSource"
            anchors.fill: parent
            anchors.topMargin: backdrop.blurTop
            visible: false
            sourceItem: backdrop.page
            sourceRect: backdrop.pageRect
            live: frame.visible
        }
        FastBlur {
            objectName: "blur"
            anchors.fill: below
            source: below
            radius: uScale * 32
            Behavior on radius {
                NumberAnimation { duration: 800 }
            }
        }
        Image {
            anchors.fill: parent
            source: "qrc:/Images/GUI/Notifications/NotificationFrame.png"
        }
    }

    contentItem: Item {
        RoundButton_rev2 {
            id: closeButton
            objectName: "closeNotifications"
            state: "Red"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 18 * uScale
            anchors.rightMargin: 9 * uScale
            onClicked: frame.close()
        }

        SimpleButton_rev2 {
            id: clearAll
            objectName: "clearAllNotifications"
            x: 8 * uScale
            y: 15 * uScale
            width: 100 * uScale
            height: 28 * uScale
            text: qsTr("CLEAR ALL")
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (frame.handler)
                        frame.handler.clearNotifications()
                }
            }
        }

        ListView {
            id: list
            anchors.top: clearAll.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.topMargin: 20 * uScale + 10 * uScale
            anchors.leftMargin: 20 * uScale
            anchors.bottomMargin: 10 * uScale
            clip: true
            spacing: hRef * 11 / 1080
            boundsBehavior: Flickable.StopAtBounds
            // Rows come and go in groups, so only the cards that come into view change.
            model: frame.handler ? frame.handler.model : null
            // In a burst the cards change many at a time: they are taken up again
            // rather than made anew.
            reuseItems: true
            delegate: NotificationDelegate {
                required property var entry
                notification: entry
                width: ListView.view.width * 0.95
                anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            }
        }

        Text {
            objectName: "noNotifications"
            anchors.horizontalCenter: list.horizontalCenter
            anchors.top: list.top
            anchors.topMargin: 40 * uScale
            visible: list.count === 0
            text: qsTr("No notifications")
            font.family: "Raleway"
            font.pixelSize: 16 * uScale
            color: "#222A32"
        }

        // While a modal notification is listed, every change of the list opens the popup.
        Connections {
            target: list.model
            function onRowsInserted() { frame.openForModal() }
            function onRowsRemoved() { frame.openForModal() }
        }
    }
}
