import QtQuick

// A rounded panel whose face covers what lies under it. An antialiased rounded
// rectangle is blended over the window on every pixel it covers, which a software
// OpenGL rasterizer pays for in each frame: here the face is drawn without
// antialiasing, opaque, and the antialiased outline over it keeps the corners smooth.
Rectangle {
    id: panel

    property color outlineColor: "transparent"
    property real outlineWidth: 0

    antialiasing: false

    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: "transparent"
        border.width: panel.outlineWidth
        border.color: panel.outlineColor
        antialiasing: true
    }
}
