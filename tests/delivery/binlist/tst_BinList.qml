import QtQuick
import QtTest

// The binary list screen over a real binary manager: the upload button's rules, the
// bulk delete, sorting by the column titles, the search, selecting and importing.
Item {
    id: root
    width: 1700
    height: 900

    // What the main window gives its screens.
    property real hRef: 1080
    property real uScale: 1
    property QtObject ostFactory: QtObject {
        property QtObject selectedDevice: null
    }
    property QtObject sysTray: QtObject {
        property var messages: []
        function showMessage(title, text) {
            messages = messages.concat([title + "|" + text])
        }
    }

    property QtObject window: QtObject {
        property var said: []
        function showFeedback(text) { said = said.concat([text]) }
    }

    Component {
        id: boardComponent
        QtObject {
            property bool firmwareVerified: true
            property bool isInFallback: false
            property bool appRunning: false
        }
    }

    Loader {
        id: loader
        anchors.fill: parent
        source: "qrc:/StagingTools/BinaryHandling/GUI/BinList.qml"
    }

    TestCase {
        name: "BinList"
        when: windowShown

        function init() {
            fixtures.reset()
            root.ostFactory.selectedDevice = null
            root.sysTray.messages = []
            binManager.zeltoFirmwareVersionUpdated(true, "1.4.2")
            verify(loader.item, "the screen loads")
            tryVerify(function () { return loader.item.binaryList !== null })
        }

        // A test that failed with the import dialog open leaves it to the next one closed.
        function cleanup() {
            fixtures.releaseReading()
            const dialog = loader.item.importDialog
            if (dialog.visible) {
                dialog.close()
                tryCompare(dialog, "visible", false)
            }
        }

        function view() {
            return loader.item.binaryList
        }

        // The row shown for a list position.
        function rowAt(index) {
            view().positionViewAtIndex(index, ListView.Contain)
            var slot = null
            tryVerify(function () {
                slot = view().itemAtIndex(index)
                return slot !== null
            })
            return slot.children[0]
        }

        // An empty list says how to fill it; a search that finds nothing says so.
        function test_emptyList() {
            var empty = loader.item.emptyState
            verify(empty)
            tryCompare(view(), "count", 0)
            tryCompare(empty, "visible", true)
            verify(empty.text.indexOf("No application binaries yet") === 0, empty.text)
            fixtures.addBinaries(2)
            tryVerify(function () { return view().count === 2 })
            tryCompare(empty, "visible", false)
            loader.item.searchBar.field.text = "no binary is named so"
            tryCompare(view(), "count", 0)
            tryCompare(empty, "visible", true)
            compare(empty.text, "No binary matches the search.")
            loader.item.searchBar.field.text = ""
        }

        // While the folder's files are still read the list is not empty, only not read
        // yet: it says so, and shows them once they are read.
        function test_listWhileTheFolderIsRead() {
            var empty = loader.item.emptyState
            tryCompare(view(), "count", 0)
            fixtures.placeWhileReadingHeld()
            tryCompare(binManager, "listing", true)
            tryCompare(empty, "visible", true)
            compare(empty.text, "Reading the binaries folder…")
            fixtures.releaseReading()
            tryCompare(view(), "count", 1)
            tryCompare(empty, "visible", false)
        }

        function test_uploadButton_data() {
            return [
                { tag: "no board", board: null, firmware: "1.4.2", enabled: false, tip: "Connect a device" },
                { tag: "firmware being verified", board: { firmwareVerified: false }, firmware: "1.4.2",
                  enabled: false, tip: "Cannot upload while device firmware is being verified" },
                { tag: "fallback firmware", board: { isInFallback: true }, firmware: "1.4.2", enabled: false,
                  tip: "Your device has booted fallback mode, update the firmware to resolve the issue" },
                { tag: "application running", board: { appRunning: true }, firmware: "1.4.2", enabled: false,
                  tip: "Stop application to upload" },
                { tag: "binary for older firmware", board: {}, firmware: "3", enabled: false,
                  tip: "Incompatible target device" },
                { tag: "ready", board: {}, firmware: "1.4.2", enabled: true, tip: "Upload binary to device" }
            ]
        }
        function test_uploadButton(data) {
            fixtures.addBinaries(1)
            if (data.board !== null)
                root.ostFactory.selectedDevice = boardComponent.createObject(root, data.board)
            binManager.zeltoFirmwareVersionUpdated(true, data.firmware)
            var row = rowAt(0)
            tryCompare(row, "uploadToolTip", data.tip)
            compare(row.uploadButton.enabled, data.enabled)
            compare(row.progressRing.visible, false)
        }

        function test_deleteSelectedAlsoOutOfView() {
            fixtures.addBinaries(30)
            tryCompare(view(), "count", 30)
            var chosen = [fixtures.binaryAt(0), fixtures.binaryAt(1), fixtures.binaryAt(29)]
            for (var i = 0; i < chosen.length; ++i)
                chosen[i].selected = true
            verify(view().itemAtIndex(29) === null, "the last row is out of view")
            mouseClick(loader.item.toolButtons.children[0])
            tryCompare(view(), "count", 27)
            compare(fixtures.trashCount(), 3)
        }

        // A double click on a row's delete button deletes that row's binary alone: the
        // list moves up under the resting pointer between the two clicks, and the
        // second click leaves the binary that took the row's place.
        function test_doubleClickDeletesOneBinary() {
            fixtures.addBinaries(3)
            tryCompare(view(), "count", 3)
            var first = fixtures.binaryAt(0).applicationName
            var button = rowAt(0).deleteButton
            var place = button.mapToItem(root, 0, 0)
            hurriedHand.firstClick(button, button.width / 2, button.height / 2)
            tryCompare(view(), "count", 2)
            // The next binary's row has moved up under the pointer.
            tryVerify(function () {
                var slot = view().itemAtIndex(0)
                return slot && slot.children[0].applicationName !== first
                        && Math.abs(slot.children[0].deleteButton.mapToItem(root, 0, 0).y - place.y) < 1
            })
            waitForRendering(view())
            hurriedHand.secondClick()
            waitForRendering(view())
            compare(view().count, 2)
            compare(fixtures.trashCount(), 1)
            verify(fixtures.shownValues("applicationName").indexOf(first) < 0, "the clicked binary is still listed")
            // A click of its own still deletes the row now there.
            mouseClick(rowAt(0).deleteButton)
            tryCompare(view(), "count", 1)
            compare(fixtures.trashCount(), 2)
        }

        function test_sortByColumnTitles() {
            fixtures.addBinaries(3)
            var labels = view().headerItem.labels
            var size = labels.itemAt(5).label
            var date = labels.itemAt(4).label
            compare(date.state, "down")
            mouseClick(size)
            compare(size.state, "down")
            compare(date.state, "inactiveSortable")
            var sizes = fixtures.shownValues("fileSizeBytes")
            verify(sizes[0] >= sizes[1] && sizes[1] >= sizes[2], "descending: " + sizes)
            verify(sizes[0] > sizes[2])
            mouseClick(size)
            compare(size.state, "up")
            sizes = fixtures.shownValues("fileSizeBytes")
            verify(sizes[0] <= sizes[1] && sizes[1] <= sizes[2], "ascending: " + sizes)
            // The version title does not sort.
            var version = labels.itemAt(1).label
            mouseClick(version)
            compare(version.state, "nonSortable")
            compare(size.state, "up")
        }

        function test_searchIgnoresCase() {
            fixtures.addBinaries(3)
            var bar = loader.item.searchBar
            mouseClick(bar.field)
            var text = "PLAIN"
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
            tryCompare(view(), "count", 1)
            compare(fixtures.shownValues("applicationName"), ["plain_link"])
        }

        function test_selectionMark() {
            fixtures.addBinaries(1)
            var row = rowAt(0)
            compare(row.selected, false)
            mouseClick(row.selectionMark)
            tryCompare(row, "selected", true)
            compare(row.color, Qt.color("#D1ECE7"))
            mouseClick(row.selectionMark)
            tryCompare(row, "selected", false)
        }

        // The import dialog is tried with binaries in the folder it shows and in the
        // run's home, and with files of the same names that are no binaries in the
        // folder the program was started in.
        function prepareTypedFolders() {
            testFolders.remove("typed")
            testFolders.remove("~/home.hapbf")
            const binary = fixtures.elfUrl("two_segments")
            for (const place of ["typed/shown/plain.hapbf", "typed/shown/sub/inner.hapbf", "~/home.hapbf"])
                verify(testFolders.copy(binary, place).toString() !== "", place)
            for (const name of ["plain.hapbf", "inner.hapbf", "home.hapbf", "sub/inner.hapbf"])
                verify(testFolders.file("typed/started/" + name, "another build\n").toString() !== "", name)
            verify(testFolders.enter("typed/started"))
            root.window.said = []
        }
        function openImportDialog() {
            const dialog = loader.item.importDialog
            mouseClick(loader.item.toolButtons.children[3])
            tryCompare(dialog, "visible", true)
            return dialog
        }
        // Ctrl+L, the text and Return, as the user types a place.
        function typeLocation(text) {
            keyClick(Qt.Key_L, Qt.ControlModifier)
            for (const character of text)
                keyClick(character)
            keyClick(Qt.Key_Return)
        }

        function test_typedNameIsTheFileInTheFolderShown_data() {
            return [
                { tag: "a name", typed: ["plain.hapbf"], file: "typed/shown/plain.hapbf" },
                { tag: "a sub-folder, then a name", typed: ["sub", "inner.hapbf"], file: "typed/shown/sub/inner.hapbf" },
                { tag: "the parent of the folder shown", typed: ["sub", "../plain.hapbf"],
                  file: "typed/shown/plain.hapbf" },
                { tag: "the home", typed: ["~/home.hapbf"], file: "~/home.hapbf" },
                { tag: "a file: URL of a name", typed: ["file:plain.hapbf"], file: "typed/shown/plain.hapbf" },
                { tag: "a file: URL with escapes", typed: ["sub", "file:inn%65r.hapbf"],
                  file: "typed/shown/sub/inner.hapbf" },
            ]
        }
        function test_typedNameIsTheFileInTheFolderShown(data) {
            prepareTypedFolders()
            const dialog = openImportDialog()
            typeLocation(testFolders.path("typed/shown"))
            for (const text of data.typed)
                typeLocation(text)
            tryCompare(dialog, "visible", false)
            tryCompare(view(), "count", 1)
            // The import names the file it took.
            const path = testFolders.path(data.file)
            const slash = path.lastIndexOf("/")
            compare(root.window.said, ["Importing " + path.substring(slash + 1) + " from " + path.substring(0, slash)])
        }

        // The next opening starts where the last import ended while that folder is
        // there, and never in one that is gone; the dialog imports only a file it shows
        // and the user chose.
        function test_rememberedFolderIsOpenedOnlyWhileThere() {
            prepareTypedFolders()
            let dialog = openImportDialog()
            typeLocation(testFolders.path("typed/shown/sub"))
            typeLocation("inner.hapbf")
            tryCompare(view(), "count", 1)

            verify(testFolders.remove("typed/shown/sub"))
            dialog = openImportDialog()
            compare(dialog.currentFolder, testFolders.home())
            dialog.close()
            tryCompare(dialog, "visible", false)

            // Made again, with another build in it: listed, and not imported unchosen.
            verify(testFolders.copy(fixtures.elfUrl("appinfo"), "typed/shown/sub/other.hapbf").toString() !== "")
            dialog = openImportDialog()
            compare(dialog.currentFolder, testFolders.url("typed/shown/sub"))
            tryCompare(dialog.files, "count", 1)
            verify(!dialog.acceptButton.enabled, "nothing is chosen, so nothing is imported")
            mouseClick(dialog.acceptButton)
            keyClick(Qt.Key_Return)
            compare(dialog.visible, true)
            compare(view().count, 1)

            mouseClick(dialog.files.itemAtIndex(0))
            verify(dialog.acceptButton.enabled)
            mouseClick(dialog.acceptButton)
            tryCompare(view(), "count", 2)
        }

        // A bare name opens only what the list shows: a hidden file, or one the filter
        // leaves out, is said and not imported; typed whole, it is imported.
        function test_typedNameOfAFileNotShown() {
            prepareTypedFolders()
            const binary = fixtures.elfUrl("two_segments")
            for (const place of ["typed/shown/.hidden.hapbf", "typed/shown/filtered.elf"])
                verify(testFolders.copy(binary, place).toString() !== "", place)
            const dialog = openImportDialog()
            typeLocation(testFolders.path("typed/shown"))
            for (const name of [".hidden.hapbf", "filtered.elf", "file:.hidden.hapbf"]) {
                typeLocation(name)
                compare(dialog.visible, true, name)
                compare(dialog.typedRefusal, testFolders.path("typed/shown/" + name.replace("file:", ""))
                        + " is not among the files shown here; type its whole path to open it.")
                keyClick(Qt.Key_A, Qt.ControlModifier)
                keyClick(Qt.Key_Delete)
            }
            compare(view().count, 0)
            typeLocation(testFolders.path("typed/shown/filtered.elf"))
            tryCompare(dialog, "visible", false)
            tryCompare(view(), "count", 1)
        }

        // The keyboard walks the list: Shift+Tab from the name line reaches it, drawn, the
        // arrow keys move along it and Return enters a folder or imports a file; each row
        // gives its file's size and date.
        function test_keyboardWalksTheList() {
            prepareTypedFolders()
            const dialog = openImportDialog()
            typeLocation(testFolders.path("typed/shown"))
            // The rows of the folder shown, not those of the folder before it.
            tryVerify(() => dialog.files.count === 2 && dialog.files.itemAtIndex(1)
                      && dialog.files.itemAtIndex(1).fileName === "plain.hapbf")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            tryCompare(dialog.files, "activeFocus", true)
            compare(dialog.files.currentIndex, 0, "the first row, the folder sub/")
            keyClick(Qt.Key_Down)
            compare(dialog.files.currentIndex, 1)
            const row = dialog.files.currentItem
            compare(row.fileName, "plain.hapbf")
            verify(findChild(row, "sizeText").text !== "", "the size is shown")
            verify(findChild(row, "dateText").text !== "", "the date is shown")
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "currentFolder", testFolders.url("typed/shown/sub"))
            tryVerify(() => dialog.files.count === 1 && dialog.files.itemAtIndex(0)
                      && dialog.files.itemAtIndex(0).fileName === "inner.hapbf")
            dialog.files.forceActiveFocus()
            dialog.files.currentIndex = 0
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            tryCompare(view(), "count", 1)
        }

        // A folder that went while it was shown says so, not only that it is empty.
        function test_vanishedFolderIsSaid() {
            prepareTypedFolders()
            const dialog = openImportDialog()
            typeLocation(testFolders.path("typed/shown/sub"))
            tryVerify(() => dialog.files.count === 1 && dialog.files.itemAtIndex(0)
                      && dialog.files.itemAtIndex(0).fileName === "inner.hapbf")
            verify(testFolders.remove("typed/shown/sub"))
            tryCompare(findChild(dialog.contentItem, "emptyFolderLine"), "text", "This folder is no longer there.")
            dialog.close()
        }

        // The names of the rows the list has laid out.
        function shownNames(dialog) {
            dialog.files.forceLayout()
            const names = []
            for (let i = 0; i < Math.min(dialog.files.count, 4); ++i) {
                const row = dialog.files.itemAtIndex(i)
                if (row)
                    names.push(row.fileName)
            }
            return names
        }

        // A folder's rows never stand under another folder's path: those of the folder
        // left go at once, the line says the folder is being listed, and a folder of
        // 20,000 files comes whole, in one batch.
        function test_oldRowsNeverStandUnderTheNewPath() {
            prepareTypedFolders()
            verify(testFolders.emptyFiles("typed/many", 20000, "hapbf"))
            const dialog = openImportDialog()
            typeLocation(testFolders.path("typed/shown"))
            tryVerify(() => shownNames(dialog).join() === "sub,plain.hapbf")
            const counts = []
            const noteCount = () => counts.push(dialog.files.count)
            dialog.files.countChanged.connect(noteCount)
            typeLocation(testFolders.path("typed/many"))
            compare(dialog.currentFolder, testFolders.url("typed/many"))
            compare(shownNames(dialog), [], "no row of the folder left under the new path")
            compare(findChild(dialog.contentItem, "emptyFolderLine").text, "Listing this folder\u2026")
            tryCompare(dialog.files, "count", 20000, 60000)
            dialog.files.countChanged.disconnect(noteCount)
            verify(counts.every(count => count === 0 || count === 20000), "never a part of the folder: " + counts)
            compare(shownNames(dialog), ["file00000.hapbf", "file00001.hapbf", "file00002.hapbf", "file00003.hapbf"])
            dialog.close()
            testFolders.remove("typed/many")
        }

        // The buttons of the folders above the one shown, outermost first.
        function folderButtons(dialog) {
            const row = findChild(dialog.contentItem, "parentFolders")
            const found = []
            const walk = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === "folderButton" && child.visible)
                        found.push(child)
                    walk(child)
                }
            }
            if (row)
                walk(row)
            found.sort((a, b) => a.mapToItem(null, 0, 0).x - b.mapToItem(null, 0, 0).x)
            return found
        }

        // Every folder above the one shown is one click away, by the pointer or by Tab
        // and Space with its ring drawn; the nearest stay when a long path is cut, and
        // the path never runs past the dialog.
        function test_parentFoldersOneClickAway() {
            prepareTypedFolders()
            const dialog = openImportDialog()
            typeLocation(testFolders.path("typed/shown/sub"))
            tryCompare(dialog, "currentFolder", testFolders.url("typed/shown/sub"))
            let buttons = folderButtons(dialog)
            verify(buttons.length >= 2, "the folders above are buttons")
            compare(buttons[buttons.length - 1].text, "shown")
            compare(buttons[buttons.length - 2].text, "typed")
            mouseClick(buttons[buttons.length - 1])
            tryCompare(dialog, "currentFolder", testFolders.url("typed/shown"))

            // By the keyboard: Shift+Tab from the name line walks back to the button of
            // "typed", which is drawn with its ring; Space enters it.
            keyClick(Qt.Key_L, Qt.ControlModifier)
            const typed = folderButtons(dialog).find(b => b.text === "typed")
            verify(typed)
            for (let i = 0; i < 30 && !typed.activeFocus; ++i)
                keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(typed.activeFocus, "Shift+Tab reaches the folder's button")
            verify(findChild(typed, "focusFrame").visible, "its ring is drawn")
            keyClick(Qt.Key_Space)
            tryCompare(dialog, "currentFolder", testFolders.url("typed"))

            // A long path: the nearest folders stay, and it fits the dialog.
            let deep = "typed"
            for (let i = 0; i < 12; ++i)
                deep += "/a-rather-long-folder-name-" + i
            verify(testFolders.folder(deep).toString() !== "")
            typeLocation(testFolders.path(deep))
            tryCompare(dialog, "currentFolder", testFolders.url(deep))
            buttons = folderButtons(dialog)
            compare(buttons[buttons.length - 1].text, "a-rather-long-folder-name-10")
            const row = findChild(dialog.contentItem, "parentFolders")
            const right = row.mapToItem(dialog.contentItem, row.width, 0).x
            for (const button of buttons)
                verify(button.mapToItem(dialog.contentItem, button.width, 0).x <= right + 0.5, button.text + " fits")
            mouseClick(buttons[0])
            verify(dialog.currentFolder.toString().length < testFolders.url(deep).toString().length)

            // A folder's name is drawn as it is.
            verify(testFolders.folder("typed/<b>bold<b>/inner").toString() !== "")
            typeLocation(testFolders.path("typed/<b>bold<b>/inner"))
            tryCompare(dialog, "currentFolder", testFolders.url("typed/<b>bold<b>/inner"))
            const named = folderButtons(dialog).find(b => b.text === "<b>bold<b>")
            verify(named, "the folder's button")
            compare(named.contentItem.textFormat, Text.PlainText)
            dialog.close()
        }

        // Tab from the name line goes to something that is drawn with its ring, whether
        // the dialog offers one filter or several.
        function test_firstTabFromTheNameLineIsDrawn_data() {
            return [
                { tag: "one filter", filters: ["App Binary (*.hapbf)"] },
                { tag: "two filters", filters: ["App Binary (*.hapbf)", "All files (*)"] },
            ]
        }
        function test_firstTabFromTheNameLineIsDrawn(data) {
            prepareTypedFolders()
            const dialog = openImportDialog()
            const filters = dialog.nameFilters
            dialog.nameFilters = data.filters
            typeLocation(testFolders.path("typed/shown"))
            tryCompare(dialog.locationField, "activeFocus", true)
            keyClick(Qt.Key_Tab)
            const item = dialog.contentItem.Window.activeFocusItem
            verify(item && item !== dialog.locationField, "Tab moves on")
            let drawn = item === dialog.files ? item.parent.border.width === 2 : false
            for (let at = item; !drawn && at; at = at.parent) {
                const frame = findChild(at, "focusFrame")
                drawn = !!frame && frame.visible && frame.width > 0
                if (at === dialog.contentItem || at === dialog.footer)
                    break
            }
            verify(drawn, "a ring is drawn where the keyboard is: " + item)
            dialog.close()
            tryCompare(dialog, "visible", false)
            dialog.nameFilters = filters
        }

        // A folder that went while the dialog was closed and was made again is read anew
        // when the dialog opens on it again.
        function test_reopenedOnAFolderMadeAgain() {
            prepareTypedFolders()
            const dialog = loader.item.importDialog
            const startFolder = dialog.startFolder
            dialog.startFolder = testFolders.url("typed/shown/sub")
            openImportDialog()
            tryVerify(() => shownNames(dialog).join() === "inner.hapbf")
            dialog.close()
            tryCompare(dialog, "visible", false)
            verify(testFolders.remove("typed/shown/sub"))
            tryCompare(dialog.files, "count", 0)
            verify(testFolders.copy(fixtures.elfUrl("appinfo"), "typed/shown/sub/other.hapbf").toString() !== "")
            openImportDialog()
            compare(dialog.currentFolder, testFolders.url("typed/shown/sub"))
            tryVerify(() => shownNames(dialog).join() === "other.hapbf")
            dialog.close()
            dialog.startFolder = startFolder
        }

        // A typed name that names nothing is said in the dialog, which stays open.
        function test_typedNameThatNamesNothing() {
            prepareTypedFolders()
            const dialog = openImportDialog()
            typeLocation(testFolders.path("typed/shown"))
            typeLocation("missing.hapbf")
            compare(dialog.visible, true)
            compare(dialog.typedRefusal, "There is no file or folder " + testFolders.path("typed/shown/missing.hapbf") + ".")
            compare(view().count, 0)
            dialog.close()
        }

        function test_importedFromTheScreen() {
            loader.item.importUrls([fixtures.elfUrl("two_segments"), fixtures.textFileUrl(),
                                    fixtures.elfUrl("appinfo")])
            tryCompare(view(), "count", 2)
            compare(fixtures.binaryAt(0).selected, true)
            compare(fixtures.binaryAt(1).selected, true)
        }

        // A link's version that begins with a right-to-left override would turn the
        // row's text around: the row shows it escaped, as the log does.
        function test_linkVersionShownAsItIs() {
            fixtures.addFromLink("\u202Egnp.exe 2.0")
            tryCompare(view(), "count", 1)
            compare(rowAt(0).appVersionNumber, "\\u202egnp.exe 2.0")
            compare(rowAt(0).applicationName, "two_segments")
        }

        // Every text item of the screen draws a link's version as text: its markup is
        // not read and its format characters, beyond U+FFFF too, show escaped.
        function test_outsideTextDrawnAsText() {
            fixtures.addFromLink("<i>2.0</i>\u202E" + String.fromCodePoint(0xE0001) + "beta")
            tryCompare(view(), "count", 1)
            rowAt(0)
            compare(textAudit.faults(loader.item, "<i>"), [])
            verify(textAudit.lastCount() > 10, "the screen's text items were looked at")
            compare(rowAt(0).appVersionNumber, "<i>2.0</i>\\u202e\\U000e0001beta")
        }

        function test_trayMessageWhenTheBoardAcceptedTheUpload() {
            fixtures.addBinaries(1)
            rowAt(0)
            root.window.said = []
            fixtures.binaryAt(0).uploadProgressUpdated(1.0) // not uploading: nothing to tell
            compare(root.sysTray.messages.length, 0)
            compare(root.window.said.length, 0)
            fixtures.binaryAt(0).uploadStateUpdated(5) // the board reports the upload finished
            compare(root.sysTray.messages, ["Application succesfully flashed|Your device will restart now"])
            // The window says it too.
            compare(root.window.said, [rowAt(0).applicationName + " is on the board, which restarts now."])
        }
    }
}
