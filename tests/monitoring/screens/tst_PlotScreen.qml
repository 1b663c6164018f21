import QtQuick
import QtTest
import QtCharts
import Qt.labs.settings
import ostrel.Util
import "qrc:/Modules/Monitoring/GUI"

// The charts of the workspace against the program's board object and the simulated
// board: a signal element dropped on a slot streams into its chart and is
// remembered, the legend takes it off again, infinite samples are marked, and the
// axis limits and the pointer work as the control panel says.
TestCase {
    id: test
    name: "PlotScreen"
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

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }

    // What a signal row's element cell carries while it is dragged.
    Component {
        id: dragSourceComponent
        Rectangle {
            property var objectPointer
            property string name
            property point elementIndex
            width: 20
            height: 20
            Drag.keys: ["plotItem"]
            Drag.hotSpot.x: 10
            Drag.hotSpot.y: 10
        }
    }

    // The simulated board's own group, as the settings file keeps it, and the group
    // that earlier versions shared between every board.
    Settings {
        id: stored
        category: "Monitoring_Signal_Selections_By_Board/SIM0001"
    }
    Settings {
        id: shared
        category: "Monitoring_Signal_Selections"
    }

    function board() {
        return ostFactory.selectedDevice
    }

    function monitoredWorkspace() {
        simulatedBoard.setApplicationRunning(true)
        tryVerify(() => board() !== null && board().appRunning, 15000, "the board runs its application")
        const workspace = createTemporaryObject(workspaceComponent, test)
        verify(workspace)
        tryVerify(() => board().externalMonitor !== null && board().externalMonitor.initialized, 15000,
                  "the model is built")
        tryVerify(() => workspace.workPanel.grid && workspace.workPanel.grid.count === 4, 5000)
        return workspace
    }

    function chart(workspace, number) {
        const grid = workspace.workPanel.grid
        // Scrolled until the whole chart shows.
        const shown = () => {
            const item = grid.itemAtIndex(number)
            if (!item || !item.frameUpdates)
                return false
            grid.contentY = Math.max(0, Math.min(item.y, grid.contentHeight - grid.height))
            const top = item.mapToItem(test, 0, 0).y
            return top >= -1 && top + item.height <= test.height + 1
        }
        tryVerify(shown, 5000, "chart " + number + " in view")
        return grid.itemAtIndex(number)
    }

    // Drags an element of the signal at path onto a slot of a chart and drops it.
    function dropSignal(workspace, chartItem, slotNumber, path, name, element) {
        const signal = board().externalMonitor.signalFromPath(path)
        verify(signal, path)
        dropObject(chartItem, slotNumber, signal, name, element)
        return signal
    }

    // Drags a cell carrying object onto a slot of a chart and drops it.
    function dropObject(chartItem, slotNumber, object, name, element) {
        const plotSlot = chartItem.plotSlots.itemAt(slotNumber)
        dropAt(plotSlot.mapToItem(test, plotSlot.width / 2, plotSlot.height / 2), plotSlot, object, name, element)
    }

    // Drags a cell carrying object to a point of the test's window, where the slot
    // expected to take it must see the drag, and drops it there.
    function dropAt(point, expectedSlot, object, name, element) {
        const source = createTemporaryObject(dragSourceComponent, test,
                                             { objectPointer: object, name: name, elementIndex: element })
        // Picked up away from the chart, then moved onto the point.
        source.x = -40
        source.y = -40
        source.Drag.active = true
        source.x = point.x - 20
        source.y = point.y - 20
        source.x = point.x - 10
        source.y = point.y - 10
        tryVerify(() => expectedSlot.containsDrag, 10000, "the slot sees the drag")
        source.Drag.drop()
        source.Drag.active = false
        source.destroy()
    }

    function cleanup() {
        simulatedBoard.acknowledgeStreams(true)
        simulatedBoard.refuseMonitoringRequests(15, false)
    }

    function key(name, plot, slot) {
        return name + plot + "-" + slot
    }

    function test_dropStreamsIntoTheChartAndIsRemembered() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 1)
        const signal = dropSignal(workspace, plot, 2, "root/Sine Wave/1", "sine[1\u20221]", Qt.point(0, 0))

        compare(stored.value(key("SigName", 1, 2)), "sine[1\u20221]")
        compare(stored.value(key("SigPath", 1, 2)), "root/Sine Wave/1")
        compare(stored.value(key("ElementIndex", 1, 2)), Qt.point(0, 0))
        compare(board().serialNumber, "SIM0001")
        compare(shared.value(key("SigPath", 1, 2), ""), "", "remembered for the board alone")
        compare(simulatedBoard.slotSignalPath(plot.plt, 2), "root/Sine Wave/1")
        tryVerify(() => simulatedBoard.streamRequests(1).indexOf("+") >= 0,
                  5000, "the board was asked to stream the sine")
        tryVerify(() => simulatedBoard.sampleCount(plot.plt, 2) > 50, 5000)

        // Drawn in the slot's colour, once per frame.
        const series = plot.series[2]
        verify(Qt.colorEqual(series.color, "#E31F40"))
        tryVerify(() => series.count > 10, 5000, "the chart draws the samples")
        // A point without a value breaks the line where the board's samples are missing
        // (a board held on a loaded machine skips steps); every other point is the sine's.
        let drawn = 0
        for (let i = 0; i < series.count; i += Math.max(1, Math.floor(series.count / 20))) {
            const y = series.at(i).y
            if (isNaN(y))
                continue
            verify(y >= -1.0001 && y <= 1.0001, "a sine of amplitude 1: " + y)
            ++drawn
        }
        verify(drawn > 0, "the chart draws values")
        const entry = plot.legend.itemAt(2)
        verify(entry.visible)
        compare(entry.label.text, "sine[1\u20221]")
        verify(!plot.legend.itemAt(0).visible)

        // The legend's button takes it off the chart and out of the stored selection.
        mouseClick(entry.removeButton)
        compare(stored.value(key("SigName", 1, 2)), "")
        compare(stored.value(key("SigPath", 1, 2)), "")
        compare(stored.value(key("ElementIndex", 1, 2)), "")
        verify(!entry.visible)
        compare(simulatedBoard.slotSignalPath(plot.plt, 2), "")
        tryVerify(() => simulatedBoard.streamRequests(1).endsWith("-"), 5000, "the stream was stopped")
    }

    // A signal dropped in the gap between two slots' pills, or in the strip between two
    // charts, goes to the nearer slot, which lights up while the drag is over the gap:
    // it is not ignored without a sign. The grid has one chart to a row, so a strip
    // lies between a chart's last slot and the next chart's first. Each row names the
    // upper and the lower slot as [chart, slot]; the point lies 1 pixel from the gap's
    // edge on the nearer side, or with "edge", 1 pixel beyond it inside the chart.
    function test_dropBetweenTwoSlotsGoesToTheNearerOne_data() {
        return [
            { tag: "just below slot 1", upper: [2, 1], lower: [2, 2], nearer: "upper" },
            { tag: "just above slot 2", upper: [2, 1], lower: [2, 2], nearer: "lower" },
            { tag: "just below slot 0", upper: [2, 0], lower: [2, 1], nearer: "upper" },
            { tag: "the strip's top, below chart 1", upper: [1, 3], lower: [2, 0], nearer: "upper" },
            { tag: "the strip's bottom, above chart 2", upper: [1, 3], lower: [2, 0], nearer: "lower" },
            { tag: "the strip's top, below chart 0", upper: [0, 3], lower: [1, 0], nearer: "upper" },
            { tag: "chart 1's bottom edge", upper: [1, 3], lower: [2, 0], nearer: "upper", edge: true },
            { tag: "chart 2's top edge", upper: [1, 3], lower: [2, 0], nearer: "lower", edge: true },
        ]
    }

    function test_dropBetweenTwoSlotsGoesToTheNearerOne(data) {
        const workspace = monitoredWorkspace()
        const grid = workspace.workPanel.grid
        const upperChart = chart(workspace, data.upper[0])
        const lowerChart = chart(workspace, data.lower[0])
        const above = upperChart.plotSlots.itemAt(data.upper[1]).pill
        const below = lowerChart.plotSlots.itemAt(data.lower[1]).pill
        // The gap's edges in the grid's content: the pills' within a chart, else the charts'.
        const sameChart = upperChart === lowerChart
        const upperEdge = sameChart ? above : upperChart
        const gapTop = upperEdge.mapToItem(grid.contentItem, 0, upperEdge.height).y
        const gapBottom = (sameChart ? below : lowerChart).mapToItem(grid.contentItem, 0, 0).y
        verify(gapBottom - gapTop >= 3, "a gap of " + (gapBottom - gapTop) + " pixels")
        const inward = data.edge ? -1 : 1
        const y = data.nearer === "upper" ? gapTop + inward : gapBottom - inward
        // Scrolled so that the gap lies in the middle of the view.
        grid.contentY = Math.max(0, Math.min(y - grid.height / 2, grid.contentHeight - grid.height))
        const point = grid.contentItem.mapToItem(test, above.mapToItem(grid.contentItem, above.width / 2, 0).x, y)
        const view = grid.mapToItem(test, 0, 0)
        verify(point.y > view.y && point.y < view.y + grid.height, "the point in view")

        const nearer = data.nearer === "upper" ? data.upper : data.lower
        const other = data.nearer === "upper" ? data.lower : data.upper
        const nearerChart = data.nearer === "upper" ? upperChart : lowerChart
        const signal = board().externalMonitor.signalFromPath("root/Sine Wave/1")
        dropAt(point, nearerChart.plotSlots.itemAt(nearer[1]), signal, "sine[1\u20221]", Qt.point(0, 0))
        compare(stored.value(key("SigPath", nearer[0], nearer[1])), "root/Sine Wave/1")
        compare(stored.value(key("SigPath", other[0], other[1]), ""), "")
        compare(simulatedBoard.slotSignalPath(nearerChart.plt, nearer[1]), "root/Sine Wave/1")
        compare(nearerChart.plotSlots.itemAt(nearer[1]).name, "sine[1\u20221]")
        chart(workspace, nearer[0])
        mouseClick(nearerChart.legend.itemAt(nearer[1]).removeButton)
    }

    // Charts with nothing to show draw nothing: once the screen has settled (its
    // opening animations take a few seconds on a busy machine), the window renders no
    // frames while nothing on it changes.
    function test_idleChartsDrawNothing() {
        const workspace = monitoredWorkspace()
        chart(workspace, 0)
        let frames = 0
        const count = () => { ++frames }
        const window = test.Window.window
        window.afterRendering.connect(count)
        let quiet = false
        for (let second = 0; second < 15 && !quiet; ++second) {
            frames = 0
            wait(1000)
            quiet = frames <= 1
        }
        window.afterRendering.disconnect(count)
        verify(quiet, "the window still renders " + frames + " frames a second")
    }

    // A chart scrolled out of view takes no points while its signal streams, and takes
    // them again once it is back in view.
    function test_chartsOutOfViewAreNotRedrawn() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 3)
        dropSignal(workspace, plot, 0, "root/Ramp/1", "ramp[1\u20221]", Qt.point(0, 0))
        const grid = workspace.workPanel.grid
        const spy = createTemporaryObject(signalSpyComponent, test, { target: plot.plt, signalName: "seriesChanged" })
        tryVerify(() => spy.count > 0, 10000, "the chart in view takes the streamed points")

        grid.contentY = 0
        tryVerify(() => plot.mapToItem(test, 0, 0).y >= test.height, 10000, "the chart is out of view")
        wait(100)
        spy.clear()
        wait(500)
        compare(spy.count, 0, "the chart out of view takes no points")

        chart(workspace, 3)
        tryVerify(() => spy.count > 0, 10000, "back in view, the chart takes the points again")
        mouseClick(plot.legend.itemAt(0).removeButton)
    }

    // Kept hidden behind another screen, the workspace refreshes no chart while its
    // signals stream; shown again, its charts take the points again.
    function test_hiddenWorkspaceRefreshesNoChart() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 0)
        dropSignal(workspace, plot, 0, "root/Ramp/1", "ramp[1\u20221]", Qt.point(0, 0))
        const spy = createTemporaryObject(signalSpyComponent, test, { target: plot.plt, signalName: "seriesChanged" })
        tryVerify(() => spy.count > 0, 10000, "the shown chart takes the streamed points")

        workspace.visible = false
        wait(100)
        spy.clear()
        wait(500)
        compare(spy.count, 0, "the hidden workspace's chart takes points")

        workspace.visible = true
        tryVerify(() => spy.count > 0, 10000, "shown again, the chart takes the points again")
        mouseClick(plot.legend.itemAt(0).removeButton)
    }

    // Samples that the board streamed and that never arrived are counted on the plot
    // screen, in red once there are any. (A board in this process also loses the
    // steps of a tick that comes more than a second late, as when the test's thread was
    // busy building a screen: the count starts from what it is.)
    function test_lostSamplesAreShown() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 0)
        dropSignal(workspace, plot, 1, "root/Sine Wave/1", "sine[1\u20221]", Qt.point(0, 0))
        tryVerify(() => simulatedBoard.sampleCount(plot.plt, 1) > 50, 5000)
        const monitor = board().externalMonitor
        const loss = workspace.workPanel.lossText
        verify(loss.visible)
        const before = countShown(monitor, loss)
        verify(Qt.colorEqual(loss.color, before > 0 ? "#E31F40" : "#8A8A8A"))

        const notSentBefore = simulatedBoard.samplesNotSent()
        simulatedBoard.loseDataMessages(3)
        tryVerify(() => simulatedBoard.samplesNotSent() > notSentBefore, 5000, "the board's link loses messages")
        simulatedBoard.loseDataMessages(0)
        const notSent = simulatedBoard.samplesNotSent() - notSentBefore
        // Counted once the stream has run on a second past the gap, shown within the
        // report interval.
        tryVerify(() => monitor.lostSamples >= before + notSent, 5000, "every sample not sent is counted")
        countShown(monitor, loss)
        verify(Qt.colorEqual(loss.color, "#E31F40"))

        // The board's clock leaps an hour with the link kept, and only its last second is
        // sent: the samples it skipped never left the board, and the datagrams on both
        // sides of the leap came milliseconds apart. Past the late window the count has
        // not taken them in (an hour of this signal is millions; a busy machine's late
        // ticks are a few thousand at most).
        const beforeLeap = countShown(monitor, loss)
        simulatedBoard.jumpClock(3600)
        const pastTheWindow = simulatedBoard.latestTime(plot.plt, 1) + 7
        tryVerify(() => simulatedBoard.latestTime(plot.plt, 1) > pastTheWindow, 15000, "the board streams on")
        verify(countShown(monitor, loss) < beforeLeap + 100000, "the leap counted: " + monitor.lostSamples)
        // Past 999,999 the count is still a whole number, its digits grouped as the
        // user's number locale groups them (C not at all).
        const groupMark = Qt.locale(NumberReader.localeName).groupSeparator
        compare(loss.count(1764912).split(groupMark).join(""), "1764912")
        verify(/^1\D?764\D?912$/.test(loss.count(1764912)), loss.count(1764912))
        mouseClick(plot.legend.itemAt(1).removeButton)
    }

    // A board whose clock starts again with its link kept: once the new clock has come
    // for the wait that tells it, the chart goes on with it, and keeps moving.
    function test_theChartFollowsAClockThatStartsAgain() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 0)
        dropSignal(workspace, plot, 1, "root/Sine Wave/1", "sine[1\u20221]", Qt.point(0, 0))
        tryVerify(() => simulatedBoard.sampleCount(plot.plt, 1) > 50, 5000)
        // Far enough ahead that the new clock's samples are no late ones of this one.
        simulatedBoard.jumpClock(60)
        tryVerify(() => simulatedBoard.latestTime(plot.plt, 1) > 60, 5000, "the clock leapt")
        simulatedBoard.restartClock(1)
        tryVerify(() => simulatedBoard.latestTime(plot.plt, 1) < 30, 20000,
                  "the chart is on the new clock: " + simulatedBoard.latestTime(plot.plt, 1))
        const onTheNewClock = simulatedBoard.latestTime(plot.plt, 1)
        tryVerify(() => simulatedBoard.latestTime(plot.plt, 1) > onTheNewClock, 5000, "the chart moves on")
        mouseClick(plot.legend.itemAt(1).removeButton)
    }

    // Waits until the text shows the monitor's count, and gives that count. Both are
    // read at once: the monitor counts losses as they come and the text follows at most
    // once per report interval, so a count read earlier may not be the one shown (a
    // busy machine loses more samples meanwhile).
    function countShown(monitor, loss) {
        let count = monitor.lostSamples
        const shown = () => {
            count = monitor.lostSamples
            return loss.text === "Samples lost: " + grouped(count)
        }
        for (let waited = 0; !shown() && waited < 5000; waited += 50)
            wait(50)
        compare(loss.text, "Samples lost: " + grouped(count))
        return count
    }

    // The count's digits grouped in threes from the right, as a user reads it and the
    // log writes it ("1,234,567"). Qt 6.4's JavaScript engine doubles the commas of a
    // replace with a look-ahead for this ("1,,234,,567"): the digits are sliced instead.
    // The count as the user's number locale groups it: its digits, and a group mark
    // before each three from the right, where the locale groups at all.
    function grouped(count, numberLocale) {
        const digits = String(count)
        const locale = numberLocale || Qt.locale(NumberReader.localeName)
        if (locale.name === "C")
            return digits
        let text = digits.slice(0, (digits.length - 1) % 3 + 1)
        for (let start = text.length; start < digits.length; start += 3)
            text += locale.groupSeparator + digits.slice(start, start + 3)
        return text
    }

    function test_groupedCounts_data() {
        return [
            { tag: "0", count: 0, text: "0" },
            { tag: "999", count: 999, text: "999" },
            { tag: "1,000", count: 1000, text: "1,000" },
            { tag: "12,345", count: 12345, text: "12,345" },
            { tag: "1,234,567", count: 1234567, text: "1,234,567" },
        ]
    }

    function test_groupedCounts(data) {
        compare(grouped(data.count, Qt.locale("en_US")), data.text)
    }

    function test_foreignDropsChangeNothing_data() {
        return [
            { tag: "no object", object: "none" },
            { tag: "not a variable", object: "item" },
            { tag: "a parameter", object: "root/Gain/Gain" },
        ]
    }

    function test_foreignDropsChangeNothing(data) {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 0)
        let object = null
        if (data.object === "item")
            object = plot
        else if (data.object !== "none")
            object = board().externalMonitor.simulinkVariables.find(v => v.path === data.object)
        dropObject(plot, 1, object, "dropped", Qt.point(0, 0))
        compare(stored.value(key("SigPath", 0, 1), ""), "")
        compare(stored.value(key("SigName", 0, 1), ""), "")
        compare(plot.plotSlots.itemAt(1).name, "")
        verify(!plot.legend.itemAt(1).visible)
        compare(simulatedBoard.slotSignalPath(plot.plt, 1), "")
    }

    function test_restoredSlotsShowTheirNames() {
        // A slot stored by an earlier drop comes back with its monitor and its name.
        let workspace = monitoredWorkspace()
        let plot = chart(workspace, 3)
        dropSignal(workspace, plot, 0, "root/Ramp/1", "ramp[1\u20221]", Qt.point(0, 0))
        simulatedBoard.setApplicationRunning(false)
        tryVerify(() => !board().externalMonitor, 10000)
        workspace.destroy()

        workspace = monitoredWorkspace()
        plot = chart(workspace, 3)
        compare(plot.plotSlots.itemAt(0).name, "ramp[1\u20221]")
        verify(plot.legend.itemAt(0).visible)
        compare(simulatedBoard.slotSignalPath(plot.plt, 0), "root/Ramp/1")
        // It streams again. (The grid may build its charts anew while the monitor
        // settles: each look takes the chart that is there.)
        tryVerify(() => simulatedBoard.sampleCount(chart(workspace, 3).plt, 0) > 10, 5000, "the slot streams")
        plot = chart(workspace, 3)
        mouseClick(plot.legend.itemAt(0).removeButton)
        compare(simulatedBoard.slotSignalPath(plot.plt, 0), "")
    }

    function test_infiniteSamplesAreMarked() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 0)
        const signal = dropSignal(workspace, plot, 3, "root/Saturation/1", "inf bursts[1\u20221]", Qt.point(0, 0))
        const entry = plot.legend.itemAt(3)
        let marked = false
        let cleared = false
        const look = () => {
            if (signal.valueClass === 1)
                marked = marked || (entry.label.text === "inf bursts[1\u20221] (Inf)"
                                    && Qt.colorEqual(entry.label.color, "#E31F40"))
            else
                cleared = cleared || (marked && entry.label.text === "inf bursts[1\u20221]"
                                      && Qt.colorEqual(entry.label.color, "black"))
        }
        signal.valueClassChanged.connect(look)
        tryVerify(() => marked && cleared, 8000, "an infinite burst is marked, and the mark goes with it")
        signal.valueClassChanged.disconnect(look)
        mouseClick(entry.removeButton)
    }

    function test_limits() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 2)
        dropSignal(workspace, plot, 1, "root/Sine Wave/1", "sine[1\u20221]", Qt.point(0, 0))
        const plt = plot.plt
        // Automatic: the fields follow the range and cannot be edited.
        tryVerify(() => plt.yMax > 1 && plt.yMax < 2, 5000, "automatic range around the sine: " + plt.yMax)
        verify(!plot.upperLimit.enabled && !plot.lowerLimit.enabled)
        compare(plot.upperLimit.value, plt.yMax)

        // Off: the limits are the ones the fields show.
        const shownLow = plot.lowerLimit.value
        const shownHigh = plot.upperLimit.value
        mouseClick(plot.autoRangeSwitch)
        verify(!plt.autoRange)
        compare(plt.yMin, shownLow)
        compare(plt.yMax, shownHigh)
        wait(300)
        compare(plt.yMin, shownLow)
        verify(plot.upperLimit.enabled)

        // An edit sets its limit; a lower limit above the upper one is refused and
        // the field shows the limit again.
        const typeInto = (box, text) => {
            const editor = box.textInputItem
            editor.forceActiveFocus()
            editor.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const c of text)
                keyClick(c)
            keyClick(Qt.Key_Return)
        }
        typeInto(plot.upperLimit, "5")
        compare(plt.yMax, 5)
        typeInto(plot.lowerLimit, "7")
        compare(plt.yMin, shownLow)
        compare(plot.lowerLimit.value, shownLow)
        compare(plot.lowerLimit.textInputItem.text, plt.formatDouble(shownLow))

        mouseClick(plot.autoRangeSwitch)
        verify(plt.autoRange)
        tryVerify(() => plt.yMax < 2, 10000)
        mouseClick(plot.legend.itemAt(1).removeButton)
    }

    // A limit field writes back only what the user typed: limits a few units of the
    // seventh digit apart, focused and left without a key, stay as they were, and the
    // fields show them apart.
    function test_untypedLimitsStay() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 1)
        const plt = plot.plt
        mouseClick(plot.autoRangeSwitch)
        verify(!plt.autoRange)
        plt.yMin = 0.9999996
        plt.yMax = 1.0000004
        verify(plt.yMin === 0.9999996 && plt.yMax === 1.0000004)
        tryVerify(() => plot.upperLimit.textInputItem.text !== plot.lowerLimit.textInputItem.text, 5000,
                  "the fields show the limits apart: " + plot.upperLimit.textInputItem.text)
        mouseClick(plot.upperLimit.textInputItem)
        verify(plot.upperLimit.textInputItem.activeFocus)
        mouseClick(plot.lowerLimit.textInputItem)
        verify(plot.lowerLimit.textInputItem.activeFocus)
        plot.forceActiveFocus()
        verify(!plot.lowerLimit.textInputItem.activeFocus)
        // Exactly: compare() takes numbers a few millionths apart as equal.
        verify(plt.yMax === 1.0000004, "the upper limit became " + plt.yMax)
        verify(plt.yMin === 0.9999996, "the lower limit became " + plt.yMin)
        compare(plt.limitNote, "")
        mouseClick(plot.autoRangeSwitch)
        verify(plt.autoRange)
    }

    // Auto Range turned on after any upper limit puts the automatic range on the
    // chart at once: the window goes on drawing, and the axis never holds more than a
    // bounded number of ticks.
    function test_autoRangeAfterAnyLimit_data() {
        return [
            { tag: "1000", limit: "1000" },
            { tag: "20000", limit: "20000" },
            { tag: "1e19", limit: "10000000000000000000" }
        ]
    }

    function test_autoRangeAfterAnyLimit(data) {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 3)
        const plt = plot.plt
        mouseClick(plot.autoRangeSwitch)
        verify(!plt.autoRange)
        const editor = plot.upperLimit.textInputItem
        editor.forceActiveFocus()
        editor.selectAll()
        keyClick(Qt.Key_Backspace)
        for (const c of data.limit)
            keyClick(c)
        keyClick(Qt.Key_Return)
        compare(plt.yMax, Number(data.limit))
        waitForRendering(plot, 5000)

        mouseClick(plot.autoRangeSwitch)
        verify(plt.autoRange)
        verify(plot.autoRangeSwitch.checked)
        tryVerify(() => plt.yMax <= 1, 5000, "the automatic range, not " + plt.yMax)
        waitForRendering(plot, 5000)
        const axis = plot.yAxis
        verify(axis.tickType === ValueAxis.TicksDynamic && (axis.max - axis.min) / axis.tickInterval <= 4 + 1e-9,
               "ticks every " + axis.tickInterval + " from " + axis.min + " to " + axis.max)
    }

    // A limit that is not taken snaps back in its field and the panel says why; the
    // next limit that is taken puts the word away.
    function test_refusedLimitSaysWhy() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 0)
        const plt = plot.plt
        // Auto Range turned off keeps the range shown as the limits. The chart holds no
        // signal, but the range a signal of an earlier test left on it (a ramp's 6 to
        // 8, above the 5 typed below) stays until the chart draws its next frame.
        tryVerify(() => plt.yMin < 0 && plt.yMax > 0, 5000,
                  "the automatic range of the empty chart, around 0")
        mouseClick(plot.autoRangeSwitch)
        verify(!plt.autoRange)
        const typeInto = (box, text) => {
            const editor = box.textInputItem
            editor.forceActiveFocus()
            editor.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const c of text)
                keyClick(c)
            keyClick(Qt.Key_Return)
        }
        typeInto(plot.upperLimit, "5")
        compare(plt.yMax, 5)
        verify(plot.limitNote, "the panel has no place for a word on the limits")
        verify(!plot.limitNote.visible)
        typeInto(plot.lowerLimit, "7")
        compare(plot.lowerLimit.value, plt.yMin)
        compare(plot.limitNote.text, "The lower limit must lie below the upper limit, 5.")
        verify(plot.limitNote.visible)
        typeInto(plot.lowerLimit, "-3")
        compare(plt.yMin, -3)
        tryVerify(() => !plot.limitNote.visible, 5000, "the word on the refused limit goes")
        mouseClick(plot.autoRangeSwitch)
    }

    // The limit fields take what they show, typed a key at a time: either notation and
    // either decimal mark; a limit the chart cannot draw is refused with its reason,
    // never cut short.
    function test_typedLimits() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 1)
        const plt = plot.plt
        tryVerify(() => plt.yMin < 0 && plt.yMax > 0, 5000, "the automatic range of the empty chart, around 0")
        mouseClick(plot.autoRangeSwitch)
        verify(!plt.autoRange)
        const typeInto = (box, text) => {
            const editor = box.textInputItem
            editor.forceActiveFocus()
            editor.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const c of text)
                keyClick(c)
            keyClick(Qt.Key_Return)
        }
        const steps = [
            { field: plot.upperLimit, typed: "1e19", yMin: plt.yMin, yMax: 1e19, note: "" },
            { field: plot.lowerLimit, typed: "-0.25", yMin: -0.25, yMax: 1e19, note: "" },
            { field: plot.upperLimit, typed: "1.5", yMin: -0.25, yMax: 1.5, note: "" },
            { field: plot.lowerLimit, typed: "-5e18", yMin: -5e18, yMax: 1.5, note: "" },
            { field: plot.upperLimit, typed: "1e400", yMin: -5e18, yMax: 1.5,
              note: "The upper limit must be a finite number." },
            // Texts that read as no finite number are refused the same way, never 0.
            { field: plot.upperLimit, typed: "nan", yMin: -5e18, yMax: 1.5,
              note: "The upper limit must be a finite number." },
            { field: plot.upperLimit, typed: "inf", yMin: -5e18, yMax: 1.5,
              note: "The upper limit must be a finite number." },
            { field: plot.upperLimit, typed: "", yMin: -5e18, yMax: 1.5,
              note: "The upper limit must be a finite number." },
            { field: plot.lowerLimit, typed: "-Infinity", yMin: -5e18, yMax: 1.5,
              note: "The lower limit must be a finite number." },
            { field: plot.lowerLimit, typed: "abc", yMin: -5e18, yMax: 1.5,
              note: "The lower limit must be a finite number." },
            { field: plot.upperLimit, typed: "12abc", yMin: -5e18, yMax: 1.5,
              note: "The upper limit must be a finite number." },
            // Marks that make no one number are refused, never dropped.
            { field: plot.upperLimit, typed: "0.1.2", yMin: -5e18, yMax: 1.5,
              note: "The upper limit must be a finite number." },
            { field: plot.upperLimit, typed: "1,2,3", yMin: -5e18, yMax: 1.5,
              note: "The upper limit must be a finite number." },
            { field: plot.upperLimit, typed: "1e308", yMin: -5e18, yMax: 1e308, note: "" },
            { field: plot.lowerLimit, typed: "-1e308", yMin: -5e18, yMax: 1e308,
              note: "The range from -1e+308 to 1e+308 is too wide to draw." }
        ]
        for (const step of steps) {
            typeInto(step.field, step.typed)
            compare(plt.yMin, step.yMin, step.typed)
            compare(plt.yMax, step.yMax, step.typed)
            compare(plt.limitNote, step.note, step.typed)
            compare(step.field.value, step.field === plot.upperLimit ? plt.yMax : plt.yMin, step.typed)
            // A text that is no number stays as typed, until the user changes it; a number
            // the chart refuses gives way to the limit that holds.
            const noNumber = isNaN(step.field.valueFromText(step.typed))
            compare(step.field.textInputItem.text, noNumber ? step.typed : plt.formatDouble(step.field.value),
                    step.typed)
        }
        typeInto(plot.upperLimit, "5")
        typeInto(plot.lowerLimit, "-3")
        mouseClick(plot.autoRangeSwitch)
    }

    function test_pointerOverTheChart() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 0)
        dropSignal(workspace, plot, 0, "root/Ramp/1", "ramp[1\u20221]", Qt.point(0, 0))
        const area = findChild(plot, "chartMouse")
        const view = plot.dataView

        // Outside the plot area, unfixed: no cursor, the newest values, shown as they
        // come (the ramp rises by 1 a second and starts again from 0 at 10).
        mouseMove(area, 2, 2)
        verify(!plot.dataCursor.visible)
        verify(!view.showX && view.showLatestY)
        const shownValue = findChild(view, "slotValue")
        const newest = () => {
            const latest = plot.plt.getLatestValue(0)
            const value = view.values[0]
            return value > 0 && latest - value >= 0 && latest - value < 1
                   && shownValue.text === Math.abs(value).toPrecision(5)
        }
        // A busy machine may hold the read-out back a while; it still has to catch up.
        tryVerify(newest, 10000, "read-out " + shownValue.text + " of " + plot.plt.getLatestValue(0))
        const first = view.values[0]
        tryVerify(() => view.values[0] !== first && newest(), 10000, "the read-out moves on from " + first)

        // A right click three times comes back to the first line width.
        compare(plot.lineWidth, 2)
        const inside = Qt.point(plot.chart.plotArea.x + plot.chart.plotArea.width / 2,
                                plot.chart.plotArea.y + plot.chart.plotArea.height / 2)
        const widths = []
        for (let i = 0; i < 3; ++i) {
            mouseClick(area, inside.x, inside.y, Qt.RightButton)
            widths.push(plot.lineWidth)
        }
        compare(widths, [3, 1, 2])

        // The cursor shows the time under the pointer.
        mouseMove(area, inside.x, inside.y)
        verify(plot.dataCursor.visible)
        const axis = plot.xAxis
        tryVerify(() => Math.abs(plot.dataCursor.cursorX - (axis.min + axis.max) / 2) < (axis.max - axis.min) / 20,
                  2000, "time " + plot.dataCursor.cursorX + " in the middle of " + axis.min + " to " + axis.max)

        // A left click fixes the cursor where it is: the read-out shows its time.
        mouseClick(area, inside.x, inside.y, Qt.LeftButton)
        verify(plot.dataCursor.fix)
        mouseMove(area, 2, 2)
        verify(plot.dataCursor.visible && view.showX)
        tryVerify(() => plot.dataCursor.cursorX > 0, 10000, "the cursor's time")
        mouseClick(area, inside.x, inside.y, Qt.LeftButton)
        verify(!plot.dataCursor.fix)

        // Past the newest sample (the page's right end, which the ramp has not reached)
        // there is no value: a dimmed dash, nothing to copy, never a 0.
        mouseMove(area, plot.chart.plotArea.x + plot.chart.plotArea.width - 2, inside.y)
        tryVerify(() => shownValue.text === "\u2014", 5000, "past the newest sample: " + shownValue.text)
        verify(shownValue.opacity < 1)
        verify(isNaN(view.values[0]))
        mouseClick(plot.legend.itemAt(0).removeButton)
    }

    // A stream the board refuses: the slot does not pass for a live one; its legend
    // says "refused" and its read-out "not streaming", both dimmed, and no value is
    // shown. A signal the board streams in another slot reads as usual.
    function test_refusedStreamSaysNotStreaming() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 1)
        dropSignal(workspace, plot, 0, "root/Ramp/1", "ramp[1\u20221]", Qt.point(0, 0))
        tryVerify(() => simulatedBoard.sampleCount(plot.plt, 0) > 10, 5000, "the ramp streams")
        simulatedBoard.refuseMonitoringRequests(15, true)
        const notifications = simulatedBoard.notifications().length
        dropSignal(workspace, plot, 1, "root/Constant/1", "level[1\u20221]", Qt.point(0, 0))
        tryVerify(() => simulatedBoard.notifications().length > notifications, 5000, "the refusal is posted")
        simulatedBoard.refuseMonitoringRequests(15, false)

        const refused = plot.legend.itemAt(1)
        tryCompare(refused.label, "text", "level[1\u20221] (refused)")
        verify(Qt.colorEqual(refused.label.color, "#8A8A8A"))
        const streaming = plot.legend.itemAt(0)
        compare(streaming.label.text, "ramp[1\u20221]")
        verify(Qt.colorEqual(streaming.label.color, "black"))

        mouseMove(findChild(plot, "chartMouse"), 2, 2)
        const values = []
        const content = plot.dataView.content
        const collect = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === "slotValue" && child.parent.visible)
                    values.push(child)
                collect(child)
            }
        }
        collect(content)
        compare(values.length, 2)
        tryCompare(values[1], "text", "not streaming")
        verify(values[1].opacity < 1)
        verify(values[0].opacity === 1)
        tryVerify(() => values[0].text !== "not streaming" && Number(values[0].text) > 0, 5000,
                  "the ramp's read-out: " + values[0].text)
        compare(simulatedBoard.sampleCount(plot.plt, 1), 0)

        // Taken off and dropped again while the board streams: it streams, unmarked.
        mouseClick(refused.removeButton)
        dropSignal(workspace, plot, 1, "root/Constant/1", "level[1\u20221]", Qt.point(0, 0))
        tryVerify(() => simulatedBoard.sampleCount(plot.plt, 1) > 0, 5000, "the level streams")
        compare(plot.legend.itemAt(1).label.text, "level[1\u20221]")
        tryVerify(() => values[1].text !== "not streaming", 5000)
        mouseClick(plot.legend.itemAt(1).removeButton)
        mouseClick(plot.legend.itemAt(0).removeButton)
    }

    // A board that streams but never acknowledges the request: after the time-out of
    // 5 s a notification says that the board did not answer, naming the signal.
    function test_unacknowledgedStreamIsReported() {
        const workspace = monitoredWorkspace()
        const plot = chart(workspace, 2)
        simulatedBoard.acknowledgeStreams(false)
        const notifications = simulatedBoard.notifications().length
        const requests = simulatedBoard.streamRequests(3)
        dropSignal(workspace, plot, 0, "root/Constant/1", "level[1\u20221]", Qt.point(0, 0))
        tryVerify(() => simulatedBoard.streamRequests(3).length > requests.length, 10000, "the board was asked")
        // Not before the time-out: a busy machine may hold this wait back, not make the
        // time-out early, so the wait leaves it two seconds.
        wait(3000)
        compare(simulatedBoard.notifications().length, notifications)
        tryVerify(() => simulatedBoard.notifications().length > notifications, 10000, "a notification after 5 s")
        compare(simulatedBoard.notifications().slice(-1)[0],
                "No answer from the board: The board did not answer within 5 s the request to stream "
                + "level (root / Constant / 1).")
        compare(simulatedBoard.sampleCount(plot.plt, 0), 0)
        simulatedBoard.acknowledgeStreams(true)
        mouseClick(plot.legend.itemAt(0).removeButton)
    }
}
