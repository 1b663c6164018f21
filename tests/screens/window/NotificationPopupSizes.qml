import QtQuick
import QtQuick.Controls
import QtTest

// The main window on a 1920x1080 screen, in windows of the sizes the program allows:
// the notifications popup fits below the menu bar, scrolls its cards and closes in
// every way a user tries, and the bell stays whole beside the back button.
TestCase {
    id: test
    name: "NotificationPopupSizes"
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
            property bool leaving: false
            property QtObject datalinkManager: QtObject {
                property int wifiLinkState: 2
                property int usbLinkState: 2
            }
            function deleteZelto() {}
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
        tryVerify(function () { return stack.currentPage !== null }, 30000)
        compare(window.hRef, 1080, "the test needs a 1920x1080 screen")
        ostFactory.selectedDevice = deviceComponent.createObject(test)
        // More cards than the smallest popup shows at once.
        for (var i = 0; i < 12; ++i)
            notificationPoster.post(3, 0, "warning " + i, "message " + i, "Binary list", new Date(), false)
        tryCompare(Notifications, "notificationCount", 12)
    }

    function cleanupTestCase() {
        Notifications.clearNotifications()
        ostFactory.selectedDevice = null
        window.releaseFocus()
        window.visible = false
        window.destroy()
        wait(100)
    }

    function cleanup() {
        menu.notificationFrame.close()
        tryCompare(menu.notificationFrame, "visible", false)
    }

    // A screen with the back button, in a window of that size.
    function showScreen(width, height) {
        stack.moduleURI = ""
        stack.source = "qrc:/Qml/Settings/GlobalSettings.qml"
        tryVerify(function () { return !menu.onHomeScreen })
        window.width = width
        window.height = height
        tryCompare(menu, "width", window.width - 2 * window.frameBorderWidth)
        waitForRendering(window.contentItem)
        // The back tab has slid in.
        tryVerify(function () { return findChild(menu, "backTab").x > -11 * window.uScale })
    }

    function inWindow(item) {
        var place = item.mapToItem(window.contentItem, 0, 0)
        return Qt.rect(place.x, place.y, item.width, item.height)
    }

    function inside(rect, outer, what) {
        verify(rect.x >= outer.x - 0.5 && rect.y >= outer.y - 0.5 && rect.x + rect.width <= outer.x + outer.width + 0.5
               && rect.y + rect.height <= outer.y + outer.height + 0.5,
               what + " lies at " + rect.x + "," + rect.y + " " + rect.width + "x" + rect.height + ", outside "
               + outer.x + "," + outer.y + " " + outer.width + "x" + outer.height)
    }

    function openByBell() {
        var frame = menu.notificationFrame
        mouseClick(menu.notificationsIndicator)
        tryCompare(frame, "opened", true)
        waitForRendering(window.contentItem)
    }

    function test_sizes_data() {
        return [
            {tag: "1920x1080", width: 1920, height: 1080},
            {tag: "1280x720", width: 1280, height: 720},
            {tag: "1024x768", width: 1024, height: 768},
            {tag: "smallest", width: -1, height: -1}
        ]
    }

    function test_sizes(data) {
        showScreen(data.width > 0 ? data.width : window.minimumWidth,
                   data.height > 0 ? data.height : window.minimumHeight)
        var whole = Qt.rect(0, 0, window.width, window.height)
        var bell = menu.notificationsIndicator
        inside(inWindow(bell), inWindow(menu), "the bell")
        compare(bell.width, menu.height, "the bell is squeezed")

        var frame = menu.notificationFrame
        openByBell()
        var popup = inWindow(frame.background)
        inside(popup, whole, "the popup")
        var menuBottom = inWindow(menu).y + menu.height
        verify(popup.y >= menuBottom - 0.5, "the popup covers the menu bar: its top at " + popup.y)
        inside(inWindow(findChild(frame.contentItem, "closeNotifications")), whole, "the close button")
        inside(inWindow(findChild(frame.contentItem, "clearAllNotifications")), whole, "CLEAR ALL")

        // The cards scroll within the popup.
        var list = frame.list
        inside(inWindow(list), popup, "the list")
        if (list.contentHeight > list.height + 1) {
            list.positionViewAtEnd()
            tryVerify(function () { return list.contentY > 0 }, 5000, "the list does not scroll")
            list.positionViewAtBeginning()
        }

        // Each way of closing it: the close button, Escape, the bell, a click outside.
        mouseClick(findChild(frame.contentItem, "closeNotifications"))
        tryCompare(frame, "opened", false)

        openByBell()
        keyClick(Qt.Key_Escape)
        tryCompare(frame, "opened", false)

        openByBell()
        mouseClick(bell)
        tryCompare(frame, "opened", false)
        tryCompare(frame, "visible", false)
        wait(50)
        verify(!frame.opened, "the bell's click opened the popup again")

        openByBell()
        var page = stack.currentPage
        // The lower left of the page, away from the popup.
        mouseClick(window.contentItem, 20, window.height - 20)
        tryCompare(frame, "opened", false)
        compare(stack.currentPage, page)
    }
}
