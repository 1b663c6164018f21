import QtQuick
import QtTest
import "qrc:/Modules/Monitoring/GUI"

// The value read-out over a chart fetches the newest values as the chart's frames ask,
// at most every 500 ms, on a clock that a stepped wall clock does not hold back.
TestCase {
    id: test
    name: "DataViewReadOut"
    width: 400
    height: 200
    visible: true
    when: windowShown

    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01

    // A plot container that counts how often its newest values are read.
    QtObject {
        id: plot
        property int latestReads: 0
        function getLatestValue(slot) {
            if (slot === 0)
                ++latestReads
            return 1
        }
        function getValueAtTime(slot, time) { return NaN }
    }

    Component {
        id: viewComponent
        Monitor_DataView {
            plt: plot
            showLatestY: true
        }
    }

    function cleanup() {
        wallClock.reset()
    }

    function test_readOutGoesOnAfterWallClockSteps_data() {
        return [
            { tag: "an hour back", hours: -1 },
            { tag: "a day forward", hours: 24 }
        ]
    }
    function test_readOutGoesOnAfterWallClockSteps(data) {
        const view = createTemporaryObject(viewComponent, test)
        plot.latestReads = 0
        view.refreshLatest()
        compare(plot.latestReads, 1)
        // The chart asks again at once: too soon.
        view.refreshLatest()
        compare(plot.latestReads, 1)
        wallClock.step(data.hours * 3600 * 1000)
        // The chart's frames go on asking; once the 500 ms are over, a frame fetches.
        tryVerify(() => { view.refreshLatest(); return plot.latestReads === 2 }, 10000,
                  "the read-out fetched again after the wall clock moved " + data.hours + " h")
    }
}
