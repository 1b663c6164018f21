import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/Modules/Monitoring/GUI"

// A chart's legend entries: names that clash in one chart get block names until they
// differ, with the whole path as the tool tip; a signal the running model lacks reads
// as missing.
TestCase {
    id: test
    name: "Legend"
    width: 400
    height: 200
    visible: true
    when: windowShown

    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01

    // Reads a path as the monitor does: its names separated by " / ".
    QtObject {
        id: monitor
        function readablePath(path) { return path.split("/").join(" / ") }
    }

    Component {
        id: slotComponent
        QtObject {
            property string name: ""
            property string path: ""
            property var objectPointer: null
            property var monitor: null
        }
    }

    Component {
        id: entryComponent
        Monitor_LegendDelegate {}
    }

    // The slots' names and paths; each has a signal unless its path is in missing.
    function legendTexts(slots, missing) {
        const made = slots.map(s => createTemporaryObject(slotComponent, test, {
            name: s[0], path: s[1], monitor: monitor,
            objectPointer: (missing || []).indexOf(s[1]) >= 0 ? null : test }))
        return made.map(s => createTemporaryObject(entryComponent, test, { plotSlot: s, chartSlots: made }))
    }

    function test_clashingNames_data() {
        return [
            { tag: "different names", slots: [["speed[1•1]", "root/BlockA/1"], ["level[1•1]", "root/BlockB/1"]],
              texts: ["speed[1•1]", "level[1•1]"] },
            { tag: "one name in two blocks",
              slots: [["speed[1•1]", "root/BlockA/1"], ["speed[1•1]", "root/BlockB/1"]],
              texts: ["BlockA/speed[1•1]", "BlockB/speed[1•1]"] },
            { tag: "unnamed in two blocks",
              slots: [["Port 1[1•1]", "root/Switch/1"], ["Port 1[1•1]", "root/Gain/1"], ["sine[1•1]", "root/Sine/1"]],
              texts: ["Switch/Port 1[1•1]", "Gain/Port 1[1•1]", "sine[1•1]"] },
            { tag: "blocks of one name in two subsystems",
              slots: [["speed[1•1]", "root/Left/Wheel/1"], ["speed[1•1]", "root/Right/Wheel/1"],
                      ["speed[1•1]", "root/Axle/1"]],
              texts: ["Left/Wheel/speed[1•1]", "Right/Wheel/speed[1•1]", "Axle/speed[1•1]"] },
            { tag: "one signal twice", slots: [["speed[1•1]", "root/BlockA/1"], ["speed[1•1]", "root/BlockA/1"]],
              texts: ["speed[1•1]", "speed[1•1]"] }
        ]
    }

    function test_clashingNames(data) {
        const entries = legendTexts(data.slots)
        compare(entries.map(e => e.label.text), data.texts)
        compare(entries[0].wholePath, data.slots[0][1].split("/").slice(0, -1).concat([data.slots[0][0]]).join(" / "))
    }

    // The tool tip shows the whole path while the pointer rests on the name.
    function test_toolTip() {
        const entries = legendTexts([["speed[1•1]", "root/BlockA/1"], ["speed[1•1]", "root/BlockB/1"]])
        const label = entries[1].label
        mouseMove(label, 2, label.height / 2)
        tryCompare(entries[1].pathTip, "opened", true)
        compare(entries[1].pathTip.text, "root / BlockB / speed[1•1]")
    }

    // A path as the board named it, with markup that names an image: the legend and its
    // tool tip draw it as text, and nothing it names is fetched while the tip shows.
    function test_toolTipOfMarkup() {
        const image = "<img src=\"" + requests.url("legend.png") + "\">"
        const entries = legendTexts([["<b>speed</b>" + image, "root/<i>A\u202E\u001b/1"]])
        const entry = entries[0]
        mouseMove(entry.label, 2, entry.label.height / 2)
        tryCompare(entry.pathTip, "opened", true)
        waitForRendering(entry.pathTip.contentItem)
        compare(entry.pathTip.contentItem.text, "root / <i>A\\u202e\\x1b / <b>speed</b>" + image)
        compare(entry.pathTip.contentItem.textFormat, Text.PlainText)

        const sentinel = "/sentinel.png"
        createTemporaryQmlObject("import QtQuick; Text { textFormat: Text.RichText; text: '<img src=\""
                                 + requests.url(sentinel.substring(1)) + "\">' }", test)
        tryVerify(() => requests.paths.indexOf(sentinel) >= 0 && requests.pending === 0, 30000,
                  "the test's own request did not come")
        compare(requests.paths.filter((path) => path !== sentinel), [])
    }

    function test_missingSignal() {
        const entries = legendTexts([["level[1•1]", "root/Constant/1"], ["sine[1•1]", "root/Sine/1"]],
                                    ["root/Constant/1"])
        compare(entries[0].label.text, "level[1•1] (missing)")
        verify(Qt.colorEqual(entries[0].label.color, "#8A8A8A"))
        compare(entries[1].label.text, "sine[1•1]")
        verify(Qt.colorEqual(entries[1].label.color, "black"))
    }
}
