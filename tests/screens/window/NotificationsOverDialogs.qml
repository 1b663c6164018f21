import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/Qml/Forms"
import "qrc:/StagingTools/LogDownloader/GUI"

// The main window on a 1920x1080 screen, in the largest, a middle and the smallest
// window the program allows, with each kind of dialog open when notifications come:
// the notification panel stands above the dialog, its face covers what lies under it,
// its first card is whole, the dialog keeps the keyboard and its title strip and
// buttons stay in sight; Escape closes the panel first, and the dialog still answers.
TestCase {
    id: test
    name: "NotificationsOverDialogs"
    when: windowShown

    property var window: null
    property var menu: null
    property var frame: null

    Component {
        id: fileDialogComponent
        OpenFileDialog {
            title: "Import"
            acceptLabel: "Import"
            nameFilters: ["App Binary (*.hapbf)"]
        }
    }
    Component {
        id: exportDialogComponent
        ExportFolderDialog {}
    }
    // As the robot screen's connect dialog: Qt's own dialog with standard buttons.
    Component {
        id: plainDialogComponent
        Dialog {
            parent: Overlay.overlay
            anchors.centerIn: Overlay.overlay
            modal: true
            title: "Connect SSH"
            standardButtons: Dialog.Ok | Dialog.Cancel
            contentItem: Item {
                implicitWidth: field.width
                implicitHeight: field.height
                TextField { id: field; width: 400; placeholderText: "Username" }
            }
        }
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/Qml/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(test)
        verify(window)
        tryVerify(function () { return window.applicationMenu !== null }, 30000)
        menu = window.applicationMenu
        frame = menu.notificationFrame
        compare(window.hRef, 1080, "the test needs a 1920x1080 screen")
    }

    function cleanupTestCase() {
        Notifications.clearNotifications()
        window.releaseFocus()
        window.visible = false
        window.destroy()
        wait(100)
    }

    function cleanup() {
        frame.close()
        tryCompare(frame, "visible", false)
        window.closeQuestion.close()
        tryCompare(window.closeQuestion, "visible", false)
        Notifications.clearNotifications()
        closeGuard.work = []
    }

    // Each kind of dialog, opened as its screen opens it; the button that keeps
    // things as they are.
    function dialogKinds() {
        return [
            { kind: "question", open: function () {
                closeGuard.work = ["Model upload to Zelto Development board (ZT-0042): 12%"]
                window.closeQuestion.ask(closeGuard.work)
                return window.closeQuestion
            }, safe: function (dialog) { return dialog.safeButton() } },
            { kind: "file dialog", open: function () {
                var dialog = createTemporaryObject(fileDialogComponent, window.contentItem)
                dialog.open()
                return dialog
            }, safe: function (dialog) { return dialog.safeButton() } },
            { kind: "export dialog", open: function () {
                var dialog = createTemporaryObject(exportDialogComponent, window.contentItem)
                dialog.open()
                return dialog
            }, safe: function (dialog) { return dialog.safeButton() } },
            { kind: "connect dialog", open: function () {
                var dialog = createTemporaryObject(plainDialogComponent, window.contentItem)
                dialog.open()
                return dialog
            }, safe: function (dialog) { return dialog.standardButton(Dialog.Cancel) } }
        ]
    }

    function sizes() {
        return [
            { tag: "1920x1080", width: 1920, height: 1080 },
            { tag: "1280x720", width: 1280, height: 720 },
            { tag: "smallest", width: -1, height: -1 }
        ]
    }

    function casesOfEverySize() {
        var cases = []
        for (var size of sizes())
            for (var kind of dialogKinds())
                cases.push({ tag: kind.kind + " at " + size.tag, width: size.width, height: size.height,
                             open: kind.open, safe: kind.safe })
        return cases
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

    function overlaps(a, b) {
        return a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 && a.y < b.y + b.height - 0.5
               && b.y < a.y + a.height - 0.5
    }

    function within(item, ancestor) {
        for (var at = item; at; at = at.parent)
            if (at === ancestor)
                return true
        return false
    }

    function openDialog(data) {
        resize(data)
        // The pointer rests away from the dialog and the panel, as a reading user's does.
        mouseMove(window.contentItem, 2, window.height - 2)
        var dialog = data.open()
        verify(dialog)
        tryCompare(dialog, "opened", true)
        waitForRendering(window.contentItem)
        return dialog
    }

    // The panel's face: the popup less the strip above its frame, where only its two
    // round buttons stand, and its rounded corners; a pixel of margin all round.
    function faceOf() {
        var popup = inWindow(frame.background)
        var top = popup.y + 20 * window.uScale
        return { rect: Qt.rect(popup.x + 1, top + 1, popup.width - 2, popup.y + popup.height - top - 2),
                 radius: 24 * popup.width / 540 }
    }

    function onFace(face, x, y) {
        var r = face.rect
        if (x < r.x || y < r.y || x > r.x + r.width || y > r.y + r.height)
            return false
        var cx = Math.min(Math.max(x, r.x + face.radius), r.x + r.width - face.radius)
        var cy = Math.min(Math.max(y, r.y + face.radius), r.y + r.height - face.radius)
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= (face.radius - 1) * (face.radius - 1)
    }

    // Pixels of the face that differ between two pictures of the window.
    function differences(a, b, face) {
        var found = []
        for (var y = Math.ceil(face.rect.y); y < face.rect.y + face.rect.height; y += 3) {
            for (var x = Math.ceil(face.rect.x); x < face.rect.x + face.rect.width; x += 3) {
                if (!onFace(face, x, y))
                    continue
                var p = a.pixel(x, y)
                var q = b.pixel(x, y)
                if (Math.abs(p.r - q.r) > 2 / 255 || Math.abs(p.g - q.g) > 2 / 255 || Math.abs(p.b - q.b) > 2 / 255)
                    found.push(x + "," + y + ": " + p + " against " + q)
            }
        }
        return found
    }

    // Where the smallest window leaves the panel no room for a whole card beside the
    // dialog's title and buttons: it keeps clear of the buttons and its cards scroll.
    readonly property var crowded: ["question at smallest", "connect dialog at smallest", "smallest"]

    // What a user must be able to do with the panel open over the dialog.
    function checkPanelOverDialog(dialog, safe, what) {
        var roomy = crowded.indexOf(what) < 0
        var panel = inWindow(frame.background)
        var whole = Qt.rect(0, 0, window.width, window.height)
        verify(panel.x >= -0.5 && panel.y >= -0.5 && panel.x + panel.width <= whole.width + 0.5
               && panel.y + panel.height <= whole.height + 0.5, what + ": the panel leaves the window")
        // The dialog keeps the keyboard.
        verify(within(window.activeFocusItem, dialog.contentItem.parent),
               what + ": the keyboard went to " + window.activeFocusItem)
        // What it asks (its title) and the buttons that answer it stay in sight.
        var title = dialog.header
        var sights = []
        if (roomy)
            sights.push({ what: "the title", rect: Qt.rect(inWindow(title).x + (title.width - title.contentWidth) / 2,
                                                           inWindow(title).y + title.topPadding,
                                                           title.contentWidth, title.contentHeight) })
        var close = findChild(title, "closeButton")
        if (close && roomy)
            sights.push({ what: "the close button", rect: inWindow(close) })
        for (var i = 0; i < dialog.footer.count; ++i)
            sights.push({ what: dialog.footer.itemAt(i).text, rect: inWindow(dialog.footer.itemAt(i)) })
        for (var sight of sights)
            verify(!overlaps(sight.rect, panel), what + ": the panel covers " + sight.what + " at "
                   + JSON.stringify(sight.rect) + ", the panel at " + JSON.stringify(panel))
        // The first card is whole in the panel; where the window is crowded, its title
        // and time at least.
        var card = null
        tryVerify(function () { card = frame.list.itemAtIndex(0); return card !== null })
        var list = inWindow(frame.list)
        var shown = inWindow(card)
        var bottom = roomy ? shown.y + shown.height : inWindow(findChild(card, "title")).y + 2 * card.height / 5
        verify(shown.y >= list.y - 0.5 && bottom <= list.y + list.height + 0.5,
               what + ": the first card is cut: " + JSON.stringify(shown) + " in " + JSON.stringify(list))
    }

    function test_newMessageOverADialog_data() {
        return casesOfEverySize()
    }

    // A notice that needs an answer opens the panel while the dialog is open.
    function test_newMessageOverADialog(data) {
        var dialog = openDialog(data)
        var safe = data.safe(dialog)
        verify(safe, "the dialog has no button that keeps things as they are")
        notificationPoster.post(3, 1, "Model not uploaded", "The board is busy with a firmware update.", "Binary list",
                                new Date(), true)
        tryCompare(frame, "opened", true)
        waitForRendering(window.contentItem)

        // Its face covers the dialog and the dimming below it: taken with and without
        // the dialog drawn, it shows the same.
        wait(300) // the cards' animations to their end
        var over = grabImage(window.contentItem)
        dialog.opacity = 0
        waitForRendering(window.contentItem)
        var without = grabImage(window.contentItem)
        dialog.opacity = 1
        var differing = differences(over, without, faceOf())
        compare(differing.length, 0, "the dialog shows through the panel: " + differing.slice(0, 4).join("; "))

        checkPanelOverDialog(dialog, safe, data.tag)

        // Escape closes the panel first; the dialog stays. The next notice opens it
        // again just the same, and the dialog still answers a click.
        for (var round = 0; round < 2; ++round) {
            keyClick(Qt.Key_Escape)
            tryCompare(frame, "opened", false)
            verify(dialog.opened, "Escape closed the dialog under the panel")
            if (round === 1)
                break
            notificationPoster.post(3, 1, "Model not uploaded again", "The board is still busy.", "Binary list",
                                    new Date(), true)
            tryCompare(frame, "opened", true)
            waitForRendering(window.contentItem)
            checkPanelOverDialog(dialog, safe, data.tag)
        }
        waitForRendering(window.contentItem)
        mouseClick(safe)
        tryCompare(dialog, "visible", false)
    }

    function test_dialogOpensUnderThePanel_data() {
        return sizes()
    }

    // The panel opened from the bell, then a dialog asked (closing the window while
    // work runs): the dialog takes the keyboard and the panel gives way to its buttons.
    function test_dialogOpensUnderThePanel(data) {
        resize(data)
        notificationPoster.post(3, 1, "Binary not listed", "caf\\xff-build.hapbf is not listed.", "Binary list",
                                new Date(), false)
        mouseClick(menu.notificationsIndicator)
        tryCompare(frame, "opened", true)
        closeGuard.work = ["Model upload to Zelto Development board (ZT-0042): 12%"]
        window.close()
        var question = window.closeQuestion
        tryCompare(question, "opened", true)
        waitForRendering(window.contentItem)
        verify(frame.opened, "the question closed the panel")
        checkPanelOverDialog(question, question.standardButton(Dialog.Cancel), data.tag)
        keyClick(Qt.Key_Escape)
        tryCompare(frame, "opened", false)
        keyClick(Qt.Key_Space)
        tryCompare(question, "visible", false)
        verify(window.visible, "the window closed")
    }
}
