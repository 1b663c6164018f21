import QtQuick
import QtTest

// The log screen's export dialog, driven as the user drives it: clicking and
// double-clicking folders, going up, pressing Export; and what the window then says.
Item {
    id: root

    width: 1440
    height: 810
    property real hRef: 810
    property real uScale: 0.75
    property QtObject window: QtObject {
        property bool active: true
        function alert(milliseconds) {}
        property var said: []
        function showFeedback(text, actionText, action) { said = said.concat([text]) }
    }

    TestCase {
        id: testCase
        name: "DataGrabberExport"
        when: windowShown

        property Item screen: null

        function init() {
            const component = Qt.createComponent("qrc:/StagingTools/LogDownloader/GUI/DataGrabber.qml")
            compare(component.status, Component.Ready, component.errorString())
            screen = createTemporaryObject(component, root)
            verify(screen)
            window.said = []
        }

        // Plugs a board with its logs in, shows its tab and downloads every log; the tab's list.
        function showDownloadedBoard(serial, logs) {
            verify(logRig.plugBoard(serial, logs), "the board " + serial + " did not list its logs")
            let tab = -1
            tryVerify(function () {
                for (let i = 0; i < screen.producers.count; ++i)
                    if (screen.producers.get(i).serialNumber === serial)
                        tab = i
                return tab >= 0
            })
            screen.tabBar.currentIndex = tab
            const list = screen.lists.itemAt(tab)
            tryCompare(list, "count", logs)
            waitForRendering(list)
            for (let i = 0; i < logs; ++i)
                screen.downloadQueue.scheduleDownload(list.model.data(list.model.index(i, 0), Qt.UserRole))
            tryVerify(function () {
                for (let i = 0; i < logs; ++i)
                    if (!list.model.data(list.model.index(i, 0), Qt.UserRole).isLocalFileValid)
                        return false
                return true
            }, 10000)
            return list
        }

        // The first shown item under item (itself included) that passes the test.
        function findShown(item, test) {
            if (!item || !item.visible)
                return null
            if (test(item))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findShown(item.children[i], test)
                if (found)
                    return found
            }
            return null
        }
        // What the open dialog shows with this text (the dialog lives in the window's overlay).
        function shownText(text) {
            return findShown(testCase.Window.window.contentItem, function (item) {
                return item.text === text && item.width > 0 && item.height > 0
            })
        }
        function exportButton() {
            return findShown(testCase.Window.window.contentItem, function (item) {
                return item.text === "Export" && item.clicked !== undefined && item.width > 0
            })
        }
        // The dialog's button that goes up a level (Qt's own dialog names it nowhere
        // but by its icon).
        function upButton() {
            return findShown(testCase.Window.window.contentItem, function (item) {
                return item.clicked !== undefined && item.width > 0
                       && (item.objectName === "upButton"
                           || (item.icon !== undefined && String(item.icon.source).indexOf("up-icon") >= 0))
            })
        }
        function clickFolder(name) {
            let shown = null
            tryVerify(function () { shown = shownText(name); return shown !== null }, 5000, "no folder " + name + " shown")
            mouseClick(shown)
        }
        function enterFolder(name) {
            let shown = null
            tryVerify(function () { shown = shownText(name); return shown !== null }, 5000, "no folder " + name + " shown")
            mouseDoubleClickSequence(shown)
        }
        function pressExport() {
            let button = null
            tryVerify(function () { button = exportButton(); return button !== null }, 5000, "no Export button")
            verify(button.enabled, "Export is grey")
            mouseClick(button)
        }

        // Opens the dialog from the row's export button, at the given folder.
        function openDialogAt(list, row, folder) {
            const dialog = list.exportDialog
            if (folder)
                dialog.currentFolder = folder
            tryVerify(function () { return list.itemAtIndex(row) && list.itemAtIndex(row).exportButton !== null }, 10000,
                      "the row made its tools")
            mouseClick(list.itemAtIndex(row).exportButton)
            tryCompare(dialog, "visible", true)
            waitForRendering(list)
            return dialog
        }

        // Wherever the user points, an empty folder included, the file lands in the
        // folder the dialog shows as chosen.
        function test_exportsWhereTheUserPoints_data() {
            return [
                { tag: "an empty folder entered", serial: "SN-PICK-1", make: ["exports"], steps: [["enter", "exports"]],
                  lands: "exports" },
                { tag: "the only sub-folder clicked", serial: "SN-PICK-2", make: ["only"], steps: [["click", "only"]],
                  lands: "only" },
                { tag: "up a level, the folder just left clicked", serial: "SN-PICK-3", make: ["a", "a/inner"],
                  steps: [["enter", "a"], ["up"], ["click", "a"]], lands: "a" },
                { tag: "the folder shown, that has sub-folders", serial: "SN-PICK-4", make: ["b", "c"], steps: [],
                  lands: "" },
            ]
        }
        function test_exportsWhereTheUserPoints(data) {
            const list = showDownloadedBoard(data.serial, 1)
            const entry = list.itemAtIndex(0).entry
            const top = logRig.newFolder()
            for (const path of data.make)
                logRig.subFolder(top, path)
            const dialog = openDialogAt(list, 0, top)
            for (const step of data.steps) {
                if (step[0] === "enter")
                    enterFolder(step[1])
                else if (step[0] === "click")
                    clickFolder(step[1])
                else
                    mouseClick(upButton())
                waitForRendering(list)
            }
            pressExport()
            const expected = data.lands === "" ? top : logRig.subFolder(top, data.lands)
            const mat = entry.fileName + ".mat"
            tryVerify(function () { return logRig.filesIn(expected).indexOf(mat) >= 0 }, 10000,
                      "not in " + logRig.pathOf(expected) + ": " + logRig.filesRecursivelyIn(top))
            compare(logRig.filesRecursivelyIn(top).filter(function (path) { return path.endsWith(".mat") }),
                    [(data.lands === "" ? "" : data.lands + "/") + mat])
        }

        // The names of the folder rows the dialog has laid out.
        function shownFolderNames(dialog) {
            dialog.folders.forceLayout()
            const names = []
            for (let i = 0; i < dialog.folders.count; ++i) {
                const row = dialog.folders.itemAtIndex(i)
                if (row)
                    names.push(row.fileName)
            }
            return names
        }

        // A folder entered never shows the rows of the folder left: a click on one of
        // those would choose a folder of another place.
        function test_foldersLeftNeverStandUnderTheNewPath() {
            const list = showDownloadedBoard("SN-ROWS-1", 1)
            const top = logRig.newFolder()
            for (const path of ["a", "a/inner", "b"])
                logRig.subFolder(top, path)
            const dialog = openDialogAt(list, 0, top)
            tryVerify(() => shownFolderNames(dialog).join() === "a,b")
            enterFolder("a")
            compare(dialog.currentFolder, logRig.subFolder(top, "a"))
            verify(shownFolderNames(dialog).indexOf("b") < 0, "the rows of the folder left: " + shownFolderNames(dialog))
            tryVerify(() => shownFolderNames(dialog).join() === "inner")
            mouseClick(upButton())
            tryVerify(() => shownFolderNames(dialog).join() === "a,b")
            compare(dialog.currentFolder, top)
            dialog.close()
        }

        // A fresh screen's dialog opens in the user's home, never in the folder the
        // program was started from; after an export, in the folder exported to.
        function test_dialogStartsAtHomeThenWhereTheLastExportWent() {
            const list = showDownloadedBoard("SN-START", 2)
            const dialog = openDialogAt(list, 0, null)
            compare(logRig.pathOf(dialog.currentFolder), logRig.homePath())
            verify(shownText("Cancel"), "no Cancel button")
            mouseClick(shownText("Cancel"))
            tryCompare(dialog, "visible", false)
            const folder = logRig.newFolder()
            openDialogAt(list, 0, folder)
            pressExport()
            tryVerify(function () { return logRig.filesIn(folder).length === 1 }, 10000)
            tryCompare(dialog, "visible", false)
            const again = openDialogAt(list, 1, null)
            compare(logRig.pathOf(again.currentFolder), logRig.pathOf(folder))
        }

        // After an export that failed, the dialog opens in the folder of the last one
        // that worked, not in the one that refused.
        function test_dialogReturnsToTheLastFolderThatWorked() {
            const list = showDownloadedBoard("SN-REFUSED", 2)
            const good = logRig.newFolder()
            openDialogAt(list, 0, good)
            pressExport()
            tryVerify(function () { return logRig.filesIn(good).length === 1 }, 10000)
            // The window says so once the export has ended; only then is it one that worked.
            tryVerify(function () { return window.said.length > 0 }, 10000)
            tryCompare(list.exportDialog, "visible", false)
            const gone = logRig.subFolder(logRig.newFolder(), "gone")
            const before = logRig.notifications().length
            openDialogAt(list, 1, gone)
            verify(logRig.removeFolder(gone))
            pressExport()
            tryVerify(function () { return logRig.notifications().length > before }, 10000)
            tryCompare(list.exportDialog, "visible", false)
            const again = openDialogAt(list, 1, null)
            compare(logRig.pathOf(again.currentFolder), logRig.pathOf(good))
        }

        // The folder of the last export, gone since, is never opened again: the dialog
        // starts in the home folder.
        function test_goneExportFolderIsNeverOpened() {
            const list = showDownloadedBoard("SN-GONE", 2)
            const folder = logRig.subFolder(logRig.newFolder(), "went")
            openDialogAt(list, 0, folder)
            pressExport()
            tryVerify(function () { return window.said.length > 0 }, 10000)
            tryCompare(list.exportDialog, "visible", false)
            verify(logRig.removeFolder(folder))
            const again = openDialogAt(list, 1, null)
            compare(logRig.pathOf(again.currentFolder), logRig.homePath())
        }

        // A file of the same name already there stays; the new one takes a free name,
        // and the window says which.
        function test_existingFileIsKept() {
            const list = showDownloadedBoard("SN-KEEP", 1)
            const entry = list.itemAtIndex(0).entry
            const folder = logRig.newFolder()
            verify(logRig.writeFile(folder, entry.fileName + ".mat", "older"))
            const dialog = openDialogAt(list, 0, folder)
            pressExport()
            const second = entry.fileName + " (2).mat"
            tryVerify(function () { return logRig.filesIn(folder).indexOf(second) >= 0 }, 10000,
                      logRig.filesIn(folder).join(", "))
            compare(logRig.readFile(folder, entry.fileName + ".mat"), "older")
            // An export of an earlier test may still end meanwhile, and say so too.
            const told = "Exported " + second + " to " + logRig.pathOf(folder)
            tryVerify(function () { return window.said.indexOf(told) >= 0 }, 10000, window.said.join(" | "))
        }

        // Exporting several logs at once says every file written, in one line.
        function test_batchExportNamesEveryFile() {
            const list = showDownloadedBoard("SN-BATCH", 3)
            const names = []
            for (let i = 0; i < 3; ++i)
                names.push(list.model.data(list.model.index(i, 0), Qt.UserRole).fileName + ".mat")
            list.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            tryCompare(list.selection.selectedIndexes, "length", 3)
            const folder = logRig.newFolder()
            list.exportDialog.currentFolder = folder
            mouseClick(screen.exportSelectedButton)
            tryCompare(list.exportDialog, "visible", true)
            waitForRendering(list)
            pressExport()
            tryVerify(function () { return logRig.filesIn(folder).length === 3 }, 20000, logRig.filesIn(folder).join(", "))
            const line = "Exported " + names.slice().sort().slice(0, 2).join(", ") + " and " + names.slice().sort()[2]
                         + " to " + logRig.pathOf(folder)
            tryVerify(function () { return window.said.length > 0 && window.said[window.said.length - 1] === line }, 10000,
                      window.said[window.said.length - 1] + " instead of " + line)
        }

        // A big export is told by its count once it names more than a few files: the
        // line does not grow with the files, and a burst of files written in one turn of
        // the event loop is told once.
        function test_bigExportIsToldByItsCount() {
            screen.startExport()
            window.said = []
            const folder = logRig.newFolder()
            const file = function (i) { return folder.toString() + "/[" + i + "]m_2024-05-06_07-08-09.hlf.mat" }
            for (let i = 1; i <= 2000; ++i)
                LogDownloader.logExported(file(i))
            compare(window.said, [])
            tryVerify(function () { return window.said.length > 0 })
            compare(window.said.length, 1)
            compare(window.said[0], "Exported 2000 files to " + logRig.pathOf(folder))
            LogDownloader.logExported(file(2001))
            tryVerify(function () { return window.said.length > 1 })
            compare(window.said[1], "Exported 2001 files to " + logRig.pathOf(folder))
        }

        // A folder that cannot be written is named in the message, which does not
        // blame the log.
        function test_unwritableFolderIsNamed() {
            const list = showDownloadedBoard("SN-NOWRITE", 1)
            const entry = list.itemAtIndex(0).entry
            const folder = logRig.subFolder(logRig.newFolder(), "gone")
            const before = logRig.notifications().length
            const dialog = openDialogAt(list, 0, folder)
            // The folder goes while the dialog shows it (a drive pulled out, a share
            // gone): the export finds no folder to write.
            verify(logRig.removeFolder(folder))
            pressExport()
            tryVerify(function () { return logRig.notifications().length > before }, 10000)
            const posted = logRig.notifications().slice(before)
            const message = posted.find(function (text) { return text.startsWith("Converting log file failed") })
            verify(message !== undefined, posted.join("\n"))
            compare(message, "Converting log file failed: " + entry.fileName + " could not be converted: "
                             + "Could not write into the folder " + logRig.pathOf(folder) + ": no such file or directory")
        }
    }
}
