import QtQuick
import QtQuick.Controls.Material
import QtTest
import "qrc:/StagingTools/LogDownloader/GUI"

// One row of the log list, on a log of its own: a list makes a row for every log it
// shows, over and over while a board's thousands of logs arrive, so a row makes its
// tool tips and its progress rings only once they are wanted, and then shows them as
// before. A page of rows is made a few at a time.
Item {
    id: root

    width: 1920
    height: 1000
    property real hRef: 1080
    property real uScale: hRef / 1080.01

    // What a row reads of its log.
    Component {
        id: logComponent
        QtObject {
            property string serialNumber: "SN-ROW"
            property string fileName: "[1]run_v1_2026-12-09_08-15-00.hlf"
            property string shownFileName: fileName
            property string modelName: "run_v1"
            property bool hasOnOstDeviceLink: true
            property bool hasLocalFile: false
            property bool isLocalFileValid: false
            property bool queuedForDownload: false
            property bool downloading: false
            property real downloadProgress: 0
            property real parseProgress: 0
            property bool downloadFailed: false
            property string downloadFailure: ""
            property string fileSize: "441B"
            property var createDate: new Date(Date.UTC(2026, 11, 9, 8, 15))
        }
    }
    Component {
        id: rowComponent
        LogFileDelegate {
            width: 1650 * uScale
        }
    }
    // A page of rows, as the log screen lists them.
    Component {
        id: listComponent
        ListView {
            width: 1770 * uScale
            height: 900
            reuseItems: true
            delegate: LogFileDelegate {
                required property var modelData
                entry: modelData
                height: hRef * 34.7 / 1080
                width: 1650 * uScale
            }
        }
    }

    TestCase {
        name: "LogFileDelegate"
        when: windowShown

        // The row's items that pass the test, its own included.
        function itemsOf(item, passes) {
            const found = []
            const visit = function (at) {
                if (passes(at))
                    found.push(at)
                for (let i = 0; i < at.children.length; ++i)
                    visit(at.children[i])
            }
            visit(item)
            return found
        }
        function tipAreas(row) {
            return itemsOf(row, function (item) { return item.buttonToolTip !== undefined })
        }
        function madeTips(row) {
            return tipAreas(row).filter(function (area) { return area.tip !== null })
        }
        function rings(row) {
            return itemsOf(row, function (item) { return item.percentLabel !== undefined })
        }

        function makeRow() {
            const log = createTemporaryObject(logComponent, root)
            const row = createTemporaryObject(rowComponent, root, { entry: log, y: 40 })
            verify(row)
            tryVerify(function () { return row.exportButton !== null }, 10000, "the row's tools made")
            waitForRendering(row)
            return row
        }

        function buttons(row) {
            return [row.deleteOnDeviceButton, row.deleteLocalButton, row.downloadButton, row.cancelButton,
                    row.exportButton]
        }
        function raisedPanes(row) {
            return buttons(row).filter(function (button) { return button.raised.item !== null })
        }

        // Its buttons lie flat and its tips are not made until the pointer comes; then the
        // button under it rises and its tip shows what it says.
        function test_tipsAndRaisedButtonsAreMadeWhenThePointerComes() {
            const row = makeRow()
            compare(tipAreas(row).length, 8, "the row's tool tips")
            compare(madeTips(row).length, 0, "tips made before the pointer came")
            compare(raisedPanes(row).length, 0, "raised buttons before the pointer came")

            // A log with its copy here: its export works without the board.
            row.entry.hasLocalFile = true
            row.entry.isLocalFileValid = true
            const button = row.exportButton
            verify(button.visible && button.enabled)
            mouseMove(button, button.width / 2, button.height / 2)
            tryVerify(function () { return button.raised.item !== null }, 5000, "the button under the pointer raised")
            compare(raisedPanes(row), [button], "raised buttons under the pointer")
            tryCompare(button.raised.item.Material, "elevation", 5, 5000)
            tryVerify(function () { return madeTips(row).length > 0 }, 5000, "the tip under the pointer made")
            const made = madeTips(row)
            compare(made.length, 1, "tips made under the pointer")
            tryCompare(made[0].tip, "opened", true, 10000)
            compare(made[0].tip.text, "Export log file to .mat")
            mouseMove(root, 1, 1)
            tryCompare(made[0].tip, "visible", false)
            tryCompare(button.raised.item.Material, "elevation", 0, 5000)
        }

        // A page of rows comes into view at once (the list opens): what they show is made
        // a few rows at a time, between turns of the window's event loop, never the whole
        // page in one turn, which held the window for most of a second. Every row in view
        // then shows its own log, also after a jump far down the list, where the rows are
        // taken up again for other logs with what they made.
        function test_aPageOfRowsIsMadeOverManyTurns_data() {
            return [
                { tag: "the list opens", jumpTo: -1 },
                { tag: "a jump far down the list", jumpTo: 150 },
                { tag: "a jump to the list's end", jumpTo: 199 }
            ]
        }
        function test_aPageOfRowsIsMadeOverManyTurns(data) {
            const logs = []
            for (let i = 1; i <= 200; ++i)
                logs.push(createTemporaryObject(logComponent, root, {
                    fileName: "[" + i + "]run_v1_2026-12-09_08-15-00.hlf",
                    serialNumber: "SN-PAGE-" + i
                }))
            const list = createTemporaryObject(listComponent, root)
            verify(list)
            const rowHeight = hRef * 34.7 / 1080
            // The rows in view, by the logs they stand for.
            const inView = function () {
                const first = Math.max(0, Math.floor(list.contentY / rowHeight))
                const last = Math.min(logs.length, Math.ceil((list.contentY + list.height) / rowHeight))
                const indexes = []
                for (let i = first; i < last; ++i)
                    indexes.push(i)
                return indexes
            }
            const madeRows = function () {
                return inView().filter(function (i) {
                    const row = list.itemAtIndex(i)
                    return row && row.exportButton !== null
                }).length
            }
            // Counted at every turn of the event loop.
            let watching = true
            let last = 0
            let most = 0
            let turns = 0
            const tick = function () {
                const made = madeRows()
                most = Math.max(most, made - last)
                last = made
                ++turns
                if (watching)
                    Qt.callLater(tick)
            }
            list.model = logs
            if (data.jumpTo >= 0) {
                tryVerify(function () { return madeRows() === inView().length }, 30000, "the first page made")
                list.positionViewAtIndex(data.jumpTo, ListView.Beginning)
                verify(inView()[0] > 100, "the jump went far: " + inView()[0])
            }
            const page = inView().length
            verify(page >= 20, "rows in view: " + page)
            last = madeRows()
            Qt.callLater(tick)
            tryVerify(function () { return last === page }, 30000, "rows made of the " + page + " in view: " + last)
            watching = false
            verify(most * 2 < page, "rows made in one turn: " + most + " of the " + page + " in view, in "
                   + turns + " turns")
            for (const i of inView()) {
                const row = list.itemAtIndex(i)
                compare(row.entry, logs[i])
                verify(row.nameField.text.indexOf(logs[i].fileName) >= 0, row.nameField.text)
            }
        }

        function test_ringsShowOnlyWhileTheirWorkRuns() {
            const row = makeRow()
            compare(rings(row).length, 0, "rings made at rest")

            row.entry.queuedForDownload = true
            row.entry.downloading = true
            row.entry.downloadProgress = 0.4
            compare(rings(row).length, 1)
            compare(row.downloadRing.item.progress, 0.4)
            verify(row.downloadRing.item.visible)
            verify(row.cancelButton.visible)
            row.entry.downloadProgress = 1
            row.entry.downloading = false
            row.entry.queuedForDownload = false
            row.entry.hasLocalFile = true
            row.entry.isLocalFileValid = true
            compare(rings(row).length, 0, "a ring left by the finished download")

            row.entry.parseProgress = 0.25
            compare(rings(row).length, 1)
            compare(row.conversionRing.item.progress, 0.25)
            verify(row.conversionRing.item.visible)
            row.entry.parseProgress = 1
            compare(rings(row).length, 0, "a ring left by the finished conversion")
            // A new conversion of the same log shows its ring again.
            row.entry.parseProgress = 0
            row.entry.parseProgress = 0.5
            compare(rings(row).length, 1)
        }
    }
}
