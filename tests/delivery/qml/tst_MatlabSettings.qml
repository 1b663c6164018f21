import QtQuick
import QtTest

// The toolchain panel as the global settings show it, against real panels: one of a
// computer with two MATLAB releases, one of them in two folders, and one of a computer
// without MATLAB. The panel is as tall as in a full HD window.
Item {
    id: root
    width: 900
    height: 900

    Component {
        id: host
        // The panel finds the main window's scale and the panel object by name.
        Item {
            property real uScale: 1
            property var toolchainInstall
            property alias panel: loader.item
            anchors.fill: parent
            Loader {
                id: loader
                anchors.fill: parent
                source: screensFolder + "MatlabSettings.qml"
            }
        }
    }

    // The panel as the global settings give it in the smallest main window (960x412
    // at scale 1): 200 pixels high.
    Component {
        id: shortHost
        Item {
            property real uScale: 1
            property var toolchainInstall
            property alias panel: shortLoader.item
            width: 900
            height: 200
            Loader {
                id: shortLoader
                anchors.fill: parent
                source: screensFolder + "MatlabSettings.qml"
            }
        }
    }

    TestCase {
        name: "MatlabSettings"
        when: windowShown

        function show(panelObject) {
            const made = createTemporaryObject(host, root, { toolchainInstall: panelObject })
            verify(made !== null)
            tryVerify(() => made.panel !== null)
            return made.panel
        }

        function findAll(item, test, found) {
            if (test(item))
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                findAll(item.children[i], test, found)
            return found
        }
        function texts(item) {
            return findAll(item, (i) => i.text !== undefined && i.visible && i.font !== undefined, [])
                .map((i) => i.text)
        }
        function byName(item, name) {
            return findAll(item, (i) => i.objectName === name, [])
        }
        function shown(item) {
            for (let i = item; i; i = i.parent) {
                if (!i.visible)
                    return false
            }
            return true
        }

        function test_withoutMatlab() {
            const panel = show(panelWithoutMatlab)
            const list = byName(panel, "matlabList")[0]
            tryCompare(list.item, "count", 0)
            const note = byName(panel, "noMatlab")[0]
            verify(note.visible)
            const shownTexts = texts(note)
            verify(shownTexts.includes("No Matlab installation was found on this system"))
            verify(shownTexts.includes("No toolchain installation was found on this system"))
            verify(shownTexts.includes("Please install Matlab before installing the toolchain"))
            verify(texts(panel).includes("Matlab Toolchain"))
        }

        function test_rows() {
            const panel = show(panelWithMatlab)
            const list = byName(panel, "matlabList")[0].item
            compare(list.count, 3)
            verify(!byName(panel, "noMatlab")[0].visible)
            tryVerify(() => byName(list, "installButton").length === 3)

            const installs = byName(list, "installButton")
            const removes = byName(list, "uninstallButton")
            const rowTexts = texts(list)
            verify(rowTexts.includes("R2023a"))
            verify(rowTexts.includes("R2023b"))
            verify(rowTexts.includes("1.2.0"))
            // R2023a has no toolchain in either folder, R2023b has one.
            compare(installs[0].text, "Install")
            verify(!shown(removes[0]))
            compare(installs[1].text, "Install")
            compare(installs[2].text, "ReInstall")
            verify(shown(removes[2]))
            // The two R2023a rows name their folders.
            const folders = byName(list, "folderRow").map((row) => row.value)
            compare(folders.length, 3)
            verify(folders[0].endsWith("/R2023a"), folders[0])
            verify(folders[1].endsWith("/R2018-old/R2023a"), folders[1])
            // No message where nothing was asked for.
            verify(!byName(list, "messageRow")[0].visible)
        }

        // In a panel with room, the last row shows its message without scrolling.
        function test_lastRowShowsItsMessage() {
            const panel = show(panelWithMatlab)
            const list = byName(panel, "matlabList")[0].item
            tryVerify(() => byName(list, "messageRow").length === 3)
            panelWithMatlab.installToolchainUriReceived("9.15", "Done", 50, 0, false)
            const message = byName(list, "messageRow")[2]
            tryVerify(() => message.visible)
            compare(list.contentY, list.originY)
            const place = message.mapToItem(list, 0, 0)
            verify(place.y + message.height <= list.height,
                   "the message lies at " + place.y + ", its bottom below the list's " + list.height)
        }

        // In the smallest window the list still shows a whole row, and scrolled to its
        // end it shows the last row's message whole, also one that came after.
        function test_shortPanelShowsWholeRows() {
            const made = createTemporaryObject(shortHost, root, { toolchainInstall: panelWithMatlab })
            tryVerify(() => made.panel !== null)
            const list = byName(made.panel, "matlabList")[0].item
            tryVerify(() => byName(list, "messageRow").length >= 1)
            const firstRow = list.itemAtIndex(0)
            verify(list.height >= firstRow.height,
                   "the list is " + list.height + " high, a row " + firstRow.height)

            list.positionViewAtEnd()
            panelWithMatlab.installToolchainUriReceived("9.15", "Done, and a message long enough to take two lines "
                                                        + "of the row at the least", 50, 0, false)
            tryVerify(() => list.itemAtIndex(list.count - 1) !== null)
            const message = byName(list.itemAtIndex(list.count - 1), "messageRow")[0]
            tryVerify(() => message.visible)
            const whole = () => {
                const place = message.mapToItem(list, 0, 0)
                return place.y >= 0 && place.y + message.height <= list.height + 0.5
            }
            tryVerify(whole, 2000, "the message lies from " + message.mapToItem(list, 0, 0).y + ", "
                      + message.height + " high, in a list " + list.height + " high")
        }

        function test_reportShowsWhatHappened_data() {
            return [
                { tag: "failed", flags: 1, text: "Installing the toolchain failed in MATLAB: Done", error: true },
                { tag: "a note", flags: 2, text: "Done", error: false },
                { tag: "done", flags: 0, text: "Done", error: false },
            ]
        }
        // MATLAB's report on the row: a failure says so, in red; a note is no failure.
        function test_reportShowsWhatHappened(data) {
            const panel = show(panelWithMatlab)
            const list = byName(panel, "matlabList")[0].item
            tryVerify(() => byName(list, "messageRow").length === 3)
            // R2023b, on the way: the other tests expect no message on R2023a, and its
            // toolchain as it was.
            panelWithMatlab.installToolchainUriReceived("9.15", "Done", 50, data.flags, false)
            const message = byName(list, "messageRow")[2]
            tryVerify(() => message.visible)
            const shownText = findAll(message, (i) => i.text === data.text && i.visible, [])
            compare(shownText.length, 1, "the row shows " + texts(message))
            compare(Qt.colorEqual(shownText[0].color, "#D0021B"), data.error)
        }

        // A click starts the request; its message shows in the row. While the panel
        // is hidden, the running request stands in the notification list.
        function test_installFromTheButton() {
            const panel = show(panelWithMatlab)
            const list = byName(panel, "matlabList")[0].item
            tryVerify(() => byName(list, "installButton").length === 3)
            const button = byName(list, "installButton")[2]
            mouseClick(button)
            const message = byName(list, "messageRow")[2]
            tryVerify(() => message.visible)
            verify(texts(message).includes("Starting MATLAB."))
            verify(!byName(list, "messageRow")[0].visible)

            compare(Notifications.notificationCount, 0)
            panel.visible = false
            tryCompare(Notifications, "notificationCount", 1)
            compare(Notifications.notificationList[0].title, "Installing toolchain in MATLAB R2023b")
            compare(Notifications.notificationList[0].message, "Starting MATLAB.")
            panel.visible = true
            tryCompare(Notifications, "notificationCount", 0)

            panelWithMatlab.installToolchainUriReceived("9.15", "Done", 100, 0, false)
            tryVerify(() => texts(message).includes("Done"))
        }
    }
}
