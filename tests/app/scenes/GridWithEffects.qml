import QtQuick
import Qt5Compat.GraphicalEffects

// A view whose delegates blur one of their own items, as the charts' panels do.
Window {
    width: 400
    height: 300
    visible: true

    // The view is itself a delegate, of a repeater, as the workspace's charts are.
    Repeater {
        model: 1

        GridView {
            objectName: "grid"
            width: 400
            height: 240
            cellWidth: 100
            cellHeight: 50
            // Delegates beyond the view are made ahead of time, as the workspace's are.
            cacheBuffer: 1000
            model: 60
            delegate: Item {
                objectName: "delegate"
                width: 100
                height: 50
                Rectangle {
                    id: face
                    anchors.fill: parent
                    color: "#E31F40"
                }
                FastBlur {
                    anchors.fill: face
                    source: face
                    radius: 8
                }
            }
        }
    }
}
