import QtQuick
import QtTest
import "qrc:/Modules/Monitoring/GUI"

// A rounded panel drawn directly or cached in a picture of its own shows its content
// the right way up and its corners rounded, with whichever renderer draws the window.
TestCase {
    id: test
    name: "OpaquePanel"
    width: 200
    height: 200
    visible: true
    when: windowShown

    Component {
        id: panelComponent
        OpaquePanel {
            x: 20
            y: 20
            width: 100
            height: 100
            radius: 12
            color: "white"
            // Below the rounded corners, in the panel's upper half.
            Rectangle {
                y: 15
                width: parent.width
                height: 30
                color: "red"
            }
        }
    }

    function test_contentTheRightWayUp_data() {
        return [{ tag: "drawn directly", cached: false }, { tag: "cached", cached: true }]
    }

    function test_contentTheRightWayUp(data) {
        const panel = createTemporaryObject(panelComponent, test, { cached: data.cached })
        verify(panel)
        waitForRendering(panel)
        let image = null
        tryVerify(() => {
            image = grabImage(test)
            return Qt.colorEqual(image.pixel(70, 50), "red")
        }, 3000, "the red band at the panel's top")
        verify(Qt.colorEqual(image.pixel(70, 100), "white"), "the panel's face below it: " + image.pixel(70, 100))
        // Outside the rounded corner, the window shows through.
        verify(Qt.colorEqual(image.pixel(21, 21), image.pixel(5, 5)), "the corner: " + image.pixel(21, 21))
    }
}
