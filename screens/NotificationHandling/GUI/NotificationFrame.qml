import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import "../../Qml/OstrelUI"
import "DialogClearance.js" as DialogClearance

// The popup list of notifications that the bell opens. It closes on Escape, on its
// close button, on the bell and on a press outside it and its parent: the menu bar
// makes the bell its parent, so that the bell's own click is the one that toggles it.
//
// It stands above any dialog, so that a notice that comes while one is open can be
// read: its face covers what lies under it, it leaves the keyboard with the dialog,
// and it keeps clear of the dialog's title line and buttons (Escape closes it first).
Popup {
    id: frame

    readonly property var handler: typeof Notifications !== "undefined" ? Notifications : null
    readonly property alias list: list
    // The room the window leaves below where the popup stands; the menu bar sets it, so
    // that the popup fits any window and its cards scroll.
    property real maximumWidth: Infinity
    property real maximumHeight: Infinity
    // Where the menu bar stands the popup's top, before it gives way to a dialog.
    property real standY: 0
    // The page that the popup blurs behind itself: the white area around the view
    // stack, so that the gaps between the page's items are white and not what lies
    // behind the window's content.
    property Item page: typeof viewStack !== "undefined" && viewStack ? (viewStack.parent || viewStack) : null
    // Where the blurred page is made: in the window for good, beside the page.
    property Item backdropLayer: page ? page.parent : null
    readonly property Item backdrop: backdrop
    readonly property real fullHeight: Math.min(hRef * 870 / 1080, maximumHeight)
    // The popup's room as it stands, and as it gives way to the dialogs below it.
    readonly property rect standing: DialogClearance.standing(frame, Overlay.overlay)
    // Room at least for the popup's head and its first card whole below it.
    readonly property real smallestReadableHeight: list.y + list.anchors.bottomMargin + 1
                                                   + Math.max(hRef * 120 / 1080, list.currentItem ? list.currentItem.height : 0)
    readonly property rect room: DialogClearance.room(standing,
                                                      DialogClearance.dialogBars(Overlay.overlay, contentItem.parent),
                                                      smallestReadableHeight)

    width: Math.min(hRef * 540 / 1080, maximumWidth)
    y: standY + room.y - standing.y
    height: room.height
    // Above the dialogs and their dimming, whichever opened first.
    z: 1
    padding: 0
    // Placed by the menu bar, which keeps it inside the window.
    margins: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    // Escape reaches a popup that holds the focus; one that opens over a dialog leaves
    // the keyboard there (Escape still closes the popup on top first).
    focus: true
    onAboutToShow: focus = !DialogClearance.keyboardInAnotherPopup(backdrop.keyboardHolder, Overlay.overlay)

    function openForModal() {
        if (list.model && list.model.hasModal())
            open()
    }

    // The face: the blurred page drawn in the popup itself, so that it covers whatever
    // stands between the page and the popup (a dialog, its dimming); a plain face below
    // it where the renderer draws no shader effects. Over them the frame picture, whose
    // corners and head keep their shape however tall the popup stands.
    background: Item {
        id: face

        // The frame picture's scale: it is drawn for a popup 540 wide.
        readonly property real pictureScale: width / 540

        Rectangle {
            objectName: "plainFace"
            y: backdrop.blurTop
            width: parent.width
            height: Math.max(0, parent.height - backdrop.blurTop)
            radius: backdrop.cornerRadius
            color: "#F3F3F3"
        }
        OpacityMask {
            objectName: "blurredFace"
            y: backdrop.blurTop
            width: parent.width
            height: Math.max(0, parent.height - backdrop.blurTop)
            source: blur
            maskSource: faceShape
        }
        BorderImage {
            width: parent.width / face.pictureScale
            height: parent.height / face.pictureScale
            scale: face.pictureScale
            transformOrigin: Item.TopLeft
            border { left: 26; right: 26; top: 70; bottom: 26 }
            source: "qrc:/Images/GUI/Notifications/NotificationFrame.png"
        }
    }

    // The page below the popup, blurred. It is no part of the popup, whose items leave
    // the window when it closes: it stays in the layer, unseen there, with its rectangle
    // and radius, so that every opening reuses the textures the first one made; the
    // popup's face shows its picture.
    property Item blurredPage: Item {
        id: backdrop
        objectName: "notificationBackdrop"

        readonly property real blurTop: uScale * 20
        // The frame picture's rounded corners, outside its border.
        readonly property real cornerRadius: 24 * frame.width / 540
        // What holds the keyboard in the window as the popup opens.
        readonly property Item keyboardHolder: Window.activeFocusItem
        // Where the popup stands in the layer. A mapping does not follow what it maps
        // by itself: the popup's place and size are read here so that it does.
        readonly property point place: {
            frame.x
            frame.y
            frame.width
            frame.height
            if (!frame.parent || !parent)
                return Qt.point(0, 0)
            return frame.parent.mapToItem(parent, frame.x, frame.y)
        }

        parent: frame.backdropLayer
        x: place.x
        y: place.y + blurTop
        width: frame.width
        height: Math.max(0, frame.height - blurTop)
        visible: frame.visible
        // Drawn only through the popup's face, never on the page.
        opacity: 0

        ShaderEffectSource {
            id: below
            objectName: "blurSource"
            anchors.fill: parent
            visible: false
            sourceItem: frame.page
            sourceRect: {
                backdrop.x
                backdrop.y
                if (!frame.page || !backdrop.parent)
                    return Qt.rect(0, 0, backdrop.width, backdrop.height)
                var origin = backdrop.parent.mapToItem(frame.page, backdrop.x, backdrop.y)
                return Qt.rect(origin.x, origin.y, backdrop.width, backdrop.height)
            }
            live: frame.visible
        }
        // The face's rounded shape, which the popup cuts the blurred page to.
        Rectangle {
            id: faceShape
            anchors.fill: parent
            radius: backdrop.cornerRadius
            layer.enabled: true
        }
        FastBlur {
            id: blur
            objectName: "blur"
            anchors.fill: below
            source: below
            radius: uScale * 32
            // A picture of its own, which the popup's face shows.
            layer.enabled: true
        }
    }

    contentItem: Item {
        // Escape closes the popup on top also while a dialog below it holds the keyboard.
        Shortcut {
            sequences: [StandardKey.Cancel]
            enabled: frame.opened
            onActivated: frame.close()
        }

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
            // No highlight is drawn, so none follows the current row: it would slide past
            // every row put in before that row, and the window would draw each step.
            highlightFollowsCurrentItem: false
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
