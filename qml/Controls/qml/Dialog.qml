import QtQuick
import QtQuick.Templates as T
import ostrel.Branding
import ostrel.Controls

// A modal dialog in a frame with a gradient border and title strip: the title in
// capitals with a round close button at its right, the content on a white body, and
// the buttons in a grey footer that shows only while there are buttons.
// Every opening gives the focus to the safe button, drawn as focused, so that a key
// pressed without looking never accepts: the rejecting button (Cancel, Keep ...), or
// the only button; with neither, no button has the focus.
T.Dialog {
    id: control

    // The button a key reaches first, as the buttons stand now.
    function safeButton() {
        const box = footer
        if (!box || box.count === undefined)
            return null
        for (let i = 0; i < box.count; ++i) {
            const button = box.itemAt(i)
            if (button && button.DialogButtonBox.buttonRole === DialogButtonBox.RejectRole)
                return button
        }
        return box.count === 1 ? box.itemAt(0) : null
    }

    // What a key reaches as the dialog opens; the last opening's focus never stays.
    function focusSafeButton() {
        const button = safeButton()
        if (button && button.enabled && button.visible) {
            // A focus from the keyboard's side, so that the button shows it; one the
            // button kept from the last opening came back without showing.
            if (button.activeFocus)
                button.focus = false
            button.forceActiveFocus(Qt.TabFocusReason)
        } else if (contentItem) {
            contentItem.forceActiveFocus(Qt.PopupFocusReason)
        }
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth,
                            implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight : 0))

    // The window's room for the dialog, a margin clear of each edge.
    readonly property real roomHeight: {
        const overlay = T.Overlay.overlay
        return overlay ? overlay.height - 2 * windowMargin : Infinity
    }
    readonly property real windowMargin: 8
    // The dialog's full look does not fit the window: the space above and below the
    // content and around the buttons gives way, and the dialog takes the window's
    // height at most, so that its title and buttons stay in reach.
    readonly property bool compact: {
        const fullFooter = !footer || !footer.visible ? 0
            : footer.fullPadding === undefined ? implicitFooterHeight
            : footer.contentHeight + 2 * footer.fullPadding + footer.topInset + footer.bottomInset
        return implicitContentHeight + implicitHeaderHeight + 2 * (implicitHeaderHeight + topInset) + fullFooter
               > roomHeight
    }

    height: Math.min(implicitHeight, roomHeight)
    modal: true
    // Holds the keyboard while open; the keys never reach the window behind it.
    focus: true
    horizontalPadding: 60
    verticalPadding: compact ? 12 : implicitHeaderHeight + topInset

    background: T.Control {
        id: frame

        horizontalPadding: 2
        bottomPadding: 2
        topPadding: control.implicitHeaderHeight + 2

        background: Rectangle {
            id: border

            radius: 15
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.lighter(OstrelColors.accentBorderColor, 1.5) }
                GradientStop { position: 1; color: OstrelColors.accentBorderColor }
            }
        }

        contentItem: Rectangle {
            objectName: "body"
            color: OstrelColors.background
            radius: border.radius - frame.leftPadding
        }
    }

    header: T.Label {
        id: titleLabel

        textFormat: Text.PlainText
        text: control.title
        color: OstrelColors.secondaryTextColor
        font.family: "Poppins SemiBold"
        font.letterSpacing: 3
        font.capitalization: Font.AllUppercase
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter

        // Three text lines high and twice the text wide.
        topPadding: contentHeight
        bottomPadding: topPadding
        leftPadding: 0.5 * contentWidth
        rightPadding: leftPadding

        Accessible.role: Accessible.TitleBar
        Accessible.name: text

        background: Item {
            Rectangle {
                objectName: "titleUnderline"
                width: Math.min((control.width + titleLabel.contentWidth) / 2, control.width)
                height: 1
                x: (titleLabel.width - width) / 2
                y: titleLabel.baselineOffset
                color: titleLabel.color
            }
        }

        T.Button {
            id: closeButton

            objectName: "closeButton"
            width: 1.5 * border.radius
            height: width
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: width / 2
            topPadding: -2

            Accessible.name: "Close"

            FocusFrame {
                inset: -3
                radius: width / 2
            }

            background: Rectangle {
                radius: width / 2
                color: Qt.alpha(OstrelColors.secondaryTextColor, 0.5)
            }

            contentItem: Text {
                text: "close"
                font.family: "Material Symbols Rounded"
                font.bold: true
                font.pixelSize: Math.trunc(closeButton.height)
                color: OstrelColors.background
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            onClicked: control.reject()
        }
    }

    footer: DialogButtonBox {
        // The padding of the full look, which a short window takes back.
        readonly property real fullPadding: 40
        visible: count > 0
        verticalPadding: control.compact ? 10 : fullPadding
    }

    onOpened: focusSafeButton()

    // A dialog stacked on this one hands the focus back as it closes, but not from the
    // keyboard's side: the control that holds it shows it again.
    onActiveFocusChanged: {
        if (activeFocus && opened)
            Qt.callLater(showFocus)
    }
    function showFocus() {
        const item = contentItem ? contentItem.Window.activeFocusItem : null
        if (!opened || !activeFocus || !item || item.visualFocus !== false)
            return
        item.focus = false
        item.forceActiveFocus(Qt.TabFocusReason)
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }
}
