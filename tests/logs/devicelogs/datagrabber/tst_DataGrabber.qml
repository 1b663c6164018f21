import QtQuick
import QtQuick.Controls
import QtQml.Models
import QtTest

// The log screen against the program's log downloader and simulated boards: each test
// plugs in a board of its own, which becomes the selected board.
Item {
    id: root

    width: 1440
    height: 810
    property real hRef: 810
    property real uScale: 0.75
    property QtObject window: QtObject {
        property bool active: false
        property int alerts: 0
        function alert(milliseconds) { alerts++ }
        // The window's feedback line: what it said and the labels of its actions.
        property var said: []
        property var actions: []
        function showFeedback(text, actionText, action) {
            said = said.concat([text])
            actions = actions.concat([actionText || ""])
        }
    }
    property QtObject sysTray: QtObject {
        property var messages: []
        function showMessage(title, message) { messages = messages.concat([title + ": " + message]) }
    }

    TestCase {
        id: testCase
        name: "DataGrabber"
        when: windowShown

        property Item screen: null

        function init() {
            const component = Qt.createComponent("qrc:/StagingTools/LogDownloader/GUI/DataGrabber.qml")
            compare(component.status, Component.Ready, component.errorString())
            screen = createTemporaryObject(component, root)
            verify(screen)
        }

        // Plugs a board with its logs in and shows its tab; the tab's list.
        function showBoard(serial, logs, models) {
            verify(logRig.plugBoard(serial, logs, models || []), "the board " + serial + " did not list its logs")
            let tab = -1
            tryVerify(function () {
                for (let i = 0; i < screen.producers.count; ++i)
                    if (screen.producers.get(i).serialNumber === serial)
                        tab = i
                return tab >= 0
            })
            screen.tabBar.currentIndex = tab
            const list = screen.lists.itemAt(tab)
            tryCompare(list, "count", logs, 60000)
            tryVerify(function () { return rowsMade(list) }, 30000, "the rows in view made their tools")
            waitForRendering(list)
            return list
        }

        // Whether every row the list has made has made its tools too: a row makes them a
        // few frames after it comes into view.
        function rowsMade(list) {
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.exportButton === null)
                    return false
            }
            return true
        }

        // The list of a board's tab, looked up afresh: the tabs are made again when the
        // log folders change.
        function listOf(serial) {
            let found = null
            tryVerify(function () {
                for (let i = 0; i < screen.lists.count; ++i) {
                    const list = screen.lists.itemAt(i)
                    if (list && list.producer && list.producer.serialNumber === serial)
                        found = list
                }
                return found !== null
            }, 5000, "no list for " + serial + " among " + screen.lists.count + " lists: "
               + Array.from({ length: screen.lists.count }, function (_, i) {
                     const list = screen.lists.itemAt(i)
                     return list ? (list.producer ? list.producer.serialNumber : "no producer") : "null"
                 }).join(", ") + "; producers " + screen.producers.count)
            return found
        }

        function rowOf(list, fileName) {
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.entry.fileName === fileName) {
                    tryVerify(function () { return row.exportButton !== null }, 10000, "the row of " + fileName
                              + " made its tools")
                    return row
                }
            }
            return null
        }

        function tipOf(item) {
            for (let i = 0; i < item.children.length; ++i)
                if (item.children[i].buttonToolTip !== undefined)
                    return item.children[i].buttonToolTip
            return undefined
        }

        function names(list) {
            const shown = []
            for (let i = 0; i < list.count; ++i)
                shown.push(list.model.data(list.model.index(i, 0), Qt.UserRole).fileName)
            return shown
        }

        // Exports as the list's folder dialog does once the user picked the folder.
        function exportTo(list, entry, folder) {
            list.exportDialog.entry = entry
            list.exportDialog.batch = false
            list.exportInto(folder)
        }

        // A tab without logs says why and what to do; one with logs shows them only.
        function test_emptyTabSaysWhy() {
            showBoard("SN-EMPTY", 0)
            tryCompare(screen.emptyState, "visible", true)
            verify(screen.emptyState.text.indexOf("No logs on SN-EMPTY yet") === 0, screen.emptyState.text)
            showBoard("SN-FULL", 1)
            tryCompare(screen.emptyState, "visible", false)
        }

        // The window draws no frame over a whole second within the given seconds: what
        // a change started has ended, and nothing goes on by itself.
        function quietWithin(seconds) {
            let frames = 0
            const count = function () { ++frames }
            const window = testCase.Window.window
            window.afterRendering.connect(count)
            let quiet = false
            for (let second = 0; second < seconds && !quiet; ++second) {
                frames = 0
                wait(1000)
                quiet = frames === 0
            }
            window.afterRendering.disconnect(count)
            return quiet
        }

        // Listing a board's logs, shown or kept hidden behind another screen, the screen
        // runs no animation while nothing changes (its rings turn only while their work
        // runs), and the window comes to rest, however many logs the list took in. The
        // pointer rests on a row's button: its shadow rises once, and hiding the screen
        // starts nothing.
        function test_idleScreenMovesNothing_data() {
            return [
                { tag: "12 logs", logs: 12 },
                { tag: "300 logs", logs: 300 },
            ]
        }
        function test_idleScreenMovesNothing(data) {
            const models = Array.from({ length: data.logs }, function (_, i) { return "model_" + i })
            const list = showBoard("SN-IDLE", data.logs, models)
            const button = list.itemAtIndex(0).downloadButton
            mouseMove(button, button.width / 2, button.height / 2)
            tryVerify(function () { return button.containsMouse })
            tryVerify(function () { return animationProbe.running(screen).length === 0 }, 5000,
                      "shown and left alone, the screen moves: " + animationProbe.running(screen))
            verify(quietWithin(10), "the shown screen keeps the window drawing")
            screen.visible = false
            compare(animationProbe.running(screen), [], "hidden, the screen moves")
            verify(quietWithin(10), "the hidden screen keeps the window drawing")
        }

        function test_listsTheBoardsLogs() {
            showBoard("SN-LIST", 3)
            compare(screen.tabBar.currentItem.text, "SN-LIST")
            compare(screen.storageLabel.text, "Storage usage: 75 %")
            compare(names(listOf("SN-LIST")).sort(), logRig.boardLogs("SN-LIST"))
            const row = rowOf(listOf("SN-LIST"), "[2]model_b_2024-05-06_07-10-09.hlf")
            verify(row)
            compare(row.entry.serialNumber, "SN-LIST")
            verify(row.entry.hasOnOstDeviceLink)
            verify(!row.entry.hasLocalFile)
            // Newest first, as the date column starts.
            compare(names(listOf("SN-LIST"))[0], "[3]model_c_2024-05-06_07-11-09.hlf")
            verify(row.downloadButton.visible)
            verify(row.downloadButton.enabled)
            verify(row.deleteOnDeviceButton.enabled)
            verify(screen.downloadSelectedButton.enabled)
        }

        function test_downloadFromTheRowThenExport() {
            showBoard("SN-DOWN", 2)
            const row = function () { return rowOf(listOf("SN-DOWN"), "[1]model_a_2024-05-06_07-09-09.hlf") }
            mouseClick(row().downloadButton)
            tryVerify(function () { return row().entry.hasLocalFile && row().entry.isLocalFileValid }, 5000)
            verify(!row().downloadButton.visible)
            verify(row().deleteLocalButton.visible)
            verify(row().exportButton.enabled)
            compare(tipOf(row().exportButton), "Export log file to .mat")

            const folder = logRig.newFolder()
            window.alerts = 0
            window.said = []
            window.actions = []
            exportTo(listOf("SN-DOWN"), row().entry, folder)
            tryCompare(row().entry, "parseProgress", 0, 10000)
            tryVerify(function () {
                return JSON.stringify(logRig.filesIn(folder)) === JSON.stringify(["[1]model_a_2024-05-06_07-09-09.hlf.mat"])
            }, 10000)
            // The window was in the background: the user is told the queue is done.
            tryVerify(function () { return sysTray.messages.length > 0 })
            compare(sysTray.messages[sysTray.messages.length - 1],
                    "Download queue complete!: All queued log files are downloaded")
            verify(window.alerts > 0)
            // The window says the export is done, with the way to its folder (each line
            // gives said a new list, so it is looked up anew on every try).
            tryVerify(function () { return window.said.length === 1 }, 10000)
            compare(window.said[0], "Exported [1]model_a_2024-05-06_07-09-09.hlf.mat to " + logRig.pathOf(folder))
            compare(window.actions[0], "Open folder")
        }

        // Until the board has listed its logs, the empty list does not say that it
        // has none; once it has, it does.
        function test_unlistedBoardIsNotAnEmptyBoard() {
            verify(logRig.plugSilentBoard("SN-SILENT"))
            let tab = -1
            tryVerify(function () {
                for (let i = 0; i < screen.producers.count; ++i)
                    if (screen.producers.get(i).serialNumber === "SN-SILENT")
                        tab = i
                return tab >= 0
            })
            screen.tabBar.currentIndex = tab
            tryCompare(screen.emptyState, "text", "Listing the logs on SN-SILENT\u2026")
            wait(500)
            compare(screen.emptyState.text, "Listing the logs on SN-SILENT\u2026")
            verify(logRig.failFileService("SN-SILENT", false))
            mouseClick(screen.refreshButton)
            tryVerify(function () { return screen.emptyState.text.indexOf("No logs on SN-SILENT yet") === 0 }, 5000,
                      screen.emptyState.text)
        }

        // The line that tells of an export shows the names as they are, also where
        // they hold a space or what looks like a placeholder.
        function test_exportedLineShowsTheNamesAsTheyAre() {
            showBoard("SN-NAMES", 1)
            const row = function () { return listOf("SN-NAMES").itemAtIndex(0) }
            mouseClick(row().downloadButton)
            tryVerify(function () { return row().entry.hasLocalFile }, 5000)
            verify(row().entry.renameFile("[1]drive %2.hlf"))
            const folder = logRig.subFolder(logRig.newFolder(), "trial 7 %1")
            window.said = []
            exportTo(listOf("SN-NAMES"), row().entry, folder)
            tryVerify(function () { return window.said.length === 1 }, 10000)
            compare(window.said[0], "Exported [1]drive %2.hlf.mat to " + logRig.pathOf(folder))
            compare(logRig.filesIn(folder), ["[1]drive %2.hlf.mat"])
        }

        // The name field of a log whose model is in a right-to-left script reads as the
        // board wrote the name, left to right: its counter in front, its time and
        // extension at its end. A rename through the field gives the file exactly the
        // name the user left there: what the field adds to lay the name out stays out.
        function test_renameThroughTheFieldKeepsTheTypedName_data() {
            return [
                { tag: "Hebrew", model: "\u05de\u05d1\u05d7\u05df_\u05d2\u05dc\u05d2\u05dc" },
                { tag: "Persian with a non-joiner", model: "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645" },
                { tag: "Arabic", model: "\u0627\u062e\u062a\u0628\u0627\u0631" },
            ]
        }
        function test_renameThroughTheFieldKeepsTheTypedName(data) {
            const serial = "SN-RTL-" + data.model.length
            const written = "[1]" + data.model + "_v1_2024-05-06_07-09-09.hlf"
            showBoard(serial, 1, [data.model + "_v1"])
            const row = function () { return listOf(serial).itemAtIndex(0) }
            mouseClick(row().downloadButton)
            tryVerify(function () { return row().entry.hasLocalFile }, 5000)
            const field = row().nameField
            // Where a character is drawn, looked at inside a run, away from where the
            // direction changes.
            const at = function (text) { return field.positionToRectangle(field.text.indexOf(text)).x }
            const letter = data.model.charAt(1)
            verify(at("1]") < at(letter) && at(letter) < at("v1") && at("v1") < at("hlf"),
                   "the name is laid out turned around: " + field.text)

            // The user types at the end of the name, then replaces the whole name.
            field.forceActiveFocus()
            field.cursorPosition = field.length
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_Return)
            tryCompare(row().entry, "fileName", written + "2")
            const logFiles = function () {
                return logRig.libraryFiles(serial).filter(function (name) { return !name.startsWith(".") })
            }
            compare(logFiles(), [written + "2"])

            const typed = data.model + " \u05d0 7.hlf"
            field.forceActiveFocus()
            field.selectAll()
            field.remove(0, field.length)
            field.insert(0, typed)
            keyClick(Qt.Key_Return)
            tryCompare(row().entry, "fileName", typed)
            compare(logFiles(), [typed])
            verify(at(letter) < at("hlf"), "the typed name is laid out turned around: " + field.text)
        }

        // A listing the board refuses is not told as a board without logs: the empty
        // list says that the logs could not be listed, until a listing works again.
        function test_failedListingIsNotAnEmptyBoard() {
            showBoard("SN-NOLIST", 0)
            tryVerify(function () { return screen.emptyState.text.indexOf("No logs on SN-NOLIST yet") === 0 })
            verify(logRig.failFileService("SN-NOLIST", true))
            mouseClick(screen.refreshButton)
            tryCompare(screen.emptyState, "text",
                       "The logs on SN-NOLIST could not be listed. Press Refresh to try again.", 5000)
            verify(screen.emptyState.visible)
            verify(screen.currentProducer.listingFailed)
            verify(logRig.failFileService("SN-NOLIST", false))
            mouseClick(screen.refreshButton)
            tryVerify(function () { return screen.emptyState.text.indexOf("No logs on SN-NOLIST yet") === 0 }, 5000,
                      screen.emptyState.text)
        }

        // The export goes into the folder the user chose in the dialog: the folder it
        // shows, not the sub-folder it selects by itself on entering a folder; a
        // sub-folder the user selected is taken.
        function test_exportLandsInTheChosenFolder_data() {
            return [
                { tag: "the folder shown", serial: "SN-DIALOG-1", select: "" },
                { tag: "a sub-folder the user selected", serial: "SN-DIALOG-2", select: "b" },
            ]
        }
        function test_exportLandsInTheChosenFolder(data) {
            showBoard(data.serial, 1)
            const list = listOf(data.serial)
            const entry = list.itemAtIndex(0).entry
            const folder = logRig.newFolder()
            const first = logRig.subFolder(folder, "a")
            const second = logRig.subFolder(folder, "b")
            const dialog = list.exportDialog
            dialog.entry = entry
            dialog.batch = false
            dialog.currentFolder = folder
            dialog.open()
            tryVerify(function () { return dialog.currentFolder.toString() === folder.toString() })
            if (data.select !== "")
                dialog.selectedFolder = data.select === "a" ? first : second
            const expected = data.select === "" ? folder : second
            window.said = []
            dialog.accept()
            const mat = entry.fileName + ".mat"
            tryVerify(function () { return logRig.filesIn(expected).indexOf(mat) >= 0 }, 10000,
                      "in " + logRig.pathOf(expected) + ": " + logRig.filesIn(expected))
            for (const other of [folder, first, second])
                if (other.toString() !== expected.toString())
                    compare(logRig.filesIn(other), [])
            tryVerify(function () { return window.said.length === 1 }, 10000)
            compare(window.said[0], "Exported " + mat + " to " + logRig.pathOf(expected))
        }

        // The board lost the log after listing it: the download fails, nothing partial
        // stays in the library, the tray does not call the queue's work done, and the
        // log's row says that it failed, and why when the pointer rests on it.
        function test_failedDownloadIsReportedAsFailed() {
            showBoard("SN-LOST", 2)
            const name = "[1]model_a_2024-05-06_07-09-09.hlf"
            verify(logRig.removeBoardLog("SN-LOST", name))
            const before = sysTray.messages.length
            mouseClick(rowOf(listOf("SN-LOST"), name).downloadButton)
            tryVerify(function () { return sysTray.messages.length > before }, 10000)
            compare(sysTray.messages[sysTray.messages.length - 1],
                    "Download queue complete!: 1 queued log file could not be downloaded")
            verify(!rowOf(listOf("SN-LOST"), name).entry.hasLocalFile)
            compare(logRig.libraryFiles("SN-LOST"), [".deviceType.json"])
            const failed = rowOf(listOf("SN-LOST"), name).modelOrFailure
            compare(failed.text, "Download failed")
            compare(tipOf(failed), "Download failed: the device refused to send it")
        }

        function test_exportDownloadsFirst() {
            showBoard("SN-BOTH", 2)
            const row = rowOf(listOf("SN-BOTH"), "[2]model_b_2024-05-06_07-10-09.hlf")
            verify(row.exportButton.enabled)
            compare(tipOf(row.exportButton), "Download and export log file to .mat")
            const folder = logRig.newFolder()
            exportTo(listOf("SN-BOTH"), row.entry, folder)
            tryVerify(function () {
                return JSON.stringify(logRig.filesIn(folder)) === JSON.stringify(["[2]model_b_2024-05-06_07-10-09.hlf.mat"])
            }, 10000)
            verify(rowOf(listOf("SN-BOTH"), "[2]model_b_2024-05-06_07-10-09.hlf").entry.hasLocalFile)
        }

        function test_failedConversionShowsItsMessage() {
            showBoard("SN-FAIL", 1)
            const row = listOf("SN-FAIL").itemAtIndex(0)
            const before = logRig.notifications().length
            exportTo(listOf("SN-FAIL"), row.entry, logRig.folderBlocking(row.entry.fileName + ".mat"))
            tryVerify(function () { return logRig.notifications().length > before }, 10000)
            const posted = logRig.notifications()
            const message = posted.find(function (text) { return text.startsWith("Converting log file failed") })
            verify(message !== undefined, posted.join("\n"))
            verify(message.indexOf(row.entry.fileName) >= 0, message)
        }

        // A double click on a row's button acts once: the first click changes what the
        // row shows under the resting pointer (a deleted copy brings the download
        // button to the delete button's place, a finished download the delete button),
        // and the second click leaves what took the button's place.
        function test_doubleClickActsOnce_data() {
            return [
                { tag: "delete local copy", serial: "SN-TWICE-DEL", downloaded: true, button: "deleteLocalButton",
                  under: "downloadButton", local: false, fault: "the second click downloaded the log again" },
                { tag: "download", serial: "SN-TWICE-DOWN", downloaded: false, button: "downloadButton",
                  under: "deleteLocalButton", local: true, fault: "the second click deleted the downloaded copy" },
            ]
        }

        function test_doubleClickActsOnce(data) {
            showBoard(data.serial, 2)
            const name = "[1]model_a_2024-05-06_07-09-09.hlf"
            const row = function () { return rowOf(listOf(data.serial), name) }
            if (data.downloaded) {
                mouseClick(row().downloadButton)
                tryVerify(function () { return row().entry.hasLocalFile && row().deleteLocalButton.visible }, 5000)
            }
            const button = row()[data.button]
            verify(button.visible && button.enabled)
            hurriedHand.firstClick(button, button.width / 2, button.height / 2)
            tryVerify(function () { return row()[data.under].visible }, 5000,
                      "the first click brought no " + data.under + " under the pointer")
            waitForRendering(listOf(data.serial))
            hurriedHand.secondClick()
            waitForRendering(listOf(data.serial))
            verify(!row().entry.queuedForDownload, data.fault)
            compare(row().entry.hasLocalFile, data.local, data.fault)
            compare(listOf(data.serial).count, 2)
            // A click of its own acts again.
            mouseClick(row()[data.under])
            tryVerify(function () { return row().entry.hasLocalFile !== data.local }, 5000)
        }

        function test_toolBarDownloadsAndRemovesTheSelectedLogs() {
            showBoard("SN-REMOVE", 3)
            const kept = "[1]model_a_2024-05-06_07-09-09.hlf"
            const gone = "[3]model_c_2024-05-06_07-11-09.hlf"
            mouseClick(rowOf(listOf("SN-REMOVE"), kept), 400, 10)
            mouseClick(rowOf(listOf("SN-REMOVE"), gone), 400, 10, Qt.LeftButton, Qt.ControlModifier)
            mouseClick(screen.downloadSelectedButton)
            tryVerify(function () { return rowOf(listOf("SN-REMOVE"), kept).entry.hasLocalFile && rowOf(listOf("SN-REMOVE"), gone).entry.hasLocalFile },
                      5000)
            verify(!rowOf(listOf("SN-REMOVE"), "[2]model_b_2024-05-06_07-10-09.hlf").entry.hasLocalFile)

            // The library copies go; the logs stay listed, as the board still has them.
            mouseClick(screen.deleteLocalButton)
            tryVerify(function () { return !rowOf(listOf("SN-REMOVE"), kept).entry.hasLocalFile && !rowOf(listOf("SN-REMOVE"), gone).entry.hasLocalFile })
            compare(listOf("SN-REMOVE").count, 3)

            // The board copy goes too, once the user agrees (it is the last copy): a
            // log left nowhere leaves the list.
            mouseClick(rowOf(listOf("SN-REMOVE"), gone).deleteOnDeviceButton)
            tryCompare(screen.boardDeletionDialog, "opened", true)
            screen.boardDeletionDialog.accept()
            tryCompare(listOf("SN-REMOVE"), "count", 2, 5000)
            verify(names(listOf("SN-REMOVE")).indexOf(gone) < 0)
            tryVerify(function () { return logRig.boardLogs("SN-REMOVE").indexOf(gone) < 0 }, 5000)
            compare(logRig.boardLogs("SN-REMOVE").length, 2)
        }

        // While the board's application runs, its logs can be neither taken nor
        // deleted: the buttons say how to stop it, and that another board's logs want
        // their own board selected.
        function test_runningApplicationTipsSayHowToStopIt() {
            showBoard("SN-BUSY", 1)
            const row = function () { return rowOf(listOf("SN-BUSY"), "[1]model_a_2024-05-06_07-09-09.hlf") }
            compare(tipOf(row().downloadButton), "Download Log file")
            verify(logRig.runApplication("SN-BUSY", true))
            tryCompare(row().downloadButton, "enabled", false, 5000)
            verify(!row().deleteOnDeviceButton.enabled)
            compare(tipOf(row().downloadButton), "Stop the board's application to download: hold the switch at the top for 1.5 s or double-click it")
            compare(tipOf(row().deleteOnDeviceButton), "Stop the board's application to delete: hold the switch at the top for 1.5 s or double-click it")
            // The greyed tools of the bar say why as well.
            verify(!screen.deleteOnDeviceButton.enabled)
            compare(tipOf(findChild(screen, "deleteOnDeviceTip")), "Stop the board's application to delete: hold the switch at the top for 1.5 s or double-click it")
            compare(tipOf(findChild(screen, "downloadSelectedTip")), "Stop the board's application to download: hold the switch at the top for 1.5 s or double-click it")

            showBoard("SN-IDLE-TOO", 1)
            screen.tabBar.currentIndex = 0
            for (let i = 0; i < screen.producers.count; ++i)
                if (screen.producers.get(i).serialNumber === "SN-BUSY")
                    screen.tabBar.currentIndex = i
            compare(tipOf(row().downloadButton), "Stop the application of the board SN-BUSY to download: click its tab "
                    + "to select it, then hold the switch at the top for 1.5 s or double-click it")
            verify(logRig.runApplication("SN-BUSY", false))
        }

        // Two boards connected: each board's tab selects its board, and the logs of both
        // are downloaded from their own tabs into the one library.
        function test_eachBoardsTabTakesItsLogs() {
            const logName = "[1]model_a_2024-05-06_07-09-09.hlf"
            showBoard("SN-TAB-A", 1)
            showBoard("SN-TAB-B", 1)
            compare(ostFactory.selectedDevice.serialNumber, "SN-TAB-B")
            const tabOf = function (serial) {
                for (let i = 0; i < screen.producers.count; ++i)
                    if (screen.producers.get(i).serialNumber === serial)
                        return screen.tabBar.itemAt(i)
                return null
            }
            for (const serial of ["SN-TAB-A", "SN-TAB-B"]) {
                mouseClick(tabOf(serial))
                compare(ostFactory.selectedDevice.serialNumber, serial)
                const row = rowOf(listOf(serial), logName)
                verify(row.downloadButton.enabled, tipOf(row.downloadButton))
                mouseClick(row.downloadButton)
                tryVerify(function () { return logRig.libraryFiles(serial).indexOf(logName) >= 0 }, 10000)
            }
            compare(logRig.libraryFiles("SN-TAB-A").filter(function (name) { return name.endsWith(".hlf") }), [logName])
        }

        function test_logNameColumnSorts() {
            showBoard("SN-SORT", 3)
            const header = listOf("SN-SORT").headerItem
            const dateColumn = header.columns.itemAt(5).item
            const nameColumn = header.columns.itemAt(3).item
            compare(dateColumn.state, "down")
            mouseClick(nameColumn)
            compare(nameColumn.state, "down")
            compare(dateColumn.state, "inactiveSortable")
            tryVerify(function () { return names(listOf("SN-SORT"))[0].startsWith("[3]") })
            mouseClick(nameColumn)
            compare(nameColumn.state, "up")
            tryVerify(function () { return names(listOf("SN-SORT"))[0].startsWith("[1]") })
        }

        function test_selectAllTakesTheVisibleTabOnly() {
            showBoard("SN-OTHER", 2)
            showBoard("SN-ALL", 3)
            listOf("SN-ALL").forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            const selection = listOf("SN-ALL").selection
            tryVerify(function () { return selection.selectedIndexes.length === 3 }, 5000, "3 selected")
            compare(listOf("SN-OTHER").selection.selectedIndexes.length, 0)
        }

        // The search is shared by every tab: each test starts without one.
        function cleanup() {
            LogDownloader.setFilterQuery("")
        }

        function rowsSayingFailed(list) {
            const failed = []
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.modelOrFailure && row.modelOrFailure.text === "Download failed")
                    failed.push(row.entry.fileName)
            }
            return failed
        }

        // A log is found by any part of its name as typed: its counter in brackets too.
        function test_searchFindsALogByItsName_data() {
            return [
                { tag: "counter and model", query: "[3]model", found: ["[3]model_c_2024-05-06_07-11-09.hlf"] },
                { tag: "counter only", query: "[2]", found: ["[2]model_b_2024-05-06_07-10-09.hlf"] },
                { tag: "a star between", query: "[1]*09-09", found: ["[1]model_a_2024-05-06_07-09-09.hlf"] },
                { tag: "no such log", query: "[4]", found: [] }
            ]
        }
        function test_searchFindsALogByItsName(data) {
            const serial = "SN-FIND-" + data.tag.replace(/ /g, "-")
            showBoard(serial, 3)
            screen.searchBar.field.forceActiveFocus()
            screen.searchBar.field.text = data.query
            tryVerify(function () { return JSON.stringify(names(listOf(serial))) === JSON.stringify(data.found) }, 5000,
                      "found " + JSON.stringify(names(listOf(serial))))
            tryCompare(screen.emptyState, "visible", data.found.length === 0)
            if (data.found.length === 0)
                compare(screen.emptyState.text, "No log matches the search.")
            screen.searchBar.field.text = ""
            tryCompare(listOf(serial), "count", 3)
        }

        // A log's model from the board, with markup and format characters (beyond
        // U+FFFF too), is drawn as text by every text item of the screen, and the
        // search finds the name as it is shown.
        function test_outsideNamesDrawnAsText() {
            const serial = "SN-SHOWN"
            const list = showBoard(serial, 2, ["run_<i>m\u202Egnp" + String.fromCodePoint(0xE0001) + "_v1", "plain"])
            compare(textAudit.faults(screen, "<i>"), [])
            verify(textAudit.lastCount() > 10, "the screen's text items were looked at")
            const shown = "[1]run_<i>m\\u202egnp\\U000e0001_v1_2024-05-06_07-09-09.hlf"
            screen.searchBar.field.forceActiveFocus()
            screen.searchBar.field.text = "<i>m\\u202egnp\\U000e0001"
            tryCompare(listOf(serial), "count", 1)
            const found = listOf(serial).model
            compare(found.data(found.index(0, 0), Qt.UserRole).shownFileName, shown)
            screen.searchBar.field.text = ""
            tryCompare(listOf(serial), "count", 2)
        }

        // "Download all selected files" over logs some of which the library holds:
        // those are skipped as downloaded, no row says its download failed and no
        // notice says a file is in the way.
        function test_downloadAllSkipsTheLogsTheLibraryHolds() {
            showBoard("SN-HELD", 3)
            const held = "[2]model_b_2024-05-06_07-10-09.hlf"
            mouseClick(rowOf(listOf("SN-HELD"), held).downloadButton)
            tryVerify(function () { return rowOf(listOf("SN-HELD"), held).entry.hasLocalFile }, 5000)
            const told = logRig.notifications().length
            listOf("SN-HELD").forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            const selection = listOf("SN-HELD").selection
            tryVerify(function () { return selection.selectedIndexes.length === 3 }, 5000, "3 selected")
            mouseClick(screen.downloadSelectedButton)
            tryVerify(function () {
                const list = listOf("SN-HELD")
                for (let i = 0; i < list.count; ++i)
                    if (!list.itemAtIndex(i).entry.hasLocalFile)
                        return false
                return true
            }, 10000)
            wait(200)
            compare(rowsSayingFailed(listOf("SN-HELD")), [])
            compare(logRig.notifications().slice(told), [])
            compare(logRig.libraryFiles("SN-HELD").filter(function (name) { return name.endsWith(".hlf") }).length, 3)
        }

        // Deleting logs from the board that the library holds no copy of asks first,
        // saying how many there are; the tool bar (Ctrl+A would empty the board) and a
        // row's own button alike. Logs with a copy go at once.
        function test_deletingBoardOnlyLogsAsksFirst() {
            showBoard("SN-ASK", 3)
            const held = "[1]model_a_2024-05-06_07-09-09.hlf"
            const list = function () { return listOf("SN-ASK") }
            mouseClick(rowOf(list(), held).downloadButton)
            tryVerify(function () { return rowOf(list(), held).entry.hasLocalFile }, 5000)
            const dialog = screen.boardDeletionDialog
            verify(dialog)

            list().forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            tryVerify(function () { return list().selection.selectedIndexes.length === 3 }, 5000, "3 selected")
            mouseClick(screen.deleteOnDeviceButton)
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Delete from the Zelto Development board (SN-ASK)")
            compare(dialog.message, "2 of the 3 logs to delete exist only on the board. Deleting them from the "
                    + "device loses them for good.")
            wait(300)
            compare(logRig.boardLogs("SN-ASK").length, 3)
            dialog.reject()
            tryCompare(dialog, "visible", false)
            wait(300)
            compare(logRig.boardLogs("SN-ASK").length, 3)

            // A log the library holds goes at once.
            mouseClick(rowOf(list(), held).deleteOnDeviceButton)
            verify(!dialog.opened)
            tryVerify(function () { return logRig.boardLogs("SN-ASK").length === 2 }, 5000)

            // One without a copy asks.
            const only = "[3]model_c_2024-05-06_07-11-09.hlf"
            mouseClick(rowOf(list(), only).deleteOnDeviceButton)
            tryCompare(dialog, "opened", true)
            compare(dialog.message, "The log exists only on the board. Deleting it from the device loses it for good.")
            dialog.accept()
            tryVerify(function () { return logRig.boardLogs("SN-ASK").indexOf(only) < 0 }, 5000)
            compare(logRig.boardLogs("SN-ASK"), ["[2]model_b_2024-05-06_07-10-09.hlf"])
        }

        // The delete question is answered against the board as it is then: a board whose
        // application started meanwhile refuses, saying why; the question goes, saying
        // why, once its board or its logs went.
        function test_deletionQuestionChecksAgainWhenAnswered_data() {
            return [
                { tag: "application started", serial: "SN-DEL-RUN", change: "run",
                  said: "Nothing was deleted from the device: a model is running on the device; stop it and try again." },
                { tag: "board gone", serial: "SN-DEL-GONE", change: "disconnect",
                  said: "Nothing was deleted from the device: it was disconnected." },
                { tag: "logs gone", serial: "SN-DEL-LOGS", change: "remove",
                  said: "Nothing was deleted from the device: the logs are no longer on it." }
            ]
        }
        function test_deletionQuestionChecksAgainWhenAnswered(data) {
            showBoard(data.serial, 2)
            const only = "[2]model_b_2024-05-06_07-10-09.hlf"
            const producer = listOf(data.serial).producer
            const dialog = screen.boardDeletionDialog
            window.said = []
            mouseClick(rowOf(listOf(data.serial), only).deleteOnDeviceButton)
            tryCompare(dialog, "opened", true)

            if (data.change === "run") {
                verify(logRig.runApplication(data.serial, true))
                tryCompare(screen, "safeForDownload", false, 5000)
                mouseClick(dialog.standardButton(Dialog.Ok))
                tryCompare(dialog, "visible", false)
                // Nothing was asked of the board.
                verify(!producer.deletingOnDevice)
                compare(window.said, [data.said])
                verify(logRig.runApplication(data.serial, false))
                tryCompare(screen, "safeForDownload", true, 5000)
            } else {
                if (data.change === "disconnect") {
                    screen.selectedBoard.deleteZelto()
                } else {
                    verify(logRig.removeBoardLog(data.serial, only))
                    screen.downloader.refresh()
                }
                tryCompare(dialog, "visible", false, 5000)
                compare(window.said, [data.said])
            }
            if (data.change !== "remove")
                compare(logRig.boardLogs(data.serial).length, 2)
        }

        function test_selectionAndToolBar_data() {
            return [
                { tag: "click selects one", serial: "SN-SEL-0", clicks: [[0, 0]], selected: [0] },
                { tag: "another click moves the selection", serial: "SN-SEL-1", clicks: [[0, 0], [2, 0]], selected: [2] },
                { tag: "ctrl adds", serial: "SN-SEL-2", clicks: [[0, 0], [2, Qt.ControlModifier]], selected: [0, 2] },
                { tag: "ctrl toggles off", serial: "SN-SEL-3", clicks: [[0, 0], [0, Qt.ControlModifier]], selected: [] },
                { tag: "shift selects the range", serial: "SN-SEL-4", clicks: [[3, 0], [1, Qt.ShiftModifier]], selected: [1, 2, 3] }
            ]
        }

        function test_selectionAndToolBar(data) {
            showBoard(data.serial, 4)
            for (const click of data.clicks)
                mouseClick(listOf(data.serial).itemAtIndex(click[0]), 400, listOf(data.serial).itemAtIndex(click[0]).height / 2, Qt.LeftButton,
                           click[1])
            const rows = []
            for (let i = 0; i < listOf(data.serial).count; ++i)
                if (listOf(data.serial).itemAtIndex(i).selected)
                    rows.push(i)
            compare(rows, data.selected)
            compare(listOf(data.serial).selection.selectedIndexes.map(function (index) { return index.row }).sort(),
                    data.selected)
        }
    }
}
