import QtQuick
import QtQuick.Controls
import QtTest

// The main window with stand-ins for the board side: the home screen's tiles, the
// menu bar's device pill, Wi-Fi button and link dots, and the way back home.
TestCase {
    id: test
    name: "MainWindow"
    when: windowShown

    property var window: null
    property var stack: null
    property var menu: null

    Component {
        id: deviceComponent
        QtObject {
            property string serialNumber: "ZT-0042"
            property bool isInFallback: false
            property bool zeltoMscState: false
            property int deleted: 0
            property bool leaving: false
            property QtObject datalinkManager: QtObject {
                property int wifiLinkState: 0
                property int usbLinkState: 2
            }
            function deleteZelto() { deleted++; leaving = true }
        }
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/Qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(test)
        verify(window)
        tryVerify(function () { return window.applicationMenu !== null }, 30000)
        menu = window.applicationMenu
        stack = findChild(window.contentItem, "viewStack")
        verify(stack)
        tryVerify(function () { return stack.currentPage !== null }, 30000)
    }

    function cleanupTestCase() {
        // The window goes before the engine does.
        window.visible = false
        window.destroy()
        wait(100)
    }

    function init() {
        ostFactory.selectedDevice = null
        ostFactory.connectionAttempt = false
        goHome()
    }

    function goHome() {
        stack.moduleURI = ""
        stack.source = window.homeScreen
    }

    function home() {
        return stack.cachedPages[window.homeScreen]
    }

    function tile(name) {
        var grid = home().tiles
        for (var i = 0; i < grid.count; ++i) {
            var cell = grid.itemAtIndex(i)
            if (cell && cell.children[0].name === name)
                return cell.children[0]
        }
        return null
    }

    function test_windowAndScale() {
        compare(window.title, "Halvora Lab")
        compare(window.hRef, Math.min(window.screen.width, window.screen.height))
        fuzzyCompare(window.uScale, window.hRef / 1080.01, 1e-9)
        compare(stack.source, "qrc:/Qml/Forms/ModuleView.qml")
    }

    function test_tilesInOrder() {
        var model = home().modules
        var expected = [
            ["Global Settings", "qrc:/Qml/Settings/GlobalSettings.qml", "", false],
            ["Device Updates", "../../StagingTools/HardwareUpdate/GUI/HardwareUpdates.qml", "", false],
            ["Hardware Setup", "../../StagingTools/HardwareSettings/GUI/HwSettings.qml", "", false],
            ["Bin list", "../../StagingTools/BinaryHandling/GUI/BinList.qml", "", true],
            ["Data Grabber", "../../StagingTools//LogDownloader/GUI/DataGrabber.qml", "", true],
            ["Workspace", "../../Modules/Monitoring/GUI/WidgetWorkspace.qml", "", false],
            ["Robot discovery", "Ssh", "ostrel.RobotCommunication", false]
        ]
        compare(model.count, expected.length)
        for (var i = 0; i < expected.length; ++i) {
            var entry = model.get(i)
            compare(entry.name, expected[i][0])
            compare(entry.path, expected[i][1])
            compare(entry.module, expected[i][2])
            compare(entry.lockable, expected[i][3])
            compare(entry.available, true)
        }
    }

    function test_tileOpensItsScreenAndTheBannerLeadsBack() {
        var settings = tile("Global Settings")
        mouseClick(settings)
        compare(stack.source, "qrc:/Qml/Settings/GlobalSettings.qml")
        verify(!home().visible)
        verify(!menu.onHomeScreen)

        // The back banner leads home; the settings page stays for the next visit.
        var settingsPage = stack.currentPage
        goHome()
        verify(home().visible)
        mouseClick(tile("Global Settings"))
        compare(stack.currentPage, settingsPage)
    }

    // At the smallest width the window allows, off the home screen and with a board
    // selected, the bell keeps its full size inside the menu bar, and the pill its
    // Wi-Fi button.
    function test_bellStaysAtTheSmallestWidth() {
        ostFactory.selectedDevice = deviceComponent.createObject(test)
        mouseClick(tile("Global Settings"))
        verify(!menu.onHomeScreen)
        var width = window.width
        window.width = window.minimumWidth
        try {
            tryCompare(menu, "width", window.width - 2 * window.frameBorderWidth)
            waitForRendering(window.contentItem)
            var bell = menu.notificationsIndicator
            var place = bell.mapToItem(menu, 0, 0)
            compare(bell.width, menu.height, "the bell is squeezed")
            verify(place.x >= 0 && place.x + bell.width <= menu.width + 0.5,
                   "the bell lies at " + place.x + ".." + (place.x + bell.width) + " of " + menu.width)
            var wifi = menu.wifiButton.mapToItem(menu, 0, 0)
            verify(wifi.x + menu.wifiButton.width <= place.x, "the Wi-Fi button runs into the bell")
        } finally {
            window.width = width
        }
    }

    // The robot discovery tile makes its screen from the robot module by type name.
    function test_robotDiscoveryTileOpensItsScreen() {
        mouseClick(tile("Robot discovery"))
        compare(stack.moduleURI, "ostrel.RobotCommunication")
        compare(stack.source, "Ssh")
        var page = stack.currentPage
        verify(page)
        verify(page.networkDeviceManager)
        verify(findChild(page, "headerLoader"))
        verify(!home().visible)
        goHome()
        verify(home().visible)
    }

    // Screens that are not part of the program yet: the tile says so and the home
    // screen stays.
    function test_missingScreenIsSaidOnTheTile() {
        var model = home().modules
        model.append({ name: "Nowhere", path: "../../Nowhere/GUI/Missing.qml", module: "", icon: "",
                       lockable: false, available: true })
        try {
            tryVerify(function () { return tile("Nowhere") !== null })
            var missing = tile("Nowhere")
            ignoreWarning(/^could not initialize UI component: .*Missing.qml.*/)
            ignoreWarning("could not initialize UI component")
            mouseClick(missing)
            compare(stack.source, window.homeScreen)
            verify(home().visible)
            verify(missing.showingMissingScreen)
        } finally {
            model.remove(model.count - 1)
        }
    }

    function test_massStorageLocksTheStorageTiles() {
        var device = deviceComponent.createObject(test)
        ostFactory.selectedDevice = device
        var model = home().modules
        device.zeltoMscState = true
        var locked = []
        for (var i = 0; i < model.count; ++i) {
            if (!model.get(i).available)
                locked.push(model.get(i).name)
        }
        compare(locked, ["Bin list", "Data Grabber"])

        // A click on a locked tile does nothing; its info button explains the lock.
        var grabber = tile("Data Grabber")
        compare(grabber.nameLabel.color, Qt.color("#C8C9CB"))
        mouseClick(grabber)
        compare(stack.source, window.homeScreen)
        verify(!grabber.showingMissingScreen)
        mousePress(grabber.infoButton)
        mouseRelease(grabber.infoButton)
        verify(grabber.showingLockInfo)
        verify(!grabber.nameLabel.visible)
        compare(grabber.infoButton.state, "Cross")
        mousePress(grabber.infoButton)
        mouseRelease(grabber.infoButton)
        verify(!grabber.showingLockInfo)
        // Left alone, the explanation goes after five seconds.
        mousePress(grabber.infoButton)
        mouseRelease(grabber.infoButton)
        verify(grabber.showingLockInfo)
        tryVerify(function () { return !grabber.showingLockInfo }, 10000)

        device.zeltoMscState = false
        for (var j = 0; j < model.count; ++j)
            verify(model.get(j).available)
        ostFactory.selectedDevice = null
        device.destroy()
    }

    // No part of the pill's texts runs under the Wi-Fi button, whatever their length.
    function rightOf(item) {
        return item.mapToItem(menu.wifiButton.parent, item.width, 0).x
    }

    function test_pillKeepsItsTextsLeftOfTheButton() {
        verify(menu.noBoardLabel.visible)
        verify(rightOf(menu.noBoardLabel) <= menu.wifiButton.x + 0.5, "the empty pill's line runs under the button")
        var device = deviceComponent.createObject(test, { serialNumber: "ZT-2026-000000000417-LONG" })
        ostFactory.selectedDevice = device
        LogDownloader.selectedDevice = Qt.createQmlObject("import QtQml; QtObject { property real currentDownloadProgress: 0.5 }", test)
        try {
            verify(!menu.noBoardLabel.visible)
            compare(menu.statusLabel.text, "Downloading: 50%")
            waitForRendering(menu)
            verify(rightOf(menu.statusLabel) <= menu.wifiButton.x + 0.5, "the status runs under the button")
            verify(rightOf(menu.serialLabel) <= menu.wifiButton.x + 0.5, "the serial runs under the button")
            verify(menu.serialLabel.mapToItem(menu.wifiButton.parent, 0, 0).x >= 0)
        } finally {
            LogDownloader.selectedDevice = null
            ostFactory.selectedDevice = null
            device.destroy()
        }
        ostFactory.connectionAttemptAddress = "fe80::2a0:45ff:fe12:3401%eth0"
        ostFactory.connectionAttempt = true
        verify(!menu.noBoardLabel.visible)
        verify(rightOf(menu.attemptLabel) <= menu.wifiButton.x + 0.5, "the attempt runs under the button")
        ostFactory.connectionAttempt = false
    }

    function test_pillAndLinksFollowTheBoard() {
        verify(menu.statusLabel.text === "")
        compare(menu.wifiButton.text, "Add Wi-Fi Connection")
        verify(menu.wifiButton.enabled)

        var device = deviceComponent.createObject(test)
        ostFactory.selectedDevice = device
        compare(menu.statusLabel.text, "Connected")
        compare(menu.pillToolTip.buttonToolTip, "Device is connected")
        // Over USB only: no Wi-Fi connection can be added beside it.
        verify(!menu.wifiButton.enabled)
        compare(findChild(menu, "usbLinkDot").color, Qt.color("green"))
        compare(findChild(menu, "wifiLinkDot").color, Qt.color("red"))

        device.isInFallback = true
        compare(menu.statusLabel.text, "Fallback Mode")
        compare(menu.statusLabel.color, Qt.color("#E31F40"))

        LogDownloader.selectedDevice = Qt.createQmlObject("import QtQml; QtObject { property real currentDownloadProgress: 0.5 }", test)
        compare(menu.statusLabel.text, "Fallback Mode")
        compare(menu.pillToolTip.buttonToolTip, "Downloading log file from device")
        LogDownloader.selectedDevice = null

        device.isInFallback = false
        device.datalinkManager.usbLinkState = 0
        device.datalinkManager.wifiLinkState = 2
        compare(findChild(menu, "wifiLinkDot").color, Qt.color("green"))
        compare(menu.wifiButton.text, "Disconnect Wi-Fi")
        compare(menu.wifiButton.originalState, "red")
        verify(menu.wifiButton.enabled)
        compare(menu.wifiButtonLook.toolTip, "Disconnect this Zelto from Wi-Fi")
        mouseClick(menu.wifiButton)
        compare(device.deleted, 1)
        // The board is on its way out: the pill says so and the button rests.
        compare(menu.statusLabel.text, "Disconnecting")
        verify(!menu.wifiButton.enabled)
        ostFactory.selectedDevice = null
        device.destroy()
    }

    // Closing the window while a firmware update or an upload runs asks first, in the
    // program's dialog: keeping it leaves the window as it was, closing anyway closes
    // it. With nothing running the window closes at once.
    function test_closeAsksWhileWorkRuns() {
        closeGuard.work = ["Firmware update of ZT-0042: uploading, 37%", "Model upload to ZT-0042: 12%"]
        try {
            window.close()
            verify(window.visible, "the window closed while a firmware update ran, without asking")
            var question = window.closeQuestion
            tryCompare(question, "opened", true)
            verify(question.modal)
            verify(question.message.indexOf("Firmware update of ZT-0042: uploading, 37%") >= 0, question.message)
            verify(question.message.indexOf("Model upload to ZT-0042: 12%") >= 0, question.message)
            var keep = question.standardButton(Dialog.Cancel)
            compare(keep.text, "Keep running")
            mouseClick(keep)
            tryCompare(question, "visible", false)
            verify(window.visible)

            // The window manager's close button again, while the question is open: it
            // stays one question.
            window.close()
            tryCompare(question, "opened", true)
            window.close()
            verify(window.visible)
            var closeAnyway = question.standardButton(Dialog.Ok)
            compare(closeAnyway.text, "Close anyway")
            mouseClick(closeAnyway)
            tryCompare(window, "visible", false)

            // Once more with nothing running: no question.
            closeGuard.work = []
            window.showMaximized()
            tryCompare(window, "visible", true)
            window.close()
            compare(window.visible, false)
            verify(!question.visible)
        } finally {
            closeGuard.work = []
            window.showMaximized()
            tryCompare(window, "visible", true)
        }
    }

    // Disconnecting a board that work runs on asks first, as closing does: keeping the
    // connection leaves the board as it was, disconnecting anyway disconnects it. Work
    // of another board asks nothing.
    function test_disconnectAsksWhileWorkRuns() {
        var device = deviceComponent.createObject(test)
        device.datalinkManager.usbLinkState = 0
        device.datalinkManager.wifiLinkState = 2
        ostFactory.selectedDevice = device
        closeGuard.work = ["Model upload to Zelto Development board (ZT-0042): waiting for the board",
                           "Firmware update of Zelto Development board (ZT-0099): uploading, 5%"]
        try {
            compare(menu.wifiButton.text, "Disconnect Wi-Fi")
            mouseClick(menu.wifiButton)
            compare(device.deleted, 0, "the board was disconnected while an upload to it ran, without asking")
            var question = window.disconnectQuestion
            tryCompare(question, "opened", true)
            verify(question.modal)
            compare(question.message, "Disconnecting the board now abandons:\n\u2022 "
                    + "Model upload to Zelto Development board (ZT-0042): waiting for the board")
            var keep = question.standardButton(Dialog.Cancel)
            compare(keep.text, "Keep connected")
            mouseClick(keep)
            tryCompare(question, "visible", false)
            compare(device.deleted, 0)

            mouseClick(menu.wifiButton)
            tryCompare(question, "opened", true)
            var disconnect = question.standardButton(Dialog.Ok)
            compare(disconnect.text, "Disconnect")
            mouseClick(disconnect)
            tryCompare(question, "visible", false)
            compare(device.deleted, 1)

            // Only the other board's work runs: no question.
            device.leaving = false
            closeGuard.work = ["Firmware update of Zelto Development board (ZT-0099): uploading, 5%"]
            mouseClick(menu.wifiButton)
            compare(device.deleted, 2)
            verify(!question.visible)
        } finally {
            closeGuard.work = []
            ostFactory.selectedDevice = null
            device.destroy()
        }
    }

    function test_attemptCanBeAborted() {
        ostFactory.connectionAttemptAddress = "127.0.0.2"
        ostFactory.connectionAttempt = true
        compare(menu.wifiButton.text, "Abort attempt")
        verify(menu.attemptLabel.visible)
        compare(menu.attemptLabel.text, "Attempting connection: 127.0.0.2")
        // It blinks.
        var seen = menu.attemptLabel.opacity
        tryVerify(function () { return Math.abs(menu.attemptLabel.opacity - seen) > 0.2 }, 10000)
        var cancelled = ostFactory.cancelled
        mouseClick(menu.wifiButton)
        compare(ostFactory.cancelled, cancelled + 1)
        compare(menu.wifiButton.text, "Add Wi-Fi Connection")
        verify(!menu.attemptLabel.visible)
    }

    // The frame's colour shows all round the window and in the gap below the menu bar,
    // and the window's white where the home screen draws nothing of its own.
    function test_frameAroundTheContent() {
        waitForRendering(window.contentItem)
        const image = grabImage(window.contentItem)
        const root = window.contentItem
        const border = window.frameBorderWidth
        verify(border >= 2, "the frame is too narrow to be looked at here")
        const menuBottom = menu.mapToItem(root, 0, menu.height).y
        const contentTop = stack.mapToItem(root, 0, 0).y
        verify(contentTop - menuBottom >= 1, "no gap below the menu bar")
        const frameColour = "#cccbca"
        const places = [
            { what: "left", x: border / 2, y: root.height / 2 },
            { what: "right", x: root.width - border / 2, y: root.height / 2 },
            { what: "top", x: root.width / 2, y: border / 2 },
            { what: "bottom", x: root.width / 2, y: root.height - border / 2 },
            { what: "below the menu bar", x: root.width / 2, y: contentTop - 0.5 }
        ]
        for (const place of places)
            compare(String(image.pixel(Math.floor(place.x), Math.floor(place.y))), frameColour, place.what)
    }

    // Every layer of the window's own is drawn in every frame, and a processor that
    // rasterizes the window pays for each pixel of it even where something covers it:
    // under the screens the window draws only its frame and the menu bar's band, and
    // the screens' white is the colour it clears to.
    function test_noLayerUnderTheScreens() {
        const root = window.contentItem.parent
        const windowArea = root.width * root.height
        verify(windowArea > 0)
        compare(String(window.color), "#ffffff")
        const painted = []
        const visit = function (item) {
            if (!item || !item.visible || item === stack || item === Overlay.overlay)
                return
            const face = item.color !== undefined && item.radius !== undefined && item.border !== undefined
            if (face && item.color.a > 0 && item.width * item.height > windowArea / 2)
                painted.push(String(item) + " " + item.width + "x" + item.height)
            for (let i = 0; i < item.children.length; ++i)
                visit(item.children[i])
        }
        visit(root)
        compare(painted.join(", "), "", "layers under the screens over half the window")
    }

    // The popup opens below the bell and stays inside the menu bar's width, which is
    // inside the window.
    function test_notificationPopupStaysInTheWindow() {
        var frame = menu.notificationFrame
        frame.open()
        tryCompare(frame, "opened", true)
        try {
            var topLeft = frame.background.mapToItem(window.contentItem, 0, 0)
            var menuLeft = menu.mapToItem(window.contentItem, 0, 0).x
            verify(topLeft.x >= menuLeft, "the popup starts left of the menu bar")
            verify(topLeft.x + frame.width <= menuLeft + menu.width + 0.5, "the popup runs past the window's edge")
            verify(topLeft.y + frame.height <= window.height)
            var bell = menu.notificationsIndicator.mapToItem(window.contentItem, 0, 0)
            verify(topLeft.x <= bell.x, "the popup is not below the bell")
        } finally {
            frame.close()
            tryCompare(frame, "opened", false)
        }
    }

    // The window's own feedback line: shown on request, with its action, and gone
    // after the action or by itself.
    function test_feedbackLine() {
        var bar = window.feedbackBar
        verify(!bar.visible)
        var opened = 0
        window.showFeedback("Exported run.mat", "Open folder", function () { opened++ })
        tryCompare(bar, "opacity", 1)
        compare(findChild(bar, "feedbackText").text, "Exported run.mat")
        verify(findChild(bar, "feedbackText").font.pixelSize >= 11)
        verify(bar.actionButton.visible)
        compare(bar.actionButton.text, "Open folder")
        var inWindow = bar.mapToItem(window.contentItem, 0, 0)
        verify(inWindow.x >= 0 && inWindow.x + bar.width <= window.width)
        verify(inWindow.y + bar.height <= window.height)
        mouseClick(bar.actionButton)
        compare(opened, 1)
        tryCompare(bar, "visible", false)

        window.showFeedback("Settings applied.")
        tryCompare(bar, "visible", true)
        verify(!bar.actionButton.visible)
        bar.hideTimer.interval = 50
        bar.hideTimer.restart()
        tryCompare(bar, "visible", false)
    }

    // The tile the keys reach, its ring, and the screen it leads to.
    function tileRing(grid) {
        return grid.currentItem ? findChild(grid.currentItem, "tileFocusFrame") : null
    }

    function checkKeysWalkTheTiles(grid, when) {
        verify(grid.activeFocus, when + ": the tiles do not have the keyboard")
        grid.currentIndex = 0
        keyClick(Qt.Key_Right)
        compare(grid.currentIndex, 1, when + ": the right arrow did not move to the next tile")
        var ring = tileRing(grid)
        verify(ring && ring.visible, when + ": the current tile has no ring")
        for (var i = 0; i < grid.count; ++i) {
            var other = findChild(grid.itemAtIndex(i), "tileFocusFrame")
            compare(other.visible, i === 1, when + ": ring on tile " + i)
        }
        keyClick(Qt.Key_Left)
        compare(grid.currentIndex, 0, when + ": the left arrow did not move back")
    }

    // The home screen by the keyboard alone: from the first key after the start, after
    // every way back home and after a question was answered, the arrows walk the tiles
    // with a ring on the current one, and Return or Space opens it; Tab still leads home.
    function test_homeScreenByKeyboard() {
        var component = Qt.createComponent("qrc:/Qml/Main.qml")
        var fresh = component.createObject(test)
        var lowerBoard = null
        verify(fresh)
        try {
            tryVerify(function () { return fresh.applicationMenu !== null }, 30000)
            var freshStack = findChild(fresh.contentItem, "viewStack")
            tryVerify(function () { return freshStack.currentPage !== null }, 30000)
            fresh.requestActivate()
            tryVerify(function () { return fresh.active }, 5000)
            var grid = freshStack.currentPage.tiles
            checkKeysWalkTheTiles(grid, "after the start")

            keyClick(Qt.Key_Return)
            compare(freshStack.source, "qrc:/Qml/Settings/GlobalSettings.qml", "Return did not open the tile")
            keyClick(Qt.Key_Tab)
            compare(freshStack.source, fresh.homeScreen, "Tab did not lead home")
            checkKeysWalkTheTiles(grid, "after Tab home")

            keyClick(Qt.Key_Space)
            compare(freshStack.source, "qrc:/Qml/Settings/GlobalSettings.qml", "Space did not open the tile")
            var backTab = findChild(fresh.applicationMenu, "backTab")
            tryVerify(function () { return backTab.x > -11 * fresh.uScale }, 5000)
            mouseClick(backTab)
            compare(freshStack.source, fresh.homeScreen)
            checkKeysWalkTheTiles(grid, "after the back tab")

            // A question answered by the keyboard gives the keyboard back to the tiles.
            var question = fresh.closeQuestion
            question.ask(["Model upload to ZT-0042: 12%"])
            tryCompare(question, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(question, "visible", false)
            tryVerify(function () { return grid.activeFocus }, 5000, "the tiles did not get the keyboard back")
            checkKeysWalkTheTiles(grid, "after a question")
            keyClick(Qt.Key_Tab)
            compare(freshStack.source, fresh.homeScreen)
            verify(grid.activeFocus, "Tab at home took the keyboard from the tiles")

            // The Wi-Fi button's question, answered by the keyboard: the click on the
            // button leaves the keyboard to the tiles, not to the menu bar.
            var device = deviceComponent.createObject(test)
            device.datalinkManager.usbLinkState = 0
            device.datalinkManager.wifiLinkState = 2
            ostFactory.selectedDevice = device
            closeGuard.work = ["Model upload to Zelto Development board (ZT-0042): waiting for the board"]
            try {
                var wifiButton = fresh.applicationMenu.wifiButton
                compare(wifiButton.text, "Disconnect Wi-Fi")
                mouseClick(wifiButton)
                tryCompare(fresh.disconnectQuestion, "opened", true)
                keyClick(Qt.Key_Escape)
                tryCompare(fresh.disconnectQuestion, "visible", false)
                compare(device.deleted, 0)
                tryVerify(function () { return grid.activeFocus }, 5000,
                          "after the Wi-Fi button's question the keyboard is not on the tiles")
                checkKeysWalkTheTiles(grid, "after the Wi-Fi button's question")
            } finally {
                closeGuard.work = []
                ostFactory.selectedDevice = null
                device.destroy()
            }

            // A question over another: as the upper one closes, the lower one's button
            // holds the keyboard and shows it. The lower one asks about a board, as it
            // always does: a board question without its board closes itself within a
            // quarter of a second, which a slow machine's test outlasts (the pause
            // below is such a machine).
            var lower = fresh.disconnectQuestion
            lowerBoard = deviceComponent.createObject(test)
            lower.board = lowerBoard
            lower.open()
            tryCompare(lower, "opened", true)
            var keep = lower.standardButton(Dialog.Cancel)
            verify(keep.activeFocus && keep.visualFocus)
            question.ask(["Model upload to ZT-0042: 12%"])
            tryCompare(question, "opened", true)
            wait(600)
            keyClick(Qt.Key_Escape)
            tryCompare(question, "visible", false)
            verify(lower.opened, "the lower question closed while its board stayed")
            tryVerify(function () { return keep.activeFocus }, 5000, "the lower question lost the keyboard")
            tryVerify(function () { return keep.visualFocus }, 5000, "the lower question's button does not show the keyboard")
            keyClick(Qt.Key_Escape)
            tryCompare(lower, "visible", false)
            tryVerify(function () { return grid.activeFocus }, 5000, "the tiles did not get the keyboard back")
        } finally {
            if (lowerBoard)
                lowerBoard.destroy()
            fresh.closeQuestion.close()
            fresh.disconnectQuestion.close()
            fresh.releaseFocus()
            fresh.visible = false
            fresh.destroy()
            window.requestActivate()
            wait(50)
        }
    }

    function test_noWatermarkInTheReleaseMode() {
        var watermarks = 0
        for (var i = 0; i < window.contentItem.children.length; ++i) {
            var child = window.contentItem.children[i]
            if (child.text === "Manufacturing Mode" || child.text === "Develop Mode") {
                ++watermarks
                verify(!child.visible)
            }
        }
        compare(watermarks, 2)
    }
}
