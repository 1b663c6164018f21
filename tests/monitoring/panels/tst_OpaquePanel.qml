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

    // Side by side at the same fraction of a pixel, the cached panel shows every pixel
    // as the panel drawn directly does: its face, its outline along the edges (where the
    // fraction leaves pixels partly covered) and its rounded corners.
    Component {
        id: pairComponent
        Item {
            property alias direct: direct
            property alias cached: cached
            anchors.fill: parent
            Rectangle {
                anchors.fill: parent
                color: "#8090A0"
            }
            OpaquePanel {
                id: direct
                width: 80.6
                height: 60.3
                radius: 12
                color: "#F3F3F3"
                outlineWidth: 1
                outlineColor: "#CCCBCA"
            }
            OpaquePanel {
                id: cached
                cached: true
                x: direct.x + 100
                y: direct.y
                width: direct.width
                height: direct.height
                radius: direct.radius
                color: direct.color
                outlineWidth: direct.outlineWidth
                outlineColor: direct.outlineColor
            }
        }
    }

    function test_cachedLooksAsDrawnDirectly_data() {
        return [{ tag: "on whole pixels", x: 10, y: 10 }, { tag: "at half a pixel", x: 10.5, y: 20.5 },
                { tag: "at a quarter and a third", x: 10.25, y: 30.33 }]
    }

    function test_cachedLooksAsDrawnDirectly(data) {
        const pair = createTemporaryObject(pairComponent, test)
        verify(pair)
        pair.direct.x = data.x
        pair.direct.y = data.y
        waitForRendering(pair)
        // The picture may take a frame or two to show.
        let differences = []
        for (let attempt = 0; attempt < 30; ++attempt) {
            const image = grabImage(test)
            differences = []
            for (let y = Math.floor(data.y) - 1; y < data.y + pair.direct.height + 2; ++y) {
                for (let x = Math.floor(data.x) - 1; x < data.x + pair.direct.width + 2; ++x) {
                    const a = image.pixel(x, y)
                    const b = image.pixel(x + 100, y)
                    if (Math.abs(a.r - b.r) > 2 / 255 || Math.abs(a.g - b.g) > 2 / 255 || Math.abs(a.b - b.b) > 2 / 255)
                        differences.push(x + "," + y + ": " + a + " against " + b)
                }
            }
            if (differences.length === 0)
                break
            wait(100)
        }
        compare(differences.length, 0, "pixels that differ: " + differences.slice(0, 5).join("; "))
    }
}
