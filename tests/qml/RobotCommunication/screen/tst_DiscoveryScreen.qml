import QtQuick
import QtQuick.Controls as C
import QtTest
import ostrel.RobotCommunication

// The robot discovery screen over a manager whose robots the test reports, with ssh
// and the terminal replaced by stand-ins that record the console's command line.
Item {
    id: root

    width: 1500
    height: 700

    Component {
        id: screenComponent

        Ssh {
            anchors.fill: parent
        }
    }

    TestCase {
        id: testCase

        name: "DiscoveryScreen"
        when: windowShown

        property var screen: null
        property var manager: null

        function init() {
            robotFeed.setSshInstalled(true)
            robotFeed.forgetSsh()
            manager = robotFeed.newManager()
            screen = createTemporaryObject(screenComponent, root, { networkDeviceManager: manager })
            verify(screen)
        }

        function cleanup() {
            if (screen && screen.connectDialog.opened)
                screen.connectDialog.close()
        }

        function rows() {
            return screen.table.listView
        }

        function row(index) {
            rows().currentIndex = index
            return rows().itemAtIndex(index)
        }

        // A row's cells are made after the row, between frames, and laid out after that.
        function cell(rowItem, name) {
            tryVerify(function () {
                var found = findChild(rowItem, name)
                return found !== null && found.width > 0
            }, 5000, "no cell " + name)
            return findChild(rowItem, name)
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function openDialogFor(index) {
            mouseClick(cell(row(index), "sshButton"))
            tryCompare(screen.connectDialog, "opened", true)
        }

        function accept() {
            mouseClick(screen.connectDialog.standardButton(C.Dialog.Ok))
            tryCompare(screen.connectDialog, "visible", false)
        }

        function test_cells_data() {
            return [
                { tag: "IPv4 only", reports: [["v4", "10.0.0.5"]], v4: "10.0.0.5", v6: "" },
                { tag: "IPv6 only", reports: [["v6", "fe80::5%eth0"]], v4: "", v6: "fe80::5%eth0" },
                { tag: "both, in one row", reports: [["v4", "10.0.0.5"], ["v6", "fe80::5%eth0"]],
                  v4: "10.0.0.5", v6: "fe80::5%eth0" },
            ]
        }

        function test_cells(data) {
            for (var i = 0; i < data.reports.length; ++i)
                robotFeed.found(manager, data.reports[i][0], "mower-1", "42", "zx", data.reports[i][1])
            tryCompare(rows(), "count", 1)
            var robot = row(0)
            tryCompare(cell(robot, "ipv6Cell"), "text", data.v6)
            compare(cell(robot, "ipv4Cell").text, data.v4)
            // The column headed "Hostname" shows the service name.
            compare(cell(robot, "hostnameCell").text, "mower-1")
            compare(cell(robot, "serialCell").text, "42")
            compare(cell(robot, "typeCell").text, "zx")
            verify(cell(robot, "hostnameCell").readOnly)
        }

        // A robot's names may hold format characters that would turn the row's text
        // around: the cells show them escaped, as the log does.
        function test_namesShownAsTheyAre() {
            robotFeed.found(manager, "v4", "rover \u202Egnp.exe", "4\u20662\u2069", "z\u200Ex", "10.0.0.5")
            tryCompare(rows(), "count", 1)
            var robot = row(0)
            tryCompare(cell(robot, "hostnameCell"), "text", "rover \\u202egnp.exe")
            compare(cell(robot, "serialCell").text, "4\\u20662\\u2069")
            compare(cell(robot, "typeCell").text, "z\\u200ex")
        }

        // A robot's name that starts with a right-to-left word reads as it was written,
        // left to right in the row: its right-to-left word first, its Latin part after.
        function test_rightToLeftNameReadsAsWritten_data() {
            return [
                { tag: "Hebrew", word: "\u05e8\u05d5\u05d1\u05d5\u05d8" },
                { tag: "Persian with a non-joiner", word: "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645" },
            ]
        }
        function test_rightToLeftNameReadsAsWritten(data) {
            robotFeed.found(manager, "v4", data.word + "_rover-2.local", "7", "zx", "10.0.0.5")
            tryCompare(rows(), "count", 1)
            const name = cell(row(0), "hostnameCell")
            tryVerify(function () { return name.text.indexOf("rover") >= 0 })
            const at = function (text) { return name.positionToRectangle(name.text.indexOf(text)).x }
            const letter = data.word.charAt(1)
            verify(at(letter) < at("over") && at("over") < at("ocal"), "the name is laid out turned around: " + name.text)
        }

        // A robot's announced names with control characters and markup: the cells and
        // their tool tips show them as text, escaped as the log shows them, and nothing
        // they name is fetched, before or while a tool tip shows.
        function test_announcedMarkupIsText() {
            const image = "<img src=\"" + requests.url("robot.png") + "\">"
            robotFeed.found(manager, "v4", "rover\u0000\u0007" + image, "<b>42</b>\n&amp;" + image,
                            "<i>zx</i>\u001b[2J" + image, "10.0.0.5")
            tryCompare(rows(), "count", 1)
            const robot = row(0)
            const serial = cell(robot, "serialCell")
            cell(robot, "typeCell")
            compare(serial.text, "<b>42</b>\\n&amp;" + image)
            compare(cell(robot, "hostnameCell").text, "rover\\x00\\x07" + image)
            mouseMove(serial, serial.width / 2, serial.height / 2)
            const tip = findChild(robot, "serialToolTip")
            tryCompare(tip, "opened", true)
            compare(tip.contentItem.text, serial.text)
            waitForRendering(screen)

            for (const markup of ["<b>", "<i>", "<img"]) {
                const faults = textAudit.faults(root.Window.window.contentItem, markup)
                compare(faults, [], faults.join("; "))
            }
            verify(textAudit.lastCount() > 5)
            compare(requestsBeforeSentinel(), [])
        }

        // The paths asked of the recorder before a request the test makes as an image in
        // rich text would: once that one came, one made earlier came before it.
        function requestsBeforeSentinel() {
            const sentinel = "/sentinel.png"
            createTemporaryQmlObject("import QtQuick; Text { textFormat: Text.RichText; text: '<img src=\""
                                     + requests.url(sentinel.substring(1)) + "\">' }", root)
            tryVerify(function () { return requests.paths.indexOf(sentinel) >= 0 && requests.pending === 0 },
                      30000, "the test's own request did not come")
            return requests.paths.filter(function (path) { return path !== sentinel })
        }

        // While no robot has answered the screen says it is looking, and what to check;
        // the line goes with the first robot and comes back with the last one gone.
        function test_emptyStateWhileSearching() {
            var empty = findChild(screen, "emptyState")
            verify(empty)
            verify(empty.visible)
            verify(empty.text.indexOf("Looking for robots") === 0, empty.text)
            robotFeed.found(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            tryCompare(empty, "visible", false)
            robotFeed.lost(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            tryCompare(empty, "visible", true)
        }

        // While discovery's full list turns robots away the screen says so below the list,
        // which stays whole above it; the line goes once the list has room again.
        function test_leftOutRobotsAreSaid() {
            var note = findChild(screen, "leftOutNote")
            verify(note)
            robotFeed.found(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            tryCompare(rows(), "count", 1)
            verify(!note.visible)
            robotFeed.leavingOut(manager, true)
            tryCompare(note, "visible", true)
            compare(note.text, "The list is full: robots that answer beyond the ones listed are left out until a "
                    + "listed robot leaves the network.")
            verify(screen.table.y + screen.table.height <= note.y, "the note covers the list")
            robotFeed.leavingOut(manager, false)
            tryCompare(note, "visible", false)
        }

        // A robot that gains an address keeps its row; one that loses both leaves.
        function test_rowsFollowTheRobots() {
            verify(findChild(screen.table, "headerLoader").item)
            compare(rows().count, 0)
            robotFeed.found(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            robotFeed.found(manager, "v4", "mower-2", "43", "zx", "10.0.0.6")
            tryCompare(rows(), "count", 2)
            var first = row(0)
            robotFeed.found(manager, "v6", "mower-1", "42", "zx", "fe80::5%eth0")
            tryCompare(cell(first, "ipv6Cell"), "text", "fe80::5%eth0")
            compare(row(0), first)

            robotFeed.lost(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            robotFeed.lost(manager, "v6", "mower-1", "42", "zx", "fe80::5%eth0")
            tryCompare(rows(), "count", 1)
            compare(cell(row(0), "hostnameCell").text, "mower-2")
        }

        function test_connectStartsSsh_data() {
            return [
                { tag: "user name", user: "operator", expected: ["operator@10.0.0.5", "-p22"] },
                { tag: "empty user name", user: "", expected: ["10.0.0.5", "-p22"] },
            ]
        }

        function test_connectStartsSsh(data) {
            robotFeed.found(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            tryCompare(rows(), "count", 1)
            openDialogFor(0)
            compare(screen.connectDialog.title, "Connect SSH")
            compare(screen.connectDialog.standardButton(C.Dialog.Ok).text, "Connect")
            var field = screen.connectDialog.usernameField
            field.text = ""
            mouseClick(field)
            typeText(data.user)
            compare(field.text, data.user)
            accept()
            tryVerify(function () { return robotFeed.sshArguments().length > 0 }, 10000)
            compare(robotFeed.sshArguments(), data.expected)
        }

        function test_cancelStartsNothing() {
            robotFeed.found(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            tryCompare(rows(), "count", 1)
            openDialogFor(0)
            mouseClick(screen.connectDialog.standardButton(C.Dialog.Cancel))
            tryCompare(screen.connectDialog, "visible", false)
            wait(500)
            compare(robotFeed.sshArguments(), [])
        }

        function message() {
            return findChild(screen.connectDialog.contentItem, "connectMessage")
        }

        // Connect is pressed and the dialog stays open, saying why nothing started.
        function connectRefused(reason) {
            const dialog = screen.connectDialog
            mouseClick(dialog.standardButton(C.Dialog.Ok))
            tryCompare(message(), "text", reason)
            tryCompare(dialog, "opened", true)
            verify(message().visible)
            wait(500)
            verify(dialog.opened)
            compare(robotFeed.sshArguments(), [])
        }

        // The robot leaves while the dialog is open: Connect starts nothing and says so.
        function test_robotGoneWhileDialogOpen() {
            robotFeed.found(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            tryCompare(rows(), "count", 1)
            openDialogFor(0)
            verify(screen.connectDialog.device)
            verify(!message().visible)
            robotFeed.lost(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            tryCompare(rows(), "count", 0)
            tryCompare(screen.connectDialog, "device", null)
            connectRefused("This robot has left the network; it can no longer be reached.")
        }

        function test_refusedUserNameSaysWhy_data() {
            const dash = "A user name cannot start with \"-\": ssh would take it for an option."
            const blank = "A user name cannot hold blanks or control characters."
            return [
                { tag: "an option", user: "-oProxyCommand=touch", reason: dash },
                { tag: "a lone dash", user: "-", reason: dash },
                { tag: "a blank", user: "ros admin", reason: blank },
                { tag: "a trailing blank", user: "ros ", reason: blank },
            ]
        }
        // A user name that would pass options to ssh is refused in the dialog, which stays
        // open; corrected, it connects.
        function test_refusedUserNameSaysWhy(data) {
            robotFeed.found(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            tryCompare(rows(), "count", 1)
            openDialogFor(0)
            const field = screen.connectDialog.usernameField
            field.text = ""
            mouseClick(field)
            typeText(data.user)
            connectRefused(data.reason)

            field.text = ""
            mouseClick(field)
            typeText("ros")
            verify(!message().visible)
            accept()
            tryVerify(function () { return robotFeed.sshArguments().length > 0 }, 10000)
            compare(robotFeed.sshArguments(), ["ros@10.0.0.5", "-p22"])
        }

        // Without ssh on the PATH the dialog says so and stays open.
        function test_withoutSshSaysSo() {
            robotFeed.found(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            tryCompare(rows(), "count", 1)
            openDialogFor(0)
            robotFeed.setSshInstalled(false)
            connectRefused("Could not find ssh executable")
            robotFeed.setSshInstalled(true)
        }

        // The dialog keeps the user name from one robot to the next.
        function test_userNameKept() {
            robotFeed.found(manager, "v4", "mower-1", "42", "zx", "10.0.0.5")
            robotFeed.found(manager, "v4", "mower-2", "43", "zx", "10.0.0.6")
            tryCompare(rows(), "count", 2)
            openDialogFor(0)
            var field = screen.connectDialog.usernameField
            field.text = ""
            mouseClick(field)
            typeText("ros")
            mouseClick(screen.connectDialog.standardButton(C.Dialog.Cancel))
            tryCompare(screen.connectDialog, "visible", false)

            openDialogFor(1)
            compare(field.text, "ros")
            accept()
            tryVerify(function () { return robotFeed.sshArguments().length > 0 }, 10000)
            compare(robotFeed.sshArguments(), ["ros@10.0.0.6", "-p22"])
        }

        // The serial and type cells show their whole text in a tool tip after a second
        // of hovering, also when the cell cuts it off.
        function test_toolTipAfterASecond() {
            var serial = "ZX-0000-1111-2222-3333-4444"
            robotFeed.found(manager, "v4", "mower-1", serial, "zx", "10.0.0.5")
            tryCompare(rows(), "count", 1)
            var serialCell = cell(row(0), "serialCell")
            verify(findChild(serialCell, "label").truncated)
            var toolTip = findChild(serialCell, "serialToolTip")
            verify(toolTip)
            // As large as the cell's own text.
            compare(toolTip.font.pixelSize, findChild(serialCell, "label").font.pixelSize)
            mouseMove(serialCell, serialCell.width / 2, serialCell.height / 2)
            wait(500)
            verify(!toolTip.visible)
            tryCompare(toolTip, "visible", true, 10000)
            compare(toolTip.text, serial)
            mouseMove(root, 1, 1)
            tryCompare(toolTip, "visible", false)
        }
    }
}
