import QtQuick
import QtTest
import "qrc:/Modules/Monitoring/GUI"

// The monitoring workspace against the program's board object and the simulated
// board that runs the fixture model: the variable list, its filter and views, the
// monitoring requests, tuning a parameter, and the board's application stopping.
TestCase {
    id: test
    name: "Workspace"
    width: 1600
    height: 900
    visible: true
    when: windowShown

    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01

    Component {
        id: workspaceComponent
        WidgetWorkspace {}
    }

    function board() {
        return ostFactory.selectedDevice
    }

    // The board connected with its application running and its model built.
    function monitoredBoard() {
        simulatedBoard.refuseMonitoring(false)
        simulatedBoard.setApplicationRunning(true)
        tryVerify(() => board() !== null && board().appRunning, 15000, "the board runs its application")
        if (!board().externalMonitor)
            board().startMonitoring()
        tryVerify(() => board().externalMonitor !== null && board().externalMonitor.initialized, 15000,
                  "the model is built")
        return board()
    }

    function makeWorkspace() {
        const workspace = createTemporaryObject(workspaceComponent, test)
        verify(workspace)
        return workspace
    }

    function rowPaths(list) {
        const paths = []
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i)
            if (row && row.variable)
                paths.push(row.variable.path)
        }
        return paths
    }

    // Types into the filter field one key at a time, as a user does.
    function typeFilter(panel, text) {
        panel.filterField.forceActiveFocus()
        panel.filterField.selectAll()
        keyClick(Qt.Key_Backspace)
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    // Rows the list is still building when the last test ends are let finish: torn
    // down half built when the runner exits, they crash it.
    function cleanupTestCase() {
        wait(500)
    }

    function cleanup() {
        simulatedBoard.refuseMonitoring(false)
        for (const command of [11, 13, 15])
            simulatedBoard.refuseMonitoringRequests(command, false)
    }

    // Every item below item whose objectName is name.
    function childrenNamed(item, name) {
        let found = item.objectName === name ? [item] : []
        for (let i = 0; i < item.children.length; ++i)
            found = found.concat(childrenNamed(item.children[i], name))
        return found
    }

    // The row of the block parameter root/Gain/Gain, alone in the list.
    function gainRow(workspace) {
        const panel = workspace.listPanel
        const list = panel.list
        panel.tabBar.currentIndex = 2
        mouseClick(panel.allButton)
        typeFilter(panel, "root/Gain/")
        tryVerify(() => list.count === 1 && list.itemAtIndex(0) && list.itemAtIndex(0).item)
        compare(list.itemAtIndex(0).variable.path, "root/Gain/Gain")
        return list.itemAtIndex(0).item
    }

    function typeValue(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Backspace)
        for (const c of text)
            keyClick(c)
    }

    function test_1_applicationStoppedAsksForOne() {
        simulatedBoard.setApplicationRunning(false)
        tryVerify(() => board() !== null && board().isConnected && !board().appRunning, 15000)
        const workspace = makeWorkspace()
        tryCompare(workspace.runApplicationText, "visible", true)
        verify(!workspace.cannotStartText.visible)
        const list = workspace.listPanel.list
        compare(list.model, null)
        compare(list.count, 0)
        compare(workspace.listPanel.emptyTextString(), "Please Run an application on your device")
        compare(workspace.workPanel.grid.count, 0)
    }

    function test_2_refusedMonitoringIsAskedTwiceMore() {
        // The application stopping closes the service an earlier screen had asked for
        // (the board answers that request once its application runs).
        simulatedBoard.setApplicationRunning(true)
        tryVerify(() => board() !== null && board().appRunning, 15000)
        simulatedBoard.setApplicationRunning(false)
        tryVerify(() => !board().appRunning && !board().externalMonitor && !board().monitoringServiceRunning, 15000)
        simulatedBoard.refuseMonitoring(true)
        simulatedBoard.setApplicationRunning(true)
        tryVerify(() => board().appRunning, 15000)
        const before = simulatedBoard.monitoringRequests()
        const workspace = makeWorkspace()
        // Shown without a monitor: asked once at once, then by the timer every 2 s. The
        // ask at once shows as one request more than the timer has made, before the
        // timer has made its second. (A request reaches the board a moment after the
        // timer counted it.)
        tryVerify(() => simulatedBoard.monitoringRequests() - before > workspace.timerFailureFlag
                  && workspace.timerFailureFlag < 2, 10000)
        tryCompare(workspace, "timerFailureFlag", 2, 15000)
        tryVerify(() => simulatedBoard.monitoringRequests() >= before + 3, 10000)
        tryCompare(workspace.cannotStartText, "visible", true)
        verify(!workspace.runApplicationText.visible)

        // Once the board opens its service the message goes.
        simulatedBoard.refuseMonitoring(false)
        tryVerify(() => board().monitoringServiceRunning, 8000)
        tryCompare(workspace.cannotStartText, "visible", false)
    }

    function test_3_listShowsTheFixtureModel() {
        monitoredBoard()
        const workspace = makeWorkspace()
        const panel = workspace.listPanel
        const list = panel.list
        tryVerify(() => list.model !== null && list.count > 0)
        // Highlighted: only the variables under the model's highlight mark.
        compare(rowPaths(list), ["root/HalvoraHighlightedItems/Error/1"])
        compare(list.section.property, "")

        mouseClick(panel.allButton)
        compare(panel.highlightedSignalsSwitchState, "allSignals")
        compare(list.section.property, "parentPath")
        tryVerify(() => list.count > 10)
        // The list builds its rows lazily: make it tall enough to build them all.
        list.height = 20000
        wait(50)
        const all = rowPaths(list)
        for (const path of ["root/Sine Wave/1", "root/Ramp/1", "root/Vehicle/1/wheel/speed",
                            "root/Gain Fixed/1", "root/Sensors/Temp//Pressure/1", "root/In1/1",
                            "root/Controller/PI/Integrator/1"])
            verify(all.some(p => p.startsWith(path)), path + " in " + JSON.stringify(all))

        mouseClick(panel.labelledButton)
        compare(panel.highlightedSignalsSwitchState, "normal")
        // The unnamed port's signal has a made-up name, which Labelled leaves out.
        tryVerify(() => rowPaths(list).length < all.length)

        panel.tabBar.currentIndex = 2
        tryVerify(() => rowPaths(list).some(p => p.indexOf("Gain") >= 0))
        for (let i = 0; i < list.count; ++i)
            compare(list.itemAtIndex(i).variableType, "parameter")
        panel.tabBar.currentIndex = 1
        tryVerify(() => rowPaths(list).some(p => p.indexOf("Kp") >= 0))
    }

    function test_4_searchFindsANestedSignal() {
        monitoredBoard()
        const workspace = makeWorkspace()
        const panel = workspace.listPanel
        const list = panel.list
        mouseClick(panel.allButton)
        tryVerify(() => list.count > 10)
        typeFilter(panel, "integral")
        // Only the whole word's one match: on the way there "in" leaves others standing.
        tryVerify(() => list.count === 1 && rowPaths(list)[0].startsWith("root/Controller/PI/Integrator/"))
        const path = rowPaths(list)[0]
        verify(path.startsWith("root/Controller/PI/Integrator/"), path)
        compare(list.itemAtIndex(0).variable.name, "integral")

        // The filter stays through a change of view, and applies to a model set anew.
        mouseClick(panel.highlightedButton)
        tryCompare(list, "count", 0)
        compare(panel.emptyTextString(), "No highlighted signals match the search")
        mouseClick(panel.allButton)
        tryCompare(list, "count", 1)
        compare(panel.filterField.text, "integral")
    }

    function test_5_emptyTexts_data() {
        return [
            { tag: "highlighted parameters", tab: 1, view: "highlightedButton", filter: "",
              text: "No highlighted parameters in this model\nPlease try other options" },
            { tag: "highlighted block parameters", tab: 2, view: "highlightedButton", filter: "",
              text: "No highlighted block parameters in this model\nPlease try other options" },
            { tag: "labelled parameters, searched", tab: 1, view: "labelledButton", filter: "nothing-like-this",
              text: "No labelled parameters match the search" },
            // A search that matches nothing in a list that has rows says so.
            { tag: "all signals, searched", tab: 0, view: "allButton", filter: "nothing-like-this",
              text: "No signals match the search" },
            { tag: "all block parameters, searched", tab: 2, view: "allButton", filter: "nothing-like-this",
              text: "No block parameters match the search" },
            { tag: "rows shown", tab: 1, view: "allButton", filter: "", text: "" },
        ]
    }

    function test_5_emptyTexts(data) {
        monitoredBoard()
        const workspace = makeWorkspace()
        const panel = workspace.listPanel
        tryVerify(() => panel.list.model !== null)
        panel.tabBar.currentIndex = data.tab
        mouseClick(panel[data.view])
        if (data.filter !== "")
            typeFilter(panel, data.filter)
        if (data.text === "")
            tryVerify(() => panel.list.count > 0)
        else
            tryCompare(panel.list, "count", 0)
        tryVerify(() => panel.emptyTextString() === data.text, 10000,
                  "empty text: " + JSON.stringify(panel.emptyTextString()))
    }

    function test_6_parameterSentFromTheListReachesTheBoard() {
        const monitored = monitoredBoard()
        const workspace = makeWorkspace()
        const panel = workspace.listPanel
        const list = panel.list
        panel.tabBar.currentIndex = 2
        mouseClick(panel.allButton)
        typeFilter(panel, "root/Gain/")
        tryVerify(() => list.count === 1 && list.itemAtIndex(0) && list.itemAtIndex(0).item)
        const parameter = list.itemAtIndex(0).variable
        compare(parameter.path, "root/Gain/Gain")
        const row = list.itemAtIndex(0).item
        const field = row.inputField
        tryVerify(() => field.text !== "")
        compare(Number(field.text), simulatedBoard.blockParameter("Fixture/Gain", "Gain"))

        // A value with more digits than the one shown, typed and sent with Enter.
        const written = 3.125 + Math.floor(Math.random() * 100)
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Backspace)
        for (const c of String(written))
            keyClick(c)
        verify(field.isDirty)
        keyClick(Qt.Key_Return)
        tryVerify(() => simulatedBoard.blockParameter("Fixture/Gain", "Gain") === written, 5000,
                  "the board holds " + simulatedBoard.blockParameter("Fixture/Gain", "Gain"))
        tryVerify(() => parameter.sync && parameter.currentValue === written, 5000)
        tryVerify(() => !field.isDirty, 10000)
        compare(Number(field.text), written)

        // And once more with the Send button.
        field.selectAll()
        keyClick(Qt.Key_Backspace)
        for (const c of "-0.5")
            keyClick(c)
        mouseClick(row.sendButton)
        tryVerify(() => simulatedBoard.blockParameter("Fixture/Gain", "Gain") === -0.5, 5000)
        tryVerify(() => parameter.currentValue === -0.5 && !field.isDirty, 5000)
        compare(field.text, "-0.5")
    }

    function test_7_applicationStoppingClearsTheScreen() {
        const monitored = monitoredBoard()
        const workspace = makeWorkspace()
        const panel = workspace.listPanel
        mouseClick(panel.allButton)
        tryVerify(() => panel.list.count > 10)
        tryVerify(() => workspace.workPanel.grid && workspace.workPanel.grid.count === 4)

        failOnWarning(/TypeError|ReferenceError|Cannot read|null/)
        simulatedBoard.setApplicationRunning(false)
        tryVerify(() => !board().appRunning && !board().externalMonitor, 10000)
        tryCompare(panel.list, "count", 0)
        compare(workspace.workPanel.grid.count, 0)
        verify(workspace.runApplicationText.visible)
        compare(panel.emptyTextString(), "Please Run an application on your device")

        // And the model comes back when it runs again.
        simulatedBoard.setApplicationRunning(true)
        tryVerify(() => board().externalMonitor !== null && board().externalMonitor.initialized, 15000)
        tryVerify(() => panel.list.count > 10, 5000)
        tryVerify(() => workspace.workPanel.grid.count === 4, 5000)
    }

    function test_8_foldingHidesTheList() {
        const workspace = makeWorkspace()
        const side = workspace.rightSide
        const strip = findChild(workspace, "foldArea")
        mouseClick(strip)
        compare(side.state, "folded")
        tryCompare(side, "width", 22 * uScale, 10000)
        compare(workspace.workPanel.width, workspace.width - 22 * uScale)
        mouseClick(strip)
        compare(side.state, "expanded")
        tryCompare(side, "width", 470 * uScale, 10000)
    }

    // Opened while the application is stopped, the workspace has the board open its
    // monitoring service, whose first request finds no model; once the application
    // runs, the model is read and the list and the charts fill.
    function test_9a_workspaceOpenedBeforeTheApplicationRuns() {
        simulatedBoard.setApplicationRunning(false)
        tryVerify(() => board() !== null && board().isConnected && !board().appRunning && !board().externalMonitor,
                  15000)
        const workspace = makeWorkspace()
        tryVerify(() => board().externalMonitor !== null, 5000, "the board opened its service")
        wait(300)
        verify(!board().externalMonitor.initialized)
        compare(workspace.listPanel.emptyTextString(), "Please Run an application on your device")

        simulatedBoard.setApplicationRunning(true)
        tryVerify(() => board().externalMonitor !== null && board().externalMonitor.initialized, 10000,
                  "the model is built")
        tryVerify(() => workspace.listPanel.list.count > 0, 5000)
        tryVerify(() => workspace.workPanel.grid.count === 4, 5000)
    }

    // A parameter write the board refuses: the row shows the board's value again, as
    // it showed it before, a notification names the parameter, and the model stays.
    function test_9b_refusedWriteIsReported() {
        monitoredBoard()
        const workspace = makeWorkspace()
        const row = gainRow(workspace)
        const field = row.inputField
        typeValue(field, "2.75")
        keyClick(Qt.Key_Return)
        tryVerify(() => simulatedBoard.blockParameter("Fixture/Gain", "Gain") === 2.75, 5000)
        tryVerify(() => !field.isDirty && field.text === "2.75", 5000)
        const notifications = simulatedBoard.notifications().length

        simulatedBoard.refuseMonitoringRequests(13, true)
        typeValue(field, "9")
        keyClick(Qt.Key_Return)
        tryVerify(() => simulatedBoard.notifications().length > notifications, 5000, "a notification")
        compare(simulatedBoard.notifications().slice(-1)[0],
                "Parameter not written: The board refused the new value of Gain (root / Gain / Gain).")
        tryVerify(() => !field.isDirty && field.text === "2.75", 10000, "the field shows the board's value")
        compare(simulatedBoard.blockParameter("Fixture/Gain", "Gain"), 2.75)
        verify(board().externalMonitor.initialized)
        compare(workspace.listPanel.list.count, 1)
        verify(!workspace.stoppedNotice.visible)

        // Accepted again, the same write goes through.
        simulatedBoard.refuseMonitoringRequests(13, false)
        typeValue(field, "9")
        keyClick(Qt.Key_Return)
        tryVerify(() => simulatedBoard.blockParameter("Fixture/Gain", "Gain") === 9, 5000)
        tryVerify(() => !field.isDirty && field.text === "9", 5000)
    }

    // The model parameters' rows (Kp, Limits, Ki), each found by its name.
    function modelParameterRows(workspace) {
        const panel = workspace.listPanel
        const list = panel.list
        panel.tabBar.currentIndex = 1
        mouseClick(panel.allButton)
        typeFilter(panel, "")
        tryVerify(() => {
            for (let i = 0; i < list.count; ++i) {
                if (!list.itemAtIndex(i) || !list.itemAtIndex(i).item)
                    return false
            }
            return list.count === 3
        })
        const rows = {}
        for (let i = 0; i < list.count; ++i)
            rows[list.itemAtIndex(i).variable.name] = list.itemAtIndex(i).item
        return rows
    }

    // A row built anew shows the board's value with every digit it holds, and Send of
    // that text writes the very same value, without a note.
    function test_9e_rowBuiltAgainKeepsTheBoardsValue() {
        monitoredBoard()
        const workspace = makeWorkspace()
        let ki = modelParameterRows(workspace)["Ki"]
        const held = 0.12345678901234568
        typeValue(ki.inputField, "0.12345678901234568")
        keyClick(Qt.Key_Return)
        tryVerify(() => simulatedBoard.modelParameter("Ki") === held, 5000)
        tryVerify(() => !ki.inputField.isDirty, 5000)

        // Away to the signals and back: the rows are built again.
        workspace.listPanel.tabBar.currentIndex = 0
        tryVerify(() => workspace.listPanel.list.count > 3)
        ki = modelParameterRows(workspace)["Ki"]
        tryCompare(ki.inputField, "text", "0.12345678901234568")
        verify(!ki.inputField.isDirty)
        mouseClick(ki.sendButton)
        tryVerify(() => !ki.awaitingAnswer, 5000)
        compare(simulatedBoard.modelParameter("Ki"), held)
        compare(ki.inputField.text, "0.12345678901234568")
        compare(ki.note, "")
    }

    // A note lies inside its own row, which grows for it: the row below it takes a
    // double-click, a typed value and its Send while the note is shown.
    function test_9f_noteLeavesTheNextRowUsable() {
        monitoredBoard()
        const workspace = makeWorkspace()
        const rows = modelParameterRows(workspace)
        const kp = rows["Kp"]
        const limits = rows["Limits"]
        typeValue(kp.inputField, "40000")
        keyClick(Qt.Key_Return)
        tryVerify(() => kp.noticeShown, 5000, "a note on Kp")
        compare(kp.note, "Written as 32767: 40000 lies above the largest value this parameter holds, 32767.")
        const list = workspace.listPanel.list
        const noteBottom = kp.noteText.mapToItem(list.contentItem, 0, kp.noteText.height).y
        tryVerify(() => limits.mapToItem(list.contentItem, 0, 0).y >= noteBottom, 5000, "the rows overlap")

        tryCompare(limits.inputField, "text", "-10")
        mouseDoubleClickSequence(limits.inputField)
        verify(limits.inputField.activeFocus)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        keyClick("5")
        compare(limits.inputField.text, "5")
        mouseClick(limits.sendButton)
        tryVerify(() => simulatedBoard.modelParameter("Limits") === 5, 5000,
                  "the board holds " + simulatedBoard.modelParameter("Limits"))
        verify(kp.noticeShown)
    }

    // A text the field cannot read as one number, or too large to send, greys out Send
    // and the row says why.
    function test_9g_unsendableTextSaysWhy() {
        monitoredBoard()
        const workspace = makeWorkspace()
        const ki = modelParameterRows(workspace)["Ki"]
        typeValue(ki.inputField, "1e309")
        verify(!ki.sendButton.enabled)
        verify(ki.noteText.visible)
        compare(ki.noteText.text, "1e309 is too large a number to send.")
        typeValue(ki.inputField, "2")
        verify(ki.sendButton.enabled)
        verify(!ki.noteText.visible)
    }

    // A fault that ends the session (here the board refusing to read its parameter
    // memory back after a write): the workspace says so, and starts again.
    function test_9c_endedSessionStartsAgain() {
        monitoredBoard()
        const workspace = makeWorkspace()
        const row = gainRow(workspace)
        tryVerify(() => workspace.workPanel.grid.count === 4, 5000)
        verify(!workspace.stoppedNotice.visible)

        simulatedBoard.refuseMonitoringRequests(11, true)
        typeValue(row.inputField, "2.5")
        keyClick(Qt.Key_Return)
        tryVerify(() => workspace.stoppedNotice.visible, 5000, "the workspace says monitoring stopped")
        const reason = "The board refused monitoring request 11 (status -22)."
        compare(findChild(workspace.stoppedNotice, "failureText").text, reason)
        compare(simulatedBoard.notifications().slice(-1)[0], "Monitoring stopped: " + reason)
        compare(workspace.listPanel.list.count, 0)
        compare(workspace.listPanel.emptyTextString(), "Monitoring stopped")
        compare(workspace.workPanel.grid.count, 0)

        simulatedBoard.refuseMonitoringRequests(11, false)
        mouseClick(workspace.startAgainButton)
        tryVerify(() => board().externalMonitor.initialized, 10000, "the model is built again")
        verify(!workspace.stoppedNotice.visible)
        tryCompare(workspace.listPanel.list, "count", 1, 5000)
        tryVerify(() => workspace.workPanel.grid.count === 4, 5000)
    }

    // Section headings name the blocks: a block named "Temp/Pressure" reads so, and
    // not as the model writes a "/" inside a name.
    function test_9d_sectionHeadingsShowNames() {
        monitoredBoard()
        const workspace = makeWorkspace()
        const list = workspace.listPanel.list
        mouseClick(workspace.listPanel.allButton)
        tryVerify(() => list.count > 10)
        list.height = 20000
        wait(50)
        const headings = childrenNamed(list.contentItem, "sectionHeading").map(h => h.text)
        verify(headings.indexOf("root / Sensors / Temp/Pressure") >= 0, JSON.stringify(headings))
        verify(headings.indexOf("root / Sine Wave") >= 0, JSON.stringify(headings))
        verify(!headings.some(h => h.indexOf("//") >= 0), JSON.stringify(headings))
    }
}
