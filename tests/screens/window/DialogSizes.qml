import QtQuick
import QtQuick.Controls
import QtTest

// The main window on a 1920x1080 screen, in the largest and the smallest window the
// program allows: the Wi-Fi address dialog takes the keyboard and fits, and the close
// and disconnect questions open with the keyboard on the button that keeps things as
// they are, fit, and are answered by a key or a click.
TestCase {
    id: test
    name: "DialogSizes"
    when: windowShown

    property var window: null
    property var menu: null

    Component {
        id: boardComponent
        QtObject {
            property string serialNumber: "ZT-0042"
            property bool isInFallback: false
            property bool zeltoMscState: false
            property bool leaving: false
            property int deleted: 0
            property QtObject datalinkManager: QtObject {
                property int wifiLinkState: 2
                property int usbLinkState: 2
            }
            function deleteZelto() { deleted++ }
        }
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/Qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(test)
        verify(window)
        tryVerify(function () { return window.applicationMenu !== null }, 30000)
        menu = window.applicationMenu
        compare(window.hRef, 1080, "the test needs a 1920x1080 screen")
    }

    function cleanupTestCase() {
        ostFactory.selectedDevice = null
        window.releaseFocus()
        window.visible = false
        window.destroy()
        wait(100)
    }

    function init() {
        closeGuard.work = ["Model upload to Zelto Development board (ZT-0042): 12%"]
    }

    function cleanup() {
        closeGuard.work = []
        ostFactory.selectedDevice = null
    }

    function sizes_data() {
        return [
            {tag: "1920x1080", width: 1920, height: 1080},
            {tag: "smallest", width: -1, height: -1}
        ]
    }

    function resize(data) {
        window.width = data.width > 0 ? data.width : window.minimumWidth
        window.height = data.height > 0 ? data.height : window.minimumHeight
        tryCompare(menu, "width", window.width - 2 * window.frameBorderWidth)
        waitForRendering(window.contentItem)
    }

    function inWindow(item) {
        var place = item.mapToItem(window.contentItem, 0, 0)
        return Qt.rect(place.x, place.y, item.width, item.height)
    }

    function inside(item, what) {
        var rect = inWindow(item)
        verify(rect.x >= -0.5 && rect.y >= -0.5 && rect.x + rect.width <= window.width + 0.5
               && rect.y + rect.height <= window.height + 0.5,
               what + " lies at " + rect.x + "," + rect.y + " " + rect.width + "x" + rect.height + ", outside the "
               + window.width + "x" + window.height + " window")
    }

    // The button's label is drawn whole within the button.
    function wholeLabel(button) {
        var label = button.contentItem
        verify(label.implicitWidth <= label.width + 0.5, "\"" + button.text + "\" is cut: " + label.implicitWidth
               + " wide in " + label.width)
    }

    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function test_addressDialog_data() {
        return sizes_data()
    }

    // The field takes typing at once, Return connects, Escape closes; the dialog,
    // its title, close button, field and buttons lie within the window.
    function test_addressDialog(data) {
        resize(data)
        ostFactory.addresses = []
        mouseClick(menu.wifiButton)
        var dialog = menu.discoveryDialog
        verify(dialog, "the Wi-Fi button made no dialog")
        tryCompare(dialog, "opened", true)
        waitForRendering(window.contentItem)
        inside(dialog.background, "the dialog")
        for (var name of ["closeButton", "addressField", "directButton", "cancelButton", "continueButton"])
            inside(findChild(dialog.contentItem, name), name)

        var field = findChild(dialog.contentItem, "addressField")
        verify(field.activeFocus, "the address field does not have the keyboard")
        typeText("10.1.2.3")
        compare(field.text, "10.1.2.3")
        keyClick(Qt.Key_Return)
        tryCompare(dialog, "visible", false)
        compare(ostFactory.addresses, ["10.1.2.3"])

        mouseClick(menu.wifiButton)
        tryCompare(dialog, "opened", true)
        verify(field.activeFocus, "the address field lost the keyboard on the second opening")
        typeText("10.9")
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        compare(ostFactory.addresses, ["10.1.2.3"])
    }

    function test_questions_data() {
        return sizes_data()
    }

    // Each question opens with the keyboard on its safe button, which shows it; Space
    // there keeps the program and the board; both fit and are answered by a click.
    function test_questions(data) {
        resize(data)
        var board = boardComponent.createObject(test)
        ostFactory.selectedDevice = board
        var questions = [
            { dialog: window.closeQuestion, ask: function () { window.close() }, safe: "Keep running" },
            { dialog: window.disconnectQuestion, ask: function () { mouseClick(menu.wifiButton) },
              safe: "Keep connected" }
        ]
        for (var question of questions) {
            var dialog = question.dialog
            for (var round = 0; round < 2; ++round) {
                question.ask()
                tryVerify(function () { return dialog.opened }, 5000, question.safe + ": not asked in round " + round)
                waitForRendering(window.contentItem)
                var safe = dialog.standardButton(Dialog.Cancel)
                compare(safe.text, question.safe)
                verify(safe.activeFocus, dialog.title + ": the keyboard is not on " + question.safe)
                verify(findChild(safe, "focusFrame").visible, dialog.title + ": the focus does not show")
                inside(dialog.background, dialog.title)
                inside(dialog.header, dialog.title + "'s title")
                inside(safe, question.safe)
                inside(dialog.standardButton(Dialog.Ok), dialog.standardButton(Dialog.Ok).text)
                wholeLabel(safe)
                wholeLabel(dialog.standardButton(Dialog.Ok))
                if (round === 0)
                    keyClick(Qt.Key_Space)
                else
                    mouseClick(safe)
                tryCompare(dialog, "visible", false)
            }
        }
        verify(window.visible, "the window closed")
        compare(board.deleted, 0, "the board was disconnected")
    }
}
