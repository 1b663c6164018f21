import QtQuick
import QtQuick.Controls
import QtTest

// The log screen in the room the main window leaves it on the smaller screens the
// program allows: every column can be brought into view, the tool bar's buttons too.
Item {
    id: root

    width: 1920
    height: 1080
    property real hRef: 1080
    property real uScale: hRef / 1080.01
    property QtObject window: QtObject {
        property bool active: true
        function alert(milliseconds) {}
        function showFeedback(text, actionText, action) {}
    }

    // Where the window puts its screens: below the menu bar, inside the frame.
    Item {
        id: host
        x: root.hRef * 9 / 1080
        y: root.hRef * 9 / 1080 + 83 * root.uScale + root.hRef * 2 / 1080
        width: root.width - 2 * x
        height: root.height - y - root.hRef * 9 / 1080
    }

    TestCase {
        id: testCase
        name: "DataGrabberSizes"
        when: windowShown

        function showScreen(size) {
            root.width = size.width
            root.height = size.height
            root.hRef = size.screen || Math.min(size.width, size.height)
            const component = Qt.createComponent("qrc:/StagingTools/LogDownloader/GUI/DataGrabber.qml")
            compare(component.status, Component.Ready, component.errorString())
            const screen = createTemporaryObject(component, host)
            verify(screen)
            return screen
        }

        function showBoard(screen, serial) {
            verify(logRig.plugBoard(serial, 2), "the board " + serial + " did not list its logs")
            let tab = -1
            tryVerify(function () {
                for (let i = 0; i < screen.producers.count; ++i)
                    if (screen.producers.get(i).serialNumber === serial)
                        tab = i
                return tab >= 0
            })
            screen.tabBar.currentIndex = tab
            const list = screen.lists.itemAt(tab)
            tryCompare(list, "count", 2)
            waitForRendering(list)
            return list
        }

        // Left and right edge of an item in the list's view.
        function span(item, list) {
            const left = item.mapToItem(list, 0, 0).x
            return { left: left, right: left + item.width }
        }

        function test_everyColumnCanBeSeen_data() {
            return [
                { tag: "1280x720", width: 1280, height: 720, serial: "SN-SIZE-1" },
                { tag: "1024x768", width: 1024, height: 768, serial: "SN-SIZE-2" },
                // The smallest window a full-HD screen allows: the scale stays the screen's.
                { tag: "960x413 on 1920x1080", width: 960, height: 413, screen: 1080, serial: "SN-SIZE-3" },
            ]
        }
        function test_everyColumnCanBeSeen(data) {
            const screen = showScreen(data)
            const list = showBoard(screen, data.serial)
            const header = list.headerItem
            const row = list.itemAtIndex(0)
            tryVerify(function () { return row.modelOrFailure !== null }, 10000, "the row made its tools")
            // Each column, and the row's model below its column, can be scrolled into
            // view with the list's scroll bar where they do not fit at once.
            const bar = list.ScrollBar.horizontal
            const bringIntoView = function (item, what) {
                if (span(item, list).right <= list.width + 0.5 && span(item, list).left >= -0.5)
                    return
                verify(bar && bar.visible, what + " lies at " + span(item, list).left + ".." + span(item, list).right
                                           + " of the list's " + list.width + " px, which has no scroll bar to reach it")
                verify(bar.height > 0 && span(bar, list).right <= list.width + 0.5 && span(bar, list).left >= -0.5)
                const at = item.mapToItem(list.contentItem, 0, 0).x - list.originX
                bar.position = Math.max(0, Math.min(1 - bar.size, at / list.contentWidth))
                waitForRendering(list)
                verify(span(item, list).right <= list.width + 0.5 && span(item, list).left >= -0.5,
                       what + " lies at " + span(item, list).left + ".." + span(item, list).right + " of " + list.width
                       + " with the scroll bar at " + bar.position)
            }
            for (let i = 0; i < header.columns.count; ++i)
                bringIntoView(header.columns.itemAt(i), header.columns.itemAt(i).item.labelName)
            bringIntoView(row.modelOrFailure, "the model's name")
            // Every tool-bar button and the search field lie inside the screen.
            for (const button of [screen.deleteOnDeviceButton, screen.clearQueueButton, screen.searchBar]) {
                const place = button.mapToItem(screen, 0, 0)
                verify(place.x >= 0 && place.x + button.width <= screen.width + 0.5, "a tool-bar control is cut off")
            }
        }
    

        function test_questionsFitTheWindow_data() {
            return [
                { tag: "1920x1080", width: 1920, height: 1080, serial: "SN-SIZE-4" },
                { tag: "960x412 on 1920x1080", width: 960, height: 412, screen: 1080, serial: "SN-SIZE-5" }
            ]
        }

        // The export dialog and the delete question stand within the window, title and
        // buttons whole, with the keyboard on Cancel, and are answered there.
        function test_questionsFitTheWindow(data) {
            const screen = showScreen(data)
            const list = showBoard(screen, data.serial)
            const within = function (dialog, what) {
                tryCompare(dialog, "opened", true)
                waitForRendering(dialog.contentItem)
                const frame = dialog.background.mapToItem(root, 0, 0)
                verify(frame.y >= -0.5 && frame.y + dialog.background.height <= root.height + 0.5
                       && frame.x >= -0.5 && frame.x + dialog.background.width <= root.width + 0.5,
                       what + " lies at " + frame.x + "," + frame.y + " " + dialog.background.width + "x"
                       + dialog.background.height + " in " + root.width + "x" + root.height)
                const buttons = dialog.footer.mapToItem(root, 0, 0)
                verify(buttons.y + dialog.footer.height <= root.height + 0.5, what + ": its buttons are cut off")
                const cancel = dialog.safeButton()
                verify(cancel && cancel.activeFocus, what + ": the keyboard is not on Cancel")
                mouseClick(cancel)
                tryCompare(dialog, "visible", false)
            }

            list.exportDialog.entry = list.itemAtIndex(0).entry
            list.exportDialog.open()
            within(list.exportDialog, "the export dialog")

            const deletion = screen.boardDeletionDialog
            deletion.ask([list.itemAtIndex(0).entry])
            within(deletion, "the delete question")
            compare(logRig.boardLogs(data.serial).length, 2)
        }
    }
}
