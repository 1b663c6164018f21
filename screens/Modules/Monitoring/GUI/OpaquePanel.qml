import QtQuick

// A rounded panel whose face covers what lies under it. An antialiased rounded
// rectangle is blended over the window on every pixel it covers, which a software
// OpenGL rasterizer pays for in each frame: here the face is drawn without
// antialiasing, opaque, and the antialiased outline over it keeps the corners smooth.
//
// A cached panel is drawn with its content into a picture of its own, again only when
// that content changes; each frame of the window copies the picture instead of drawing
// every glyph and shape of the panel. The picture covers whole pixels of the window and
// holds the panel at the same fraction of a pixel as the window would: it looks the
// same as the panel drawn directly, and nothing in it is scaled.
Item {
    id: panel

    property color color: "#FFFFFF"
    property real radius: 0
    property color outlineColor: "transparent"
    property real outlineWidth: 0
    property bool cached: false
    // What moves the panel on the window besides its own geometry, such as the content
    // position of a view around it: the picture follows the panel's fraction of a pixel.
    property var movedBy: null
    // How far the panel's corner lies right of and below a whole pixel of the window.
    property point pixelFraction: Qt.point(0, 0)
    default property alias content: body.data

    function alignToPixels() {
        if (!cached)
            return
        const ratio = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        const corner = mapToItem(null, 0, 0)
        const fx = (corner.x * ratio - Math.floor(corner.x * ratio)) / ratio
        const fy = (corner.y * ratio - Math.floor(corner.y * ratio)) / ratio
        if (fx !== pixelFraction.x || fy !== pixelFraction.y)
            pixelFraction = Qt.point(fx, fy)
    }

    onXChanged: alignToPixels()
    onYChanged: alignToPixels()
    onVisibleChanged: alignToPixels()
    onMovedByChanged: alignToPixels()
    onCachedChanged: alignToPixels()
    Component.onCompleted: alignToPixels()
    Window.onWidthChanged: alignToPixels()
    Window.onHeightChanged: alignToPixels()

    Item {
        id: picture
        x: -panel.pixelFraction.x
        y: -panel.pixelFraction.y
        width: Math.ceil(panel.width + panel.pixelFraction.x)
        height: Math.ceil(panel.height + panel.pixelFraction.y)
        // Qt Quick's software renderer draws only what changed in a frame anyway, and
        // shows such a picture upside down with black corners: there the panel is
        // drawn directly.
        layer.enabled: panel.cached && panel.width > 0 && panel.height > 0
                       && GraphicsInfo.api !== GraphicsInfo.Software
        // Unmirrored, the picture rasterizes as the panel drawn directly does.
        layer.textureMirroring: ShaderEffectSource.NoMirroring

        Item {
            id: body
            x: panel.pixelFraction.x
            y: panel.pixelFraction.y
            width: panel.width
            height: panel.height

            Rectangle {
                anchors.fill: parent
                radius: panel.radius
                color: panel.color
                antialiasing: false
            }
            Rectangle {
                anchors.fill: parent
                radius: panel.radius
                color: "transparent"
                border.width: panel.outlineWidth
                border.color: panel.outlineColor
                antialiasing: true
            }
        }
    }
}
