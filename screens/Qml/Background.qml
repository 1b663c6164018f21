import QtQuick

// The window's frame colour, around the menu bar and the content. It is drawn only
// where it shows, and the window is cleared to the content's white: a processor that
// rasterizes the window pays for every pixel of a layer in every frame, also where
// something covers it.
Item {
    // The frame's width round the window, and where the content starts below the menu bar.
    property real borderWidth: 0
    property real contentTop: 0
    readonly property color frameColour: "#CCCBCA"

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: parent.borderWidth
        border.color: parent.frameColour
        antialiasing: false
    }
    // Under the menu bar (while it loads) and between it and the content.
    Rectangle {
        x: parent.borderWidth
        y: parent.borderWidth
        width: Math.max(0, parent.width - 2 * parent.borderWidth)
        height: Math.max(0, parent.contentTop - parent.borderWidth)
        color: parent.frameColour
    }
}
