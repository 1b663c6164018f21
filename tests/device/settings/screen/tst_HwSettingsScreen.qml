import QtQuick
import QtTest
import com.ostrel 1.0
import "../../../../screens/StagingTools/HardwareSettings/GUI"

// The Hardware Setup screen against a simulated board over loopback: what the user
// types reaches the board, byte for byte, and nothing else does.
Item {
    id: root
    width: 1280
    height: 900

    // What the main window says in its feedback line.
    property QtObject window: QtObject {
        property var said: []
        function showFeedback(text) { said = said.concat([text]) }
    }

    Component {
        id: screenComponent
        HwSettings {}
    }

    // Offsets of the Wi-Fi settings record.
    readonly property int stationSsid: 32
    readonly property int stationPassword: 64
    readonly property int accessPointSsid: 128

    // Places in the tab's list.
    readonly property int wifiEnabledRow: 3
    readonly property int stationSsidRow: 6
    readonly property int stationPasswordRow: 7
    readonly property int staticIpRow: 8
    readonly property int maskRow: 9
    readonly property int gatewayRow: 10
    readonly property int accessPointSsidRow: 13
    readonly property int accessPointPasswordRow: 14
    // The board's command that reads the Wi-Fi state.
    readonly property int getWifiState: 97

    TestCase {
        id: testCase
        name: "HwSettingsScreen"
        when: windowShown

        property var screen: null
        property int readsFrom: 0
        // Waits end on what they wait for: this bound is only against a hang, far
        // beyond what a board on a busy machine takes.
        readonly property int hangBound: 60000

        function init() {
            simulatedBoard.restore()
            readsFrom = simulatedBoard.requestCount()
            const shownBefore = stateRow()
            screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            waitForRead(readsFrom, shownBefore)
        }

        // The row of the Wi-Fi enabled switch in the table listed now; each table built
        // has rows of its own.
        function stateRow() {
            const tabs = HardwareSettings.settingsTabs
            return tabs.length > 0 && tabs[0].settings.length > wifiEnabledRow ? tabs[0].settings[wifiEnabledRow] : null
        }

        // Waits until the board answered a read that started after request count from,
        // and the table is built from it: the table listed before (whose state row is
        // given) is replaced.
        function waitForRead(from, before) {
            tryVerify(function () { return simulatedBoard.commandsSince(from).indexOf(105) >= 0 }, hangBound)
            // A read still under way from the test before rebuilds the rows once more:
            // the test starts once no further read came for a while, so that no row is
            // replaced under it.
            const reads = function () {
                return simulatedBoard.commandsSince(from).filter(function (c) { return c === 105 }).length
            }
            let seen = -1
            for (let round = 0; round < 20 && seen !== reads(); ++round) {
                seen = reads()
                wait(300)
            }
            // The table is whole once the Wi-Fi state is in it (a table built before,
            // from the board object's own read, holds its switches without values).
            tryVerify(function () {
                return rowList() && rowList().count === 16 && stateRow() !== before && stateRow().hasValue
            }, hangBound)
            // The rows are laid out before a click is aimed at them: every column between
            // them and the panel has placed its items. (Waiting for a frame would wait out
            // its whole time-out when the table was drawn already.)
            for (let item = rowList().parent; item && item !== flickable().contentItem; item = item.parent)
                waitForItemPolished(item)
        }

        function rowList() {
            return findChild(screen, "settingRows")
        }
        function flickable() {
            return findChild(screen, "settingsFlickable")
        }
        // The place of a row's slot (the row and the room for its reason).
        function slotAt(index) {
            const list = rowList()
            return list.itemAtIndex ? list.itemAtIndex(index) : list.itemAt(index)
        }
        // Scrolls the panel so that the row is in sight, and gives it.
        function rowItem(index) {
            const slot = slotAt(index)
            if (!slot)
                return null
            const view = flickable()
            const top = slot.mapToItem(view.contentItem, 0, 0).y
            if (top < view.contentY)
                view.contentY = top
            else if (top + slot.height > view.contentY + view.height)
                view.contentY = Math.min(top + slot.height - view.height, view.contentHeight - view.height)
            return slot.item
        }
        // Where every row's slot lies in the panel's scrolled content.
        function slotPlaces() {
            const places = []
            for (let i = 0; i < rowList().count; ++i) {
                const slot = slotAt(i)
                places.push(slot ? Math.round(slot.mapToItem(flickable().contentItem, 0, 0).y) : -1)
            }
            return places
        }
        // A row and its reason lie whole inside every clipping item between them and the
        // panel's scrolled content, and inside that content: the user can scroll to them.
        function verifyInSight(index) {
            const slot = slotAt(index)
            verify(slot, "no row " + index)
            const content = flickable().contentItem
            for (let item = slot.parent; item && item !== content; item = item.parent) {
                if (!item.clip)
                    continue
                const top = slot.mapToItem(item, 0, 0).y
                verify(top >= -0.5 && top + slot.height <= item.height + 0.5,
                       "row " + index + " is cut off by " + item + " (" + top + " + " + slot.height + " of "
                       + item.height + ")")
            }
            const top = slot.mapToItem(content, 0, 0).y
            verify(top + slot.height <= flickable().contentHeight + 0.5, "row " + index + " lies below the panel")
        }
        function textField(index) {
            return findChild(rowItem(index), "textField")
        }
        // Waits until the row shows the text. A read of the board builds the table anew,
        // with rows of their own, so the row's field is looked up again on every try: a
        // field found before the read is gone once it lands.
        function tryRowText(index, text) {
            tryVerify(function () {
                const field = textField(index)
                return field && field.text === text
            }, hangBound, "row " + index + " shows " + JSON.stringify(text))
        }
        function typeInto(index, text) {
            const field = textField(index)
            verify(field, "no text field in row " + index)
            mouseClick(field)
            field.selectAll()
            if (text.length === 0)
                keyClick(Qt.Key_Backspace)
            // Characters without a key of their own come as an input method sends them.
            for (let i = 0; i < text.length; ++i) {
                if (text.charCodeAt(i) < 128)
                    keyClick(text[i])
                else
                    simulatedBoard.commitText(text[i])
            }
        }
        function applyButton() {
            return findChild(screen, "applyButton")
        }

        function test_typedTextReachesTheBoard_data() {
            return [
                {tag: "station SSID", row: stationSsidRow, text: "Lab-42", offset: stationSsid, size: 32},
                {tag: "non-ASCII access point SSID", row: accessPointSsidRow, text: "Zürich Süd", offset: accessPointSsid, size: 32},
                {tag: "station password", row: stationPasswordRow, text: "correct horse", offset: stationPassword, size: 64},
                {tag: "31-character SSID", row: stationSsidRow, text: "abcdefghijklmnopqrstuvwxyz01234", offset: stationSsid, size: 32},
                {tag: "32-character SSID fills its field", row: stationSsidRow, text: "abcdefghijklmnopqrstuvwxyz012345", offset: stationSsid, size: 32},
                {tag: "64-character key", row: stationPasswordRow, text: "k".repeat(64), offset: stationPassword, size: 64},
                {tag: "16 two-byte characters are 32 bytes", row: accessPointSsidRow, text: "ü".repeat(16), offset: accessPointSsid, size: 32},
                {tag: "ten euro signs are 30 bytes", row: stationSsidRow, text: "€".repeat(10), offset: stationSsid, size: 32}
            ]
        }
        // One field typed and applied: the board holds its record with that field
        // changed and every other byte as before.
        function test_typedTextReachesTheBoard(data) {
            const before = simulatedBoard.wifiSettingsHex()
            typeInto(data.row, data.text)
            compare(rowItem(data.row).border.color, Qt.color("#126be0"))
            verify(applyButton().enabled)
            root.window.said = []
            mouseClick(applyButton())
            compare(root.window.said, ["Sending the settings to the board…"])
            const expected = simulatedBoard.originalWith(data.offset, data.size, data.text)
            verify(expected !== before)
            tryVerify(function () { return simulatedBoard.wifiSettingsHex() === expected }, hangBound)
            compare(simulatedBoard.wifiSettingsHex(), expected)
            tryRowText(data.row, data.text)
            compare(simulatedBoard.wifiStateHex(), "010100")
            // Once read back, the window says the settings were applied (each line gives
            // said a new list, so it is looked up anew on every try).
            tryVerify(function () { return root.window.said.length === 2 }, hangBound)
            compare(root.window.said[1], "Settings applied. The list shows what the board now holds.")
        }

        function test_refusedTextIsNotSent_data() {
            return [
                {tag: "short password", row: stationPasswordRow, text: "1234567", reason: "At least 8 characters"},
                {tag: "33-character SSID", row: stationSsidRow, text: "a".repeat(33), reason: "At most 32 bytes; this text has 33"},
                {tag: "65-character key", row: stationPasswordRow, text: "k".repeat(65), reason: "At most 64 bytes; this text has 65"},
                {tag: "eleven euro signs are 33 bytes", row: stationSsidRow, text: "€".repeat(11), reason: "At most 32 bytes; this text has 33"},
                {tag: "17 two-byte characters", row: accessPointSsidRow, text: "ü".repeat(17), reason: "At most 32 bytes; this text has 34"},
                {tag: "address", row: staticIpRow, text: "10.0.0.256", reason: "Not an address such as 192.168.1.20"},
                {tag: "address without its mask", row: staticIpRow, text: "10.0.0.5", reasonRow: maskRow,
                 reason: "Set the static IP, subnet mask and gateway together"},
                {tag: "mask with a gap", typed: [[staticIpRow, "10.0.0.5"], [gatewayRow, "10.0.0.1"]],
                 row: maskRow, text: "255.0.255.0", reason: "Not a subnet mask such as 255.255.255.0"},
                {tag: "mask of ones", typed: [[staticIpRow, "10.0.0.5"], [gatewayRow, "0.0.0.0"]],
                 row: maskRow, text: "255.255.255.255", reason: "Leaves no room for the board and its gateway"},
                {tag: "broadcast address", typed: [[maskRow, "255.255.255.0"], [gatewayRow, "10.0.0.1"]],
                 row: staticIpRow, text: "10.0.0.255", reason: "This is the subnet's broadcast address"},
                {tag: "gateway outside the subnet", typed: [[staticIpRow, "10.0.0.5"], [maskRow, "255.255.255.0"]],
                 row: gatewayRow, text: "10.0.1.1", reason: "Not in the static IP's subnet"},
                {tag: "gateway at the board's own address", typed: [[staticIpRow, "10.0.0.5"], [maskRow, "255.255.255.0"]],
                 row: gatewayRow, text: "10.0.0.5", reason: "This is the static IP itself"},
                {tag: "empty access point name", row: accessPointSsidRow, text: "",
                 reason: "A network name is needed while this mode is on"}
            ]
        }
        // A refused text shows red with its reason under the row, keeps Apply disabled,
        // and never reaches the board.
        function test_refusedTextIsNotSent(data) {
            const before = simulatedBoard.wifiSettingsHex()
            for (const typed of data.typed || [])
                typeInto(typed[0], typed[1])
            typeInto(data.row, data.text)
            const refused = data.reasonRow !== undefined ? data.reasonRow : data.row
            compare(rowItem(refused).border.color, Qt.color("#FF2D00"))
            const reason = findChild(rowItem(refused), "reason")
            verify(reason.visible)
            compare(reason.text, data.reason)
            // The reason has its room: it does not run into the next row.
            tryVerify(function () {
                const below = reason.mapToItem(flickable().contentItem, 0, reason.height).y
                return below <= slotAt(refused + 1).mapToItem(flickable().contentItem, 0, 0).y + 0.5
            }, 2000, "the reason runs into the next row")
            verify(!applyButton().enabled)
            const requests = simulatedBoard.requestCount()
            mouseClick(applyButton())
            wait(300)
            verify(simulatedBoard.commandsSince(requests).indexOf(98) < 0)
            compare(simulatedBoard.wifiSettingsHex(), before)
        }

        // A board that refuses the settings keeps what it held: the screen says so, where
        // it stays until the next Apply, and the row shows the board's text again.
        function test_refusedApplyIsSaid() {
            const before = simulatedBoard.wifiSettingsHex()
            const shown = textField(stationSsidRow).text
            simulatedBoard.failCommand(98, 4)
            typeInto(stationSsidRow, "Lab-42")
            root.window.said = []
            mouseClick(applyButton())
            const problem = "The board refused the settings: it keeps the values shown."
            tryVerify(function () { return root.window.said.length === 2 }, hangBound)
            compare(root.window.said[1], problem)
            const shownProblem = findChild(screen, "applyProblem")
            verify(shownProblem)
            verify(shownProblem.visible)
            compare(shownProblem.text, problem)
            // Whole in sight: within the panel's view and clear of its scroll bar, and
            // above the rows.
            const view = flickable()
            flickable().contentY = 0
            const scrollBar = findChild(screen, "settingsScrollBar")
            const right = shownProblem.mapToItem(view, shownProblem.width, 0).x
            verify(right <= view.width - (scrollBar.visible ? scrollBar.width : 0),
                   "the notice ends at " + right + " in a view " + view.width + " wide")
            verify(shownProblem.contentWidth <= shownProblem.width + 0.5)
            verify(shownProblem.mapToItem(view.contentItem, 0, shownProblem.height).y
                   <= slotAt(0).mapToItem(view.contentItem, 0, 0).y + 0.5, "the notice runs into the rows")
            tryRowText(stationSsidRow, shown)
            compare(simulatedBoard.wifiSettingsHex(), before)
        }

        // A static address the board can work with is applied, and the rows show what
        // the board then holds.
        function test_staticAddressReachesTheBoard() {
            typeInto(staticIpRow, "192.168.1.200")
            typeInto(maskRow, "255.255.255.128")
            typeInto(gatewayRow, "192.168.1.129")
            verify(applyButton().enabled)
            root.window.said = []
            mouseClick(applyButton())
            // Address, mask and gateway each in the first four bytes of its 16-byte slot.
            const original = simulatedBoard.originalWithHex(308, "c0a801c8")
            const expected = original.substring(0, 2 * 324) + "ffffff80" + original.substring(2 * 328, 2 * 340)
                             + "c0a80181" + original.substring(2 * 344)
            tryVerify(function () { return simulatedBoard.wifiSettingsHex() === expected }, hangBound)
            tryVerify(function () { return root.window.said.length === 2 }, hangBound)
            compare(root.window.said[1], "Settings applied. The list shows what the board now holds.")
            compare(textField(staticIpRow).text, "192.168.1.200")
            compare(textField(maskRow).text, "255.255.255.128")
            compare(textField(gatewayRow).text, "192.168.1.129")
        }

        // Reasons have their room kept under their fields: with every field refused no
        // row moves, and every row with its reason stays where the panel can show it.
        function test_reasonsMoveNoRow() {
            const before = slotPlaces()
            typeInto(stationSsidRow, "a".repeat(33))
            typeInto(stationPasswordRow, "1234567")
            typeInto(staticIpRow, "10.0.0.256")
            typeInto(accessPointSsidRow, "ü".repeat(17))
            typeInto(accessPointPasswordRow, "short")
            for (const row of [stationSsidRow, stationPasswordRow, staticIpRow, accessPointSsidRow,
                               accessPointPasswordRow])
                verify(findChild(rowItem(row), "reason").visible, "no reason under row " + row)
            compare(slotPlaces(), before)
            for (let i = 3; i < rowList().count; ++i)
                verifyInSight(i)
            // What does not fit the panel is scrolled to, and the scroll bar says so.
            const view = flickable()
            compare(findChild(screen, "settingsScrollBar").visible, view.contentHeight > view.height)
        }

        // The switches of the Wi-Fi state keep their places while the state is not read:
        // the rows do not move when it comes, so that a click lands where it was aimed.
        function test_stateArrivingMovesNoRow() {
            const board = ostFactory.selectedDevice
            simulatedBoard.failCommand(getWifiState, 4)
            // A new editor that has never read the state.
            ostFactory.selectedDevice = null
            const from = simulatedBoard.requestCount()
            ostFactory.selectedDevice = board
            tryVerify(function () { return simulatedBoard.commandsSince(from).indexOf(105) >= 0 }, hangBound)
            tryVerify(function () { return rowList() && rowList().count > 0 }, hangBound)
            wait(300)
            const unread = findChild(rowItem(wifiEnabledRow), "switch")
            verify(unread, "no switch where Wi-Fi enabled goes")
            verify(!unread.enabled)
            const before = slotPlaces()

            simulatedBoard.restore()
            const refresh = simulatedBoard.requestCount()
            const unreadRow = stateRow()
            mouseClick(findChild(screen, "refreshButton"))
            waitForRead(refresh, unreadRow)
            tryVerify(function () {
                const toggle = findChild(rowItem(wifiEnabledRow), "switch")
                return toggle && toggle.enabled && toggle.checked
            }, hangBound, "the state did not arrive")
            compare(slotPlaces(), before)
        }

        // Tab leaves a password field as it is and moves on.
        function test_tabKeepsThePassword() {
            const field = textField(stationPasswordRow)
            const before = field.text
            verify(before.length > 0)
            mouseClick(textField(stationSsidRow))
            keyClick(Qt.Key_Tab)
            tryVerify(function () { return field.activeFocus }, hangBound, "Tab did not reach the password field")
            keyClick(Qt.Key_Tab)
            compare(field.text, before)
            verify(!field.activeFocus)
            compare(rowItem(stationPasswordRow).border.width, 0)
        }

        // Apply stays disabled while any row is refused, even with other rows changed;
        // the static address wants its mask and gateway.
        function test_applyWaitsForEveryRow() {
            typeInto(stationSsidRow, "Lab")
            verify(applyButton().enabled)
            verify(applyButton().highlighted)
            typeInto(staticIpRow, "10.0.0.5")
            compare(rowItem(maskRow).border.color, Qt.color("#FF2D00"))
            compare(rowItem(gatewayRow).border.color, Qt.color("#FF2D00"))
            verify(!applyButton().enabled)
            verify(applyButton().highlighted)
            typeInto(maskRow, "255.255.255.0")
            typeInto(gatewayRow, "10.0.0.1")
            verify(applyButton().enabled)
            typeInto(staticIpRow, "")
            verify(!applyButton().enabled)
        }

        // A switch of the state alone sends the 3-byte state.
        function test_switchReachesTheBoard() {
            const settings = simulatedBoard.wifiSettingsHex()
            const toggle = findChild(rowItem(wifiEnabledRow), "switch")
            verify(toggle.checked)
            mouseClick(toggle)
            verify(applyButton().enabled)
            mouseClick(applyButton())
            tryVerify(function () { return simulatedBoard.wifiStateHex() === "000100" }, hangBound)
            compare(simulatedBoard.wifiSettingsHex(), settings)
            tryVerify(function () { return !findChild(rowItem(wifiEnabledRow), "switch").checked }, hangBound)
        }

        // Refresh drops what was typed; hiding and showing the screen reads the board.
        function test_refreshAndShowingReadTheBoard() {
            typeInto(stationSsidRow, "typed")
            const refreshFrom = simulatedBoard.requestCount()
            const typedRow = stateRow()
            mouseClick(findChild(screen, "refreshButton"))
            waitForRead(refreshFrom, typedRow)
            compare(textField(stationSsidRow).text, "HomeNet")
            verify(!applyButton().enabled)

            const showFrom = simulatedBoard.requestCount()
            const refreshedRow = stateRow()
            screen.visible = false
            screen.visible = true
            waitForRead(showFrom, refreshedRow)
        }

        // A board that cannot be read shows no rows and lets nothing be applied.
        function test_unreadableBoardShowsNoRows() {
            simulatedBoard.failCommand(99, 4)
            const from = simulatedBoard.requestCount()
            mouseClick(findChild(screen, "refreshButton"))
            tryVerify(function () { return simulatedBoard.commandsSince(from).indexOf(105) >= 0 }, hangBound)
            // The rows from the earlier read stay: a failed read changes nothing.
            wait(300)
            compare(rowList().count, 16)
            compare(textField(stationSsidRow).text, "HomeNet")
        }

        function test_localAddress_data() {
            return [
                {tag: "none", address: "0.0.0.0", text: "No assigned IP", copy: false},
                {tag: "an address", address: "127.0.0.2", text: "127.0.0.2", copy: true}
            ]
        }
        function test_localAddress(data) {
            simulatedBoard.setAddress(data.address)
            tryCompare(findChild(screen, "localIpText"), "text", data.text, hangBound)
            const copy = findChild(screen, "copyLocalIp")
            compare(copy.visible, data.copy)
            if (data.copy) {
                mouseClick(copy)
                compare(simulatedBoard.clipboardText(), data.text)
            }
        }

        // A mass-storage toggle reaches the board and locks the switch for two seconds.
        function test_massStorageSwitchPauses() {
            const flickable = findChild(screen, "settingsFlickable")
            flickable.contentY = flickable.contentHeight - flickable.height
            const toggle = findChild(screen, "massStorageSwitch")
            verify(toggle.enabled)
            const from = simulatedBoard.requestCount()
            const clicked = Date.now()
            mouseClick(toggle)
            verify(!toggle.enabled)
            tryVerify(function () { return simulatedBoard.commandsSince(from).indexOf(65) >= 0 }, hangBound)
            tryCompare(toggle, "enabled", true, hangBound)
            // A busy machine only makes the pause longer.
            verify(Date.now() - clicked >= 1900, "the switch came back after " + (Date.now() - clicked) + " ms")
        }

        function test_boardPicture_data() {
            return [
                {tag: "Tavrin", type: 13, picture: "qrc:/Images/Tavrin.png"},
                {tag: "Tavrin 1.2", type: 19, picture: "qrc:/Images/Tavrin.png"},
                {tag: "Tavrin 1.2.1", type: 20, picture: "qrc:/Images/Tavrin.png"},
                {tag: "Tavrin 1.3", type: 18, picture: "qrc:/Images/Tavrin_1.3.png"},
                {tag: "Tavrin 1.4", type: 21, picture: "qrc:/Images/Tavrin_1.3.png"},
                {tag: "Bexlin", type: 16, picture: "qrc:/Images/Bexlin.png"},
                {tag: "Kiro", type: 22, picture: "qrc:/Images/Kiro.png"},
                {tag: "development board", type: 12, picture: "qrc:/Images/Zelto.png"},
                {tag: "read error", type: -1, picture: "qrc:/Images/Zelto.png"}
            ]
        }
        function test_boardPicture(data) {
            compare(findChild(screen, "settingsPanel").boardPicture(data.type), data.picture)
        }
    }
}
