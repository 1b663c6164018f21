import QtQuick

// One line where a screen has nothing to show yet: what is going on, and what to do.
// Put it in the middle of the empty area and bind `visible` to the empty state.
Text {
    objectName: "emptyState"

    width: parent ? Math.min(parent.width - 40 * uScale, 900 * uScale) : implicitWidth
    anchors.centerIn: parent
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    font.family: poppins.status === FontLoader.Ready ? poppins.font.family : "Poppins"
    font.pixelSize: Math.max(13, 20 * uScale)
    color: "#4D5359"

    FontLoader {
        id: poppins
        source: "qrc:/Fonts/Poppins/Poppins-Regular.ttf"
    }
}
