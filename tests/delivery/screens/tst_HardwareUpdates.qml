import QtQuick
import QtQuick.Controls
import QtTest

// The device updates screen against stand-ins for the update list and its entries.
Item {
    id: root
    width: 1700
    height: 1100
    // The scale the main window gives its screens; a full-HD screen's unless a test
    // takes a smaller one.
    property real uScale: 1

    TestCase {
        id: test
        name: "HardwareUpdates"
        when: windowShown

        property var page: null
        // The board selected at start; a test may select another.
        property var firstBoard: null

        function init() {
            HardwareUpdate.clear()
            if (!firstBoard)
                firstBoard = ostFactory.selectedDevice
            ostFactory.selectedDevice = firstBoard
            firstBoard.appRunning = false
            firstBoard.flashed = ""
            const component = Qt.createComponent("qrc:/StagingTools/HardwareUpdate/GUI/HardwareUpdates.qml")
            verify(component.status === Component.Ready, component.errorString())
            page = component.createObject(root)
            verify(page)
        }

        function cleanup() {
            root.width = 1700
            root.height = 1100
            root.uScale = 1
            page.destroy()
            page = null
            wait(0)
        }

        // The items of the page with this object name, in order.
        function named(name, item, found) {
            item = item || page
            found = found || []
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name)
                    found.push(child)
                named(name, child, found)
            }
            return found
        }
        function shown(name) {
            return named(name).filter(item => item.visible)
        }
        // Waits until as many items of the name are found: they are looked up anew on
        // every try, as a list found once never changes.
        function tryCount(find, name, count) {
            tryVerify(function () { return find(name).length === count }, 5000, count + " of " + name)
        }
        function texts(name) {
            return shown(name).map(item => item.text)
        }

        function test_noBoard() {
            compare(shown("noDevice").length, 1)
            compare(shown("noDevice")[0].text, "No device is connected")
            compare(named("boardRow").length, 0)
            compare(HardwareUpdate.visibilityCalls, [true])
        }

        // A connected board without published firmware is named, not taken for no board.
        function test_boardWithoutUpdates() {
            HardwareUpdate.addBoardWithoutUpdates("Zelto CES (SN-CES)")
            tryCompare(shown("noDevice")[0], "text", "No firmware updates are offered for Zelto CES (SN-CES)")
            compare(named("boardRow").length, 0)
        }

        function test_columnsByBoardKind_data() {
            return [
                { tag: "Tavrin v1.3", type: 18, title: "Tavrin", picture: "qrc:/Images/Tavrin_1.3.png", modules: 0 },
                { tag: "Tavrin v1.4", type: 21, title: "Tavrin", picture: "qrc:/Images/Tavrin_1.3.png", modules: 0 },
                { tag: "Tavrin", type: 13, title: "Tavrin", picture: "qrc:/Images/Tavrin.png", modules: 0 },
                { tag: "Tavrin v1.2.1", type: 20, title: "Tavrin", picture: "qrc:/Images/Tavrin.png", modules: 0 },
                { tag: "Bexlin", type: 16, title: "Bexlin", picture: "qrc:/Images/Bexlin.png", modules: 0 },
                { tag: "Kiro", type: 22, title: "Kiro", picture: "qrc:/Images/Kiro.png", modules: 0 },
                { tag: "Rugged", type: 15, title: "Zelto",
                  picture: "qrc:/Images/GUI/Hardware Updates/ProductImages/Zelto.png", modules: 4 },
                { tag: "Exploration", type: 0, title: "Zelto",
                  picture: "qrc:/Images/GUI/Hardware Updates/ProductImages/Zelto.png", modules: 4 },
            ]
        }

        function test_columnsByBoardKind(data) {
            HardwareUpdate.add(data.type)
            tryCount(named, "boardRow", 1)
            compare(shown("noDevice").length, 0)
            compare(texts("title"), [data.title])
            compare(named("picture")[0].source.toString(), data.picture)
            const modules = named("moduleColumn")
            compare(modules.length, data.modules)
            for (const module of modules)
                compare(module.opacity, 0.2)
        }

        // Two boards of one kind: each row names its board's serial number, as shown text.
        function test_rowsNameTheirBoards() {
            const first = HardwareUpdate.add(0)
            first.serial = "SIMA0001"
            const second = HardwareUpdate.add(0)
            second.serial = "SIM\u202eA0002"
            tryCount(named, "boardRow", 2)
            compare(texts("title"), ["Zelto", "Zelto"])
            compare(texts("serial"), ["SIMA0001", "SIM\\u202eA0002"])
        }

        function test_stateAndButton_data() {
            return [
                { tag: "update available", state: 1, available: true, running: false, progress: -1,
                  button: "Update", stop: false, error: false, ring: false,
                  indicator: "IndicatorRed.png" },
                { tag: "application running", state: 1, available: true, running: true, progress: -1,
                  button: "", stop: true, error: false, ring: false, indicator: "IndicatorRed.png" },
                { tag: "error, nothing newer", state: 6, available: false, running: false, progress: -1,
                  button: "Reflash", stop: false, error: true, ring: false, indicator: "IndicatorUnknown.png" },
                { tag: "error, update available", state: 6, available: true, running: false, progress: -1,
                  button: "Update", stop: false, error: true, ring: false, indicator: "IndicatorRed.png" },
                { tag: "up to date", state: 0, available: false, running: false, progress: -1,
                  button: "", stop: false, error: false, ring: false, indicator: "IndicatorGreen.png" },
                { tag: "uploading", state: 4, available: true, running: false, progress: 0.4,
                  button: "", stop: false, error: false, ring: true, indicator: "",
                  progressText: "UPLOADING FIRMWARE" },
                // A check that tells no figure (the Wi-Fi module's, or a report without
                // times) has not ended: no tick beside it.
                { tag: "verifying, no figure", state: 5, available: false, running: false, progress: -1,
                  button: "", stop: false, error: false, ring: false, indicator: "IndicatorUnknown.png",
                  progressText: "VERIFYING FIRMWARE" },
                { tag: "verifying, a figure", state: 5, available: false, running: false, progress: 0.75,
                  button: "", stop: false, error: false, ring: true, indicator: "",
                  progressText: "VERIFYING FIRMWARE" },
                { tag: "restarting, no figure", state: 7, available: false, running: false, progress: -1,
                  button: "", stop: false, error: false, ring: false, indicator: "IndicatorUnknown.png",
                  progressText: "RESTARTING" },
                // Another upload holds the board's update service: no update is offered,
                // and the column says which upload holds it.
                { tag: "a model being uploaded", state: 1, available: true, running: false, progress: -1,
                  button: "", stop: false, error: false, ring: false, indicator: "IndicatorRed.png", taken: 1,
                  takenText: "A MODEL IS BEING UPLOADED: UPDATE ONCE IT HAS ENDED" },
                { tag: "a firmware file being uploaded after an error", state: 6, available: false, running: false,
                  progress: -1, button: "", stop: false, error: true, ring: false,
                  indicator: "IndicatorUnknown.png", taken: 2,
                  takenText: "A FIRMWARE FILE IS BEING UPLOADED: UPDATE ONCE IT HAS ENDED" },
                { tag: "a model being uploaded, nothing to update", state: 0, available: false, running: false,
                  progress: -1, button: "", stop: false, error: false, ring: false,
                  indicator: "IndicatorGreen.png", taken: 1 },
            ]
        }

        function test_stateAndButton(data) {
            const entry = HardwareUpdate.add(15)
            entry.updateState = data.state
            entry.updateAvailable = data.available
            entry.updateProgress = data.progress
            entry.serviceTakenBy = data.taken || 0
            const spoken = { "UPLOADING FIRMWARE": "Uploading firmware", "VERIFYING FIRMWARE": "Verifying firmware",
                             "RESTARTING": "Restarting" }
            entry.progressText = data.progressText ? spoken[data.progressText] : "New update available"
            ostFactory.selectedDevice.appRunning = data.running
            tryCount(named, "boardRow", 1)
            compare(texts("updateButton"), data.button ? [data.button] : [])
            compare(shown("stopApplication").length, data.stop ? 1 : 0)
            compare(texts("serviceTaken"), data.takenText ? [data.takenText] : [])
            compare(shown("errorState").length, data.error ? 1 : 0)
            compare(shown("progressRing").length, data.ring ? 1 : 0)
            const indicators = shown("indicator")
            compare(indicators.length, data.indicator ? 1 : 0)
            if (data.indicator)
                verify(indicators[0].source.toString().endsWith(data.indicator), indicators[0].source)
            if (data.progressText)
                compare(texts("progressText"), [data.progressText])
        }

        // Three boards, each row in a state of its own, the states between included:
        // what a row offers comes from its own board and entry, whichever board is
        // selected. Each board's part says what the user must see, written from the
        // board's situation: an update is started only on a board whose application has
        // stopped, and while it starts, runs, pauses or stops the row asks for it to stop.
        function rowParts() {
            return [
                { said: "update offered, application stopped", status: 2, state: 1, available: true,
                  button: "Update", stop: false, ring: false, cancel: false },
                { said: "update offered, application running", status: 3, state: 1, available: true,
                  button: "", stop: true, ring: false, cancel: false },
                { said: "update offered, application starting", status: 8, state: 1, available: true,
                  button: "", stop: true, ring: false, cancel: false },
                { said: "update offered, application stopping", status: 7, state: 1, available: true,
                  button: "", stop: true, ring: false, cancel: false },
                { said: "update offered, application paused", status: 5, state: 1, available: true,
                  button: "", stop: true, ring: false, cancel: false },
                // Pressed before the board has said, the update asks it before writing.
                { said: "update offered, the application not reported yet", status: 255, state: 1,
                  available: true, button: "Update", stop: false, ring: false, cancel: false },
                { said: "downloading, application stopped", status: 2, state: 3, available: true,
                  button: "", stop: false, ring: false, cancel: true },
                { said: "downloading, application started meanwhile", status: 3, state: 3, available: true,
                  button: "", stop: true, ring: false, cancel: true },
                { said: "uploading", status: 2, state: 4, available: true, progress: 0.4,
                  button: "", stop: false, ring: true, cancel: false },
                { said: "verifying", status: 2, state: 5, available: false, progress: 0.5,
                  button: "", stop: false, ring: true, cancel: false },
                { said: "failed, nothing newer", status: 2, state: 6, available: false,
                  button: "Reflash", stop: false, ring: false, cancel: false },
                { said: "failed, application running", status: 3, state: 6, available: true,
                  button: "", stop: true, ring: false, cancel: false },
                { said: "up to date", status: 2, state: 0, available: false,
                  button: "", stop: false, ring: false, cancel: false },
                { said: "restarting, its board lost", status: 2, state: 7, available: false, lost: true,
                  button: "", stop: false, ring: false, cancel: false },
            ]
        }
        function test_rowsFollowTheirOwnBoards_data() {
            const parts = rowParts()
            const rows = []
            // Each part in each of the three places, beside others, each place selected.
            for (let i = 0; i < parts.length; ++i) {
                const chosen = [parts[i], parts[(i + 1) % parts.length], parts[(i + 3) % parts.length]]
                rows.push({ tag: chosen.map((part, k) => "ABC"[k] + " " + part.said).join(", ")
                                 + ", " + "ABC"[i % 3] + " selected",
                            parts: chosen, selected: i % 3 })
            }
            return rows
        }
        function test_rowsFollowTheirOwnBoards(data) {
            // Tall enough for the three rows, so that every button can be clicked.
            root.height = 2700
            const boards = [firstBoard, ostFactory.addBoard(), ostFactory.addBoard()]
            for (let i = 0; i < 3; ++i) {
                const part = data.parts[i]
                boards[i].appStatus = part.status
                const entry = HardwareUpdate.add(0, boards[i])
                entry.serial = "SIM" + "ABC"[i] + "000" + (i + 1)
                entry.updateState = part.state
                entry.updateAvailable = part.available
                entry.updateProgress = part.progress !== undefined ? part.progress : -1
                entry.progressText = "New update available"
                if (part.lost)
                    entry.board = null
            }
            ostFactory.selectedDevice = boards[data.selected]
            tryCount(named, "boardRow", 3)
            const rows = named("boardRow")
            const visibleIn = (name, row) => named(name, row).filter(item => item.visible)
            for (let i = 0; i < 3; ++i) {
                const part = data.parts[i]
                const row = rows[i]
                const which = "row " + "ABC"[i] + " (" + part.said + "): "
                compare(visibleIn("updateButton", row).map(button => button.text), part.button ? [part.button] : [],
                        which + "its Update button")
                compare(visibleIn("stopApplication", row).length, part.stop ? 1 : 0, which + "its stop line")
                compare(visibleIn("progressRing", row).length, part.ring ? 1 : 0, which + "its progress ring")
                compare(visibleIn("cancelDownloadButton", row).length, part.cancel ? 1 : 0,
                        which + "its Cancel download button")
            }
            // Each button shown starts its own row's update, and only that.
            for (let i = 0; i < 3; ++i) {
                const button = visibleIn("updateButton", rows[i])
                if (button.length) {
                    // The rows are laid out again as their lines settle: the click goes
                    // where the button is once they have.
                    waitForRendering(rows[i])
                    mouseClick(button[0])
                }
            }
            for (let i = 0; i < 3; ++i)
                compare(HardwareUpdate.deviceList[i].starts, data.parts[i].button ? 1 : 0,
                        "the updates started of row " + "ABC"[i])
        }

        // The custom firmware dialog, opened for the selected one of three boards, sends
        // the file to that board even when another is selected while it is open.
        function test_customFirmwareDialogKeepsItsBoard() {
            testFolders.remove("firmware")
            verify(testFolders.file("firmware/custom.fwb", "custom firmware").toString() !== "")
            const boards = [firstBoard, ostFactory.addBoard(), ostFactory.addBoard()]
            for (let i = 0; i < 3; ++i)
                HardwareUpdate.add(0, boards[i]).serial = "SIM" + "ABC"[i] + "000" + (i + 1)
            ostFactory.selectedDevice = boards[1]
            tryCount(shown, "boardColumn", 3)
            const dialogs = objectsNamed("customFirmwareDialog")
            keyClick(Qt.Key_F9, Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier)
            wait(50)
            const open = dialogs.filter(dialog => dialog.visible)
            compare(open.length, 1, "the shortcut opened " + open.length + " dialogs")
            compare(open[0], dialogs[1])
            ostFactory.selectedDevice = boards[2]
            typeLocation(testFolders.path("firmware"))
            typeLocation("custom.fwb")
            tryCompare(boards[1], "flashed", testFolders.url("firmware/custom.fwb"))
            compare(boards[0].flashed.toString(), "")
            compare(boards[2].flashed.toString(), "")
        }

        // With two rows the custom firmware shortcut opens for the selected board, and
        // the file goes to that board, or the board is told to stop its application.
        function test_customFirmwareShortcutWithTwoRows_data() {
            return [
                { tag: "first selected", selected: 0, running: [false, false] },
                { tag: "second selected", selected: 1, running: [false, false] },
                { tag: "second selected, the other running", selected: 1, running: [true, false] },
                { tag: "second selected and running", selected: 1, running: [false, true] },
            ]
        }
        function test_customFirmwareShortcutWithTwoRows(data) {
            testFolders.remove("firmware")
            verify(testFolders.file("firmware/custom.fwb", "custom firmware").toString() !== "")
            const boards = [firstBoard, ostFactory.addBoard()]
            for (let i = 0; i < 2; ++i) {
                boards[i].appRunning = data.running[i]
                HardwareUpdate.add(0, boards[i]).serial = "SIM" + "AB"[i] + "000" + (i + 1)
            }
            ostFactory.selectedDevice = boards[data.selected]
            tryCount(shown, "boardColumn", 2)
            const dialogs = objectsNamed("customFirmwareDialog")
            compare(dialogs.length, 2)
            keyClick(Qt.Key_F9, Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier)
            wait(50)
            const open = dialogs.filter(dialog => dialog.visible)
            if (data.running[data.selected]) {
                compare(open.length, 0, "a dialog opened for a board whose application runs")
                return
            }
            compare(open.length, 1, "the shortcut opened " + open.length + " dialogs")
            compare(open[0], dialogs[data.selected], "the dialog of the other board's row opened")
            typeLocation(testFolders.path("firmware"))
            typeLocation("custom.fwb")
            tryCompare(boards[data.selected], "flashed", testFolders.url("firmware/custom.fwb"))
            compare(boards[1 - data.selected].flashed.toString(), "")
            tryCompare(open[0], "visible", false)
        }

        // Versions that could not be compared (either side no version, or missing): the
        // row names each with both texts, as plain text with control characters escaped,
        // and claims nothing.
        function test_uncomparedVersions_data() {
            return [
                { tag: "the latest named", sent: [{ component: "ZeltoWireless", board: "1.4.2", latest: "v1.5.0" }],
                  shown: "Could not compare ZeltoWireless: the board reports \u201c1.4.2\u201d, the latest is \u201cv1.5.0\u201d." },
                { tag: "no version from the board", sent: [{ component: "ZeltoOS", board: "", latest: "1.3.0" }],
                  shown: "Could not compare ZeltoOS: the board reports no version, the latest is \u201c1.3.0\u201d." },
                { tag: "markup and a NUL, nothing listed",
                  sent: [{ component: "ZeltoOS", board: "<b>1.5</b>\u0000", latest: "" }],
                  shown: "Could not compare ZeltoOS: the board reports \u201c<b>1.5</b>\\x00\u201d, the latest is not listed." },
                { tag: "a marker in the board's text", sent: [{ component: "ZeltoOS", board: "%3 %2", latest: "1.3.0" }],
                  shown: "Could not compare ZeltoOS: the board reports \u201c%3 %2\u201d, the latest is \u201c1.3.0\u201d." },
                { tag: "both components", sent: [{ component: "ZeltoOS", board: "1.5.0.1", latest: "1.3.0" },
                                                 { component: "ZeltoWireless", board: "2.0.0", latest: "esp-2.1.0" }],
                  shown: "Could not compare ZeltoOS: the board reports \u201c1.5.0.1\u201d, the latest is \u201c1.3.0\u201d.\n"
                         + "Could not compare ZeltoWireless: the board reports \u201c2.0.0\u201d, the latest is \u201cesp-2.1.0\u201d." },
            ]
        }
        function test_uncomparedVersions(data) {
            const entry = HardwareUpdate.add(0)
            entry.uncomparedVersions = data.sent
            entry.progressText = "Versions could not be compared"
            tryCount(shown, "uncomparedVersions", 1)
            const line = shown("uncomparedVersions")[0]
            compare(line.text, data.shown)
            compare(line.textFormat, Text.PlainText)
            compare(texts("progressText"), ["VERSIONS COULD NOT BE COMPARED"])
            compare(shown("updateButton").length, 0)
            const indicator = shown("indicator")[0]
            verify(indicator.source.toString().endsWith("IndicatorUnknown.png"), indicator.source)
            entry.uncomparedVersions = []
            tryCount(shown, "uncomparedVersions", 0)
        }

        // Without the latest version the dot does not claim the board is up to date: no
        // tick beside the failure to check.
        function test_latestVersionNotFetched() {
            const entry = HardwareUpdate.add(0)
            tryCount(named, "boardRow", 1)
            const indicator = shown("indicator")[0]
            verify(indicator.source.toString().endsWith("IndicatorGreen.png"), indicator.source)
            compare(indicator.children[0].buttonToolTip, "Latest firmware version:  1.1")
            entry.latestFwVersion = ""
            entry.latestVersionKnown = false
            entry.progressText = "Could not check for updates"
            tryVerify(() => indicator.source.toString().endsWith("IndicatorUnknown.png"), 5000,
                      "the indicator beside the failure is " + indicator.source)
            compare(indicator.opacity, 1)
            compare(indicator.status, Image.Ready)
            compare(indicator.children[0].buttonToolTip, "The latest firmware version could not be fetched")
            compare(texts("progressText"), ["COULD NOT CHECK FOR UPDATES"])
        }

        // In the room the main window leaves a screen on the smaller screens the program
        // allows, the update button can be brought into view whole: it is, or the page
        // has a scroll bar that reaches it.
        function test_updateButtonCanBeReached_data() {
            return [
                { tag: "1280x720", width: 1268, height: 651, scale: 720 / 1080.01 },
                { tag: "1024x768", width: 1010, height: 700, scale: 768 / 1080.01 },
                { tag: "960x413 on a full-HD screen", width: 942, height: 310, scale: 1 },
            ]
        }
        function test_updateButtonCanBeReached(data) {
            root.width = data.width
            root.height = data.height
            root.uScale = data.scale
            // A board of five columns that tells its versions, as the simulator's does.
            const entry = HardwareUpdate.add(0)
            entry.updateState = 1
            entry.updateAvailable = true
            entry.componentVersions = { "Application": "0.9.1", "ZeltoOS": "1.4.2", "ZeltoWireless": "2.1.0",
                                        "Application ID": "5a17" }
            tryCount(named, "versionLabel", 4)
            tryCount(shown, "updateButton", 1)
            const button = shown("updateButton")[0]
            // The view that scrolls the boards.
            let view = button.parent
            while (view && view.contentY === undefined)
                view = view.parent
            verify(view, "no view scrolls the boards")
            waitForRendering(page)
            const bottom = function () { return button.mapToItem(view, 0, button.height).y }
            if (bottom() > view.height + 0.5) {
                const bar = view.ScrollBar.vertical
                verify(bar && bar.visible, "the button's bottom lies " + (bottom() - view.height)
                                           + " px below the page, with no scroll bar to reach it")
                bar.position = 1 - bar.size
                waitForRendering(page)
            }
            verify(bottom() <= view.height + 0.5, "the button's bottom lies " + (bottom() - view.height) + " px below the page")
            verify(button.mapToItem(view, 0, 0).y >= -0.5, "the button's top is above the page")
        }

        function test_buttonStartsTheUpdate() {
            const entry = HardwareUpdate.add(0)
            entry.updateState = 1
            entry.updateAvailable = true
            tryCount(shown, "updateButton", 1)
            mouseClick(shown("updateButton")[0])
            compare(entry.starts, 1)
        }

        // Every object under object, popups too, with this object name.
        function objectsNamed(name, object, found) {
            object = object || page
            found = found || []
            const inside = object.data !== undefined ? object.data : []
            for (let i = 0; i < inside.length; ++i) {
                if (inside[i].objectName === name)
                    found.push(inside[i])
                objectsNamed(name, inside[i], found)
            }
            return found
        }
        // Ctrl+L, the text and Return, as the user types a place.
        function typeLocation(text) {
            keyClick(Qt.Key_L, Qt.ControlModifier)
            for (const character of text)
                keyClick(character)
            keyClick(Qt.Key_Return)
        }

        // The custom firmware dialog flashes the typed file of the folder it shows, not
        // the file of that name in the folder the program was started in.
        function test_customFirmwareTypedNameIsTheFileShown_data() {
            return [{ tag: "a name", typed: "custom.fwb" }, { tag: "a file: URL", typed: "file:custom.fwb" },
                    { tag: "a file URL with escapes", typed: "file:cust%6Fm.fwb" }]
        }
        function test_customFirmwareTypedNameIsTheFileShown(data) {
            testFolders.remove("firmware")
            verify(testFolders.file("firmware/shown/custom.fwb", "shown firmware").toString() !== "")
            verify(testFolders.file("firmware/started/custom.fwb", "another").toString() !== "")
            verify(testFolders.enter("firmware/started"))
            HardwareUpdate.add(0)
            tryCount(shown, "boardColumn", 1)
            const dialog = objectsNamed("customFirmwareDialog")[0]
            verify(dialog, "the column has a custom firmware dialog")
            keyClick(Qt.Key_F9, Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier)
            tryCompare(dialog, "visible", true)
            // Its button shows the whole of its long label.
            const label = dialog.acceptButton.contentItem
            verify(label.width >= label.implicitWidth, "\"" + dialog.acceptButton.text + "\" is cut: "
                   + label.implicitWidth + " wide in " + label.width)
            typeLocation(testFolders.path("firmware/shown"))
            typeLocation(data.typed)
            tryCompare(ostFactory.selectedDevice, "flashed", testFolders.url("firmware/shown/custom.fwb"))
            tryCompare(dialog, "visible", false)
        }

        function test_versionLines() {
            const entry = HardwareUpdate.add(0)
            entry.componentVersions = { "Application": "0.9.1", "ZeltoOS": "1.3.0", "ZeltoWireless": "2.1.0",
                                        "Application ID": "5a17", "Bootloader": "7" }
            tryCount(named, "versionLabel", 5)
            const lines = {}
            const labels = named("versionLabel"), values = named("versionValue")
            for (let i = 0; i < labels.length; ++i)
                lines[labels[i].text] = values[i].text
            compare(lines, { "Application Version:": "0.9.1", "Board OS Version:": "1.3.0",
                             "ESP FW Version:": "2.1.0", "Application Name:": "blink", "Bootloader:": "7" })
            entry.componentVersions = { "Application ID": "ffff" }
            tryCount(named, "versionValue", 1)
            compare(named("versionValue")[0].text,
                    "Not Available: could not match installed app with locally available apps")
        }

        // A board that connects while the binaries folder is still read at start: its
        // application is named once the binaries are listed, not called unknown.
        function test_applicationNamedOnceTheBinariesAreListed() {
            binManager.listing = true
            const entry = HardwareUpdate.add(0)
            entry.componentVersions = { "Application ID": "5a17" }
            tryCount(named, "versionValue", 1)
            verify(named("versionValue")[0].text !== "blink")
            binManager.listing = false
            tryCompare(named("versionValue")[0], "text", "blink")
        }

        // The contrast of a colour against white, as the web's accessibility
        // guidelines measure it (4.5 or more for text to be read with ease).
        function contrastOnWhite(colour) {
            const channel = function (c) { return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4) }
            const luminance = 0.2126 * channel(colour.r) + 0.7152 * channel(colour.g) + 0.0722 * channel(colour.b)
            return 1.05 / (luminance + 0.05)
        }

        // The version lines are read, not glanced at: dark enough on the white card, and
        // no smaller than the window's other small texts.
        function test_versionLinesAreReadable() {
            const entry = HardwareUpdate.add(0)
            entry.componentVersions = { "Application": "0.9.1", "ZeltoOS": "1.3.0" }
            tryCount(named, "versionLabel", 2)
            for (const line of named("versionLabel").concat(named("versionValue"))) {
                verify(contrastOnWhite(line.color) >= 4.5,
                       line.text + ": contrast " + contrastOnWhite(line.color).toFixed(2) + " on white")
                verify(line.font.pixelSize >= 12, line.text + ": " + line.font.pixelSize + " px")
            }
        }

        function test_pageVisibility() {
            page.visible = false
            page.visible = true
            compare(HardwareUpdate.visibilityCalls, [true, false, true])
        }
    }
}
