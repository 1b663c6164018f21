import QtQuick
import QtTest
import com.ostrel 1.0
import ostrel.Branding
import "qrc:/NotificationHandling/GUI"

// The bell, the popup and the cards against the program's own notification list.
TestCase {
    id: test
    name: "Notifications"
    width: 900
    height: 900
    visible: true
    when: windowShown

    property real hRef: 900
    readonly property real uScale: hRef / 1080.01

    // What the popup blurs behind itself: the page around the view stack.
    Item {
        anchors.fill: parent
        Rectangle {
            id: viewStack
            anchors.fill: parent
            color: "lightsteelblue"
        }
    }

    NotificationsIndicator {
        id: bell
        width: 60
        height: 60
        onPressed: frame.opened ? frame.close() : frame.open()
    }

    NotificationFrame {
        id: frame
        x: 200
    }

    readonly property var levels: [Halvora.None, Halvora.CriticalError, Halvora.Error, Halvora.Warning, Halvora.Info]

    function init() {
        test.hRef = 900
        Notifications.clearNotifications()
        frame.close()
        tryCompare(frame, "visible", false)
        tryCompare(Notifications, "notificationCount", 0)
        tryCompare(bell, "count", 0)
    }

    function post(title, level, modal) {
        return notificationPoster.post(level === undefined ? Halvora.Warning : level, AbstractNotification.HalvoraLab,
                                       title, "message of " + title, "Binary list", new Date(), !!modal)
    }

    function cards() {
        var list = frame.list
        var found = []
        for (var i = 0; i < list.count; ++i) {
            var card = list.itemAtIndex(i)
            if (card)
                found.push(card)
        }
        return found
    }

    function card(title) {
        var all = cards()
        for (var i = 0; i < all.length; ++i) {
            if (all[i].notification && all[i].notification.title === title)
                return all[i]
        }
        return null
    }

    function openPopup() {
        mouseClick(bell)
        tryCompare(frame, "opened", true)
    }

    function test_emptyList() {
        compare(bell.picture.source, Qt.resolvedUrl("qrc:/Images/GUI/Notifications/Notification_zero.png"))
        verify(!bell.countLabel.visible)
        openPopup()
        compare(frame.list.count, 0)
        // The empty popup says so.
        const empty = findChild(frame.contentItem, "noNotifications")
        verify(empty.visible)
        compare(empty.text, "No notifications")
        mouseClick(bell)
        tryCompare(frame, "opened", false)
    }

    function test_addClearOneClearAll() {
        post("first")
        post("second")
        post("third")
        compare(Notifications.notificationCount, 3)
        // The bell follows on the next turn of the event loop, with all three at once.
        tryCompare(bell.countLabel, "text", "3")
        compare(bell.picture.source, Qt.resolvedUrl("qrc:/Images/GUI/Notifications/Notification_nonzero.png"))
        verify(bell.countLabel.visible)
        openPopup()
        tryCompare(frame.list, "count", 3)
        compare(cards().map(function (c) { return c.notification.title }), ["first", "second", "third"])
        verify(!findChild(frame.contentItem, "noNotifications").visible)

        // A click on the popup's parent (here the whole window) is its parent's own, as
        // the bell's is in the menu bar: it leaves the popup open.
        mouseClick(test, 10, test.height - 10)
        verify(frame.opened)

        mouseClick(card("second").clearArea)
        tryCompare(Notifications, "notificationCount", 2)
        tryCompare(frame.list, "count", 2)
        tryVerify(function () { return card("second") === null })
        tryCompare(bell.countLabel, "text", "2")

        mouseClick(findChild(frame.contentItem, "clearAllNotifications"))
        tryCompare(Notifications, "notificationCount", 0)
        tryCompare(frame.list, "count", 0)
        verify(findChild(frame.contentItem, "noNotifications").visible)
        tryCompare(bell.countLabel, "visible", false)
        compare(bell.picture.source, Qt.resolvedUrl("qrc:/Images/GUI/Notifications/Notification_zero.png"))

        mouseClick(findChild(frame.contentItem, "closeNotifications"))
        tryCompare(frame, "opened", false)
    }

    // A double click on a card's CLEAR clears that card alone: the cards below move
    // up under the resting pointer, and the second click leaves the next one.
    function test_doubleClickClearsOneCard() {
        post("first")
        post("second")
        post("third")
        tryCompare(Notifications, "notificationCount", 3)
        openPopup()
        tryCompare(frame.list, "count", 3)
        tryVerify(function () { return card("first") !== null })
        var clear = card("first").clearArea
        hurriedHand.firstClick(clear, clear.width / 2, clear.height / 2)
        tryCompare(Notifications, "notificationCount", 2)
        tryCompare(frame.list, "count", 2)
        // The next card has moved up under the pointer.
        tryVerify(function () { return card("second") && card("second").clearArea.mapToItem(test, 0, 0).y <= clear.mapToItem(test, 0, 0).y + 1 })
        waitForRendering(frame.list)
        hurriedHand.secondClick()
        waitForRendering(frame.list)
        compare(Notifications.notificationCount, 2)
        tryVerify(function () { return card("second") !== null && card("third") !== null }, 5000,
                  "a card below the cleared one went too")
    }

    function test_modalNotificationOpensThePopup() {
        post("ordinary")
        wait(50)
        verify(!frame.opened)
        post("needs an answer", Halvora.Warning, true)
        tryCompare(frame, "opened", true)
        // Every rebuild of the cards while it is listed opens the popup again.
        frame.close()
        tryCompare(frame, "opened", false)
        post("another")
        tryCompare(frame, "opened", true)
    }

    // An error, and a critical error even more, gets the error look; news (Info) its
    // own blue look with a plain title, so that a success does not read as a warning;
    // the rest the warning look.
    function test_levelStrip_data() {
        return [
            { tag: "None", level: Halvora.None, color: "#F2EADF", icon: "app_warning.png", title: "#E31F40" },
            { tag: "CriticalError", level: Halvora.CriticalError, color: "#F1DEE2", icon: "app_error.png", title: "#E31F40" },
            { tag: "Error", level: Halvora.Error, color: "#F1DEE2", icon: "app_error.png", title: "#E31F40" },
            { tag: "Warning", level: Halvora.Warning, color: "#F2EADF", icon: "app_warning.png", title: "#E31F40" },
            { tag: "Info", level: Halvora.Info, color: "#E1ECF9", icon: "app_info.png", title: "#222A32" }
        ]
    }

    function test_levelStrip(data) {
        post(data.tag, data.level)
        openPopup()
        tryCompare(frame.list, "count", 1)
        var strip = card(data.tag).levelStrip
        compare(strip.color, Qt.color(data.color))
        var icon = strip.children[0]
        verify(icon.source.toString().endsWith(data.icon))
        compare(icon.status, Image.Ready)
        compare(findChild(card(data.tag), "title").color, Qt.color(data.title))
    }

    function test_timeAndOrigin() {
        // The runner's time zone is UTC+05:30.
        notificationPoster.post(Halvora.Warning, AbstractNotification.HalvoraLab, "late", "m", "Log downloader",
                                new Date(Date.UTC(2026, 0, 1, 23, 5, 9)), false)
        notificationPoster.post(Halvora.Warning, AbstractNotification.Device, "board", "m", "ZT-0042",
                                new Date(Date.UTC(2026, 0, 1, 7, 0, 1)), false)
        openPopup()
        tryCompare(frame.list, "count", 2)
        compare(card("late").timeText, "04:35:09")
        compare(card("late").originText, "Halvora Lab | Log downloader")
        compare(card("board").timeText, "12:30:01")
        compare(card("board").originText, "Zelto | S/N:ZT-0042")
    }

    function test_expandFollowsTheNotification() {
        post("long")
        openPopup()
        tryCompare(frame.list, "count", 1)
        var c = card("long")
        compare(c.state, "collapsed")
        var collapsedHeight = c.height
        mouseClick(c.expandArea)
        verify(c.notification.expanded)
        compare(c.state, "expanded")
        tryVerify(function () { return c.height > collapsedHeight })
        mouseClick(c.expandArea)
        verify(!c.notification.expanded)
        compare(c.state, "collapsed")
    }

    // The contrast of two colours as the web's accessibility guidelines measure it:
    // 4.5 or more for text to be read with ease, 3 for a control's shape to be seen.
    function contrast(a, b) {
        const channel = function (c) { return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4) }
        const luminance = function (c) {
            return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
        }
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }

    // MORE is the only way to the causes a notice carries: it reads as a button that
    // works, collapsed and expanded, under the pointer or not.
    function test_expandButtonIsReadable_data() {
        return [
            { tag: "MORE", expanded: false, hovered: false },
            { tag: "MORE under the pointer", expanded: false, hovered: true },
            { tag: "LESS", expanded: true, hovered: false },
            { tag: "LESS under the pointer", expanded: true, hovered: true }
        ]
    }
    function test_expandButtonIsReadable(data) {
        post("with causes")
        openPopup()
        tryCompare(frame.list, "count", 1)
        const c = card("with causes")
        if (data.expanded) {
            mouseClick(c.expandArea)
            compare(c.state, "expanded")
        }
        const button = c.expandButton
        const label = findChild(button, "expandLabel")
        compare(label.text, data.expanded ? "LESS" : "MORE")
        const area = c.expandArea.parent
        if (data.hovered) {
            mouseMove(c.expandArea)
            tryVerify(function () { return !Qt.colorEqual(button.color, OstrelColors.buttonColor) }, 2000,
                      "the button does not answer the pointer")
            wait(200) // the colour's change to its end
        } else {
            mouseMove(test, 10, test.height - 10)
            tryVerify(function () { return Qt.colorEqual(button.color, OstrelColors.buttonColor) })
        }
        const text = contrast(label.color, button.color)
        verify(text >= 4.5, label.text + ": contrast " + text.toFixed(2) + " of " + label.color + " on " + button.color)
        const shape = contrast(button.color, area.color)
        verify(shape >= 3, "the button's contrast " + shape.toFixed(2) + " on " + area.color)
    }

    // An expanded card is as tall as its message needs: no empty row below it.
    function test_expandedCardFitsItsMessage() {
        notificationPoster.post(Halvora.Error, AbstractNotification.HalvoraLab, "with causes",
                                "Could not load firmware: ZeltoOS_1.3.0.bin does not match its published checksum. "
                                + "The file was removed; the next update downloads it again.", "Device updater",
                                new Date(), false)
        openPopup()
        tryCompare(frame.list, "count", 1)
        const c = card("with causes")
        mouseClick(c.expandArea)
        const message = findChild(c, "message")
        tryVerify(function () { return message.lineCount > 1 && !message.truncated })
        wait(400) // the card grows over 150 ms
        const gap = c.height - message.mapToItem(c, 0, message.height).y
        verify(gap >= 0 && gap < c.rowHeight / 2,
               "the message ends " + gap.toFixed(1) + " above the card's bottom, a row is " + c.rowHeight.toFixed(1))
    }

    // A card made or taken up anew (scrolled out of the list and back) shows its
    // notification as the user left it: the causes being read stay open.
    function test_expandedCardStaysExpandedWhenMadeAnew() {
        post("the list's current one") // a card the list always keeps
        post("being read")
        for (var i = 0; i < 40; ++i)
            post("other " + i)
        openPopup()
        tryCompare(frame.list, "count", 42)
        frame.list.positionViewAtBeginning()
        tryVerify(function () { return card("being read") !== null })
        const first = card("being read")
        mouseClick(first.expandArea)
        compare(first.state, "expanded")
        frame.list.positionViewAtEnd()
        tryVerify(function () { return card("being read") === null }, 5000, "the card is still made")
        frame.list.positionViewAtBeginning()
        tryVerify(function () { return card("being read") !== null })
        compare(card("being read").state, "expanded")
        compare(findChild(card("being read").expandButton, "expandLabel").text, "LESS")
    }

    // A repeated message takes its new time's place at the end of the list, and the
    // cards the user is reading stay where they were.
    function test_repeatedMessageMovesToItsNewTime() {
        const start = new Date(2026, 2, 29, 7, 21, 33)
        const at = function (seconds) { return new Date(start.getTime() + seconds * 1000) }
        notificationPoster.postMessage("repeated", at(0))
        for (var i = 0; i < 30; ++i)
            notificationPoster.postMessage("other " + i, at(1 + i))
        openPopup()
        tryCompare(frame.list, "count", 31)
        frame.list.positionViewAtIndex(15, ListView.Beginning)
        tryVerify(function () { return card("other 14") !== null })
        const reading = card("other 14")
        const before = reading.mapToItem(frame.list, 0, 0).y

        notificationPoster.postMessage("repeated", at(100))
        tryVerify(function () { return Notifications.model.at(0).title === "other 0" }, 5000,
                  "the repeated message still stands first")
        compare(frame.list.count, 31)
        compare(Notifications.model.at(30).title, "repeated")
        verify(card("other 14") !== null)
        const after = card("other 14").mapToItem(frame.list, 0, 0).y
        verify(Math.abs(after - before) < 2, "the card being read moved from " + before + " to " + after)
    }

    function test_progressBarOnlyWhileEnabled() {
        var notification = notificationPoster.postProgress("progress", false, 0.4)
        openPopup()
        tryCompare(frame.list, "count", 1)
        var bar = card("progress").progressBar
        verify(!bar.visible)
        notificationPoster.setProgressEnabled(notification, true)
        tryCompare(bar, "visible", true)
        fuzzyCompare(bar.value, 0.4, 1e-6)
        verify(!card("progress").promptButton.parent.visible)
    }

    function test_buttonPressesOnlyWhileEnabled() {
        var notification = notificationPoster.postButton("prompt", "Upload", false)
        openPopup()
        tryCompare(frame.list, "count", 1)
        var button = card("prompt").promptButton
        verify(button.parent.visible)
        compare(button.text, "Upload")
        verify(!button.enabled)
        mouseClick(button)
        compare(notificationPoster.buttonPresses(), 0)
        notificationPoster.setButtonEnabled(notification, true)
        tryCompare(button, "enabled", true)
        mouseClick(button)
        compare(notificationPoster.buttonPresses(), 1)
    }

    // A card that carries a button shows it whole, also while collapsed, with its whole
    // label also in the smallest window.
    function test_promptButtonShowsWholeInACollapsedCard_data() {
        return [
            { tag: "full window", hRef: 900 },
            { tag: "smallest window", hRef: 412 }
        ]
    }
    function test_promptButtonShowsWholeInACollapsedCard(data) {
        test.hRef = data.hRef
        notificationPoster.postButton("prompt", "Stop app", true)
        openPopup()
        tryCompare(frame.list, "count", 1)
        var c = card("prompt")
        compare(c.state, "collapsed")
        var label = findChild(c.promptButton, "label")
        verify(!label.truncated, "the label reads " + label.text + " in " + label.width + " of " + label.implicitWidth)
        tryVerify(function () {
            var button = c.promptButton
            var top = button.mapToItem(c, 0, 0)
            return top.y >= 0 && top.y + button.height <= c.height
        }, 2000, "the button is cut by its card")
        // Expanding keeps it whole as well.
        mouseClick(c.expandArea)
        tryVerify(function () {
            var button = c.promptButton
            return button.mapToItem(c, 0, 0).y + button.height <= c.height
        })
    }

    function blurSource() {
        return findChild(frame.backdrop, "blurSource")
    }

    // The blur shows the page right behind the popup, wherever the popup stands.
    function test_blurTakesThePageBehindThePopup() {
        frame.x = 150
        frame.y = 40
        openPopup()
        var source = blurSource()
        verify(source)
        compare(source.sourceItem, viewStack.parent)
        function takesWhatIsBehind() {
            var behind = source.mapToItem(viewStack.parent, 0, 0)
            return Math.abs(source.sourceRect.x - behind.x) < 1 && Math.abs(source.sourceRect.y - behind.y) < 1
                   && Math.abs(source.sourceRect.width - source.width) < 1
                   && Math.abs(source.sourceRect.height - source.height) < 1
        }
        tryVerify(takesWhatIsBehind, 10000, "the blur shows another part of the page")
        verify(source.sourceRect.x > 100)
        frame.x = 260
        tryVerify(takesWhatIsBehind, 10000, "the blur stays where the popup was")
        frame.x = 200
        frame.y = 0
    }

    // Opening and closing the popup where it stands makes nothing anew for its blur:
    // the same source of the same rectangle, in the window all along, and a blur of a
    // fixed radius, so that its textures are made once and reused.
    function test_blurIsReusedByEveryOpening() {
        openPopup()
        var source = blurSource()
        verify(source)
        var blur = findChild(source.parent, "blur")
        verify(blur)
        tryVerify(function () { return source.sourceRect.width > 0 })
        var rect = source.sourceRect
        var radius = blur.radius
        var holder = source.parent
        for (var round = 0; round < 3; ++round) {
            mouseClick(findChild(frame.contentItem, "closeNotifications"))
            tryCompare(frame, "visible", false)
            compare(source.sourceRect, rect, "the blur's rectangle changed on closing")
            var holderOf = source
            while (holderOf && holderOf !== test)
                holderOf = holderOf.parent
            verify(holderOf === test, "the blur left the window on closing")
            openPopup()
            compare(blurSource(), source, "the blur was made anew")
            compare(source.parent, holder)
            compare(source.sourceRect, rect, "the blur's rectangle changed on opening")
            compare(blur.radius, radius, "the blur's radius changes on opening")
        }
    }
}
