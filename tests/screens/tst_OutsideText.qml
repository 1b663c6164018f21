import QtQuick
import QtQuick.Controls
import QtTest
import com.ostrel 1.0

// Text from a board, a link, a file or a notification is drawn as text wherever the
// main window shows it: every text item of the window, its popups and each screen a
// tile opens is looked at with outside text that holds markup and format characters
// (beyond U+FFFF too) and control characters in the top bar's serial number, a
// notification card, the close question and the feedback line. Tool tips are looked at
// too, attached ones as well.
TestCase {
    id: test
    name: "OutsideText"
    when: windowShown

    // Outside text as a board or a link may send it: markup, format characters and a
    // terminal's escape.
    readonly property string hostile: "<i>S</i>X\u202E21\u001b[2J" + String.fromCodePoint(0xE0001)
    readonly property string hostileShown: "<i>S</i>X\\u202e21\\x1b[2J\\U000e0001"

    property var window: null
    property var stack: null
    property var menu: null

    Component {
        id: deviceComponent
        QtObject {
            property string serialNumber: test.hostile
            property bool isInFallback: false
            property bool zeltoMscState: false
            property bool leaving: false
            property QtObject datalinkManager: QtObject {
                property int wifiLinkState: 2
                property int usbLinkState: 0
            }
            function deleteZelto() {}
        }
    }

    function initTestCase() {
        const component = Qt.createComponent("qrc:/Qml/Main.qml")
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
        ostFactory.selectedDevice = null
        closeGuard.work = []
        Notifications.clearNotifications()
        window.releaseFocus()
        window.visible = false
        window.destroy()
        wait(100)
    }

    function home() {
        return stack.cachedPages[window.homeScreen]
    }

    function tile(name) {
        const grid = home().tiles
        for (let i = 0; i < grid.count; ++i) {
            const cell = grid.itemAtIndex(i)
            if (cell && cell.children[0].name === name)
                return cell.children[0]
        }
        return null
    }

    // The texts of the items under root that hold what is looked for.
    function textsHolding(root, part) {
        const found = []
        const pending = [root]
        while (pending.length > 0) {
            const item = pending.pop()
            if (typeof item.text === "string" && item.text.indexOf(part) >= 0)
                found.push(item.text)
            for (let i = 0; i < item.children.length; ++i)
                pending.push(item.children[i])
        }
        return found
    }

    // The window's root item: the application window's content and its overlay, where
    // the popups and dialogs open.
    function auditWindow(where) {
        const faults = textAudit.faults(window.contentItem.parent, "<i>")
        compare(faults, [], where + ": " + faults.join("; "))
        verify(textAudit.lastCount() > 10, where + ": the window's text items were looked at")
    }

    // The window with a board and an open notification, then each screen its tiles
    // open, and the close question.
    function test_everyTextItemDrawsOutsideTextAsText() {
        ostFactory.selectedDevice = deviceComponent.createObject(test)
        notificationPoster.post(Halvora.Warning, AbstractNotification.Device, test.hostile,
                                test.hostile + "<img src=\"file:///nothing.png\">", test.hostile, new Date(), false)
        window.showFeedback(test.hostile)
        menu.notificationFrame.open()
        tryCompare(menu.notificationFrame, "opened", true)
        tryVerify(function () { return menu.notificationFrame.list.count > 0 && menu.notificationFrame.list.itemAtIndex(0) })
        waitForRendering(window.contentItem)

        auditWindow("the home screen")
        verify(textsHolding(menu, test.hostileShown + " - ").length === 1,
               "the top bar shows the serial number as it is: " + textsHolding(menu, "X"))
        menu.notificationFrame.close()
        tryCompare(menu.notificationFrame, "opened", false)

        for (const name of ["Global Settings", "Device Updates", "Hardware Setup", "Bin list", "Robot discovery"]) {
            stack.moduleURI = ""
            stack.source = window.homeScreen
            tryVerify(function () { return stack.currentPage === home() }, 5000, "the home screen did not come back")
            const opening = tile(name)
            verify(opening, "no tile " + name)
            // Opened as its click does, without aiming at it: the page left may still cover
            // the home screen for a moment, and what is walked here is the screen opened.
            tryVerify(function () { return opening.available }, 5000, name + " stays locked")
            opening.launchModule()
            tryVerify(function () { return stack.currentPage !== home() }, 5000, name + " did not open")
            waitForRendering(stack.currentPage)
            auditWindow(name)
        }
        stack.moduleURI = ""
        stack.source = window.homeScreen

        closeGuard.work = ["Model upload to " + test.hostile + ": 12%"]
        try {
            window.close()
            const question = window.closeQuestion
            tryCompare(question, "opened", true)
            auditWindow("the close question")
            verify(textsHolding(question.contentItem, "Model upload to " + test.hostileShown + ": 12%").length === 1,
                   "the close question names the work as it is")
            mouseClick(question.standardButton(Dialog.Cancel))
            tryCompare(question, "visible", false)
        } finally {
            closeGuard.work = []
        }
    }
}
