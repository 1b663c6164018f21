import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// The same view in an application window with a header, as the program's main window.
ApplicationWindow {
    width: 400
    height: 300
    visible: true

    header: Rectangle {
        height: 30
        color: "#CCCCCC"
    }

    Repeater {
        model: 1

        GridView {
            objectName: "grid"
            width: 400
            height: 240
            cellWidth: 100
            cellHeight: 50
            cacheBuffer: 1000
            model: 60
            delegate: Item {
                objectName: "delegate"
                width: 100
                height: 50
                Rectangle {
                    id: face
                    anchors.fill: parent
                    color: "#3DB199"
                }
                OpacityMask {
                    anchors.fill: face
                    source: face
                    maskSource: face
                }
            }
        }
    }
}
