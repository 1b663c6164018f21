import QtQuick
import QtTest
import ostrel.Util
import "qrc:/Modules/Monitoring/GUI"

// A chart of the workspace on a window that renders through a graphics API: the
// series' lines and the axes are drawn in the window's scene and the chart itself stays
// hidden, so that no picture of it is blended into each frame; on a virtual display,
// where OpenGL is rasterized in software, the chart's picture has no antialiasing.
TestCase {
    id: test
    name: "ChartDrawing"
    width: 1600
    height: 900
    visible: true
    when: windowShown

    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01

    Component {
        id: chartComponent
        Monitor_multiPlot2D {
            modelData: null
            index: 0
            width: test.width
        }
    }

    function test_linesAreDrawnInTheWindowsScene() {
        const pane = createTemporaryObject(chartComponent, test)
        verify(pane)
        tryVerify(() => pane.chart.GraphicsInfo.api !== GraphicsInfo.Unknown, 5000, "the window renders")
        if (pane.chart.GraphicsInfo.api === GraphicsInfo.Software)
            skip("Qt Quick's software renderer draws the chart's series instead")
        const lines = findChild(pane, "seriesLines")
        verify(lines && lines.visible)
        compare(lines.colors.length, pane.series.length)
        for (let i = 0; i < pane.series.length; ++i) {
            verify(!pane.series[i].visible, "series " + i + " is left to the lines")
            verify(Qt.colorEqual(lines.colors[i], pane.series[i].color), "line " + i + " has its series' colour")
        }
        // The lines cover the plot area, so that axis values land where the axes say.
        compare(lines.x, pane.chart.plotArea.x)
        compare(lines.width, pane.chart.plotArea.width)
        compare(lines.lineWidth, pane.lineWidth * uScale)
    }

    function labelTexts(pane, name) {
        const texts = []
        for (let i = 0; i < pane.children.length; ++i)
            collectLabels(pane.children[i], name, texts)
        return texts
    }
    function collectLabels(item, name, texts) {
        if (item.objectName === name && item.visible)
            texts.push(item)
        for (let i = 0; i < item.children.length; ++i)
            collectLabels(item.children[i], name, texts)
    }

    function test_axesAreDrawnInTheWindowsScene() {
        const pane = createTemporaryObject(chartComponent, test)
        verify(pane)
        tryVerify(() => pane.chart.GraphicsInfo.api !== GraphicsInfo.Unknown, 5000, "the window renders")
        if (pane.chart.GraphicsInfo.api === GraphicsInfo.Software)
            skip("Qt Quick's software renderer draws the chart's own axes instead")
        verify(!pane.chart.visible, "the chart only lays out its plot area")
        const axes = findChild(pane, "chartAxes")
        verify(axes && axes.visible)
        verify(axes.xAxis === pane.xAxis)
        tryCompare(axes, "x", pane.chart.plotArea.x)
        compare(axes.y, pane.chart.plotArea.y)
        compare(axes.width, pane.chart.plotArea.width)
        compare(axes.height, pane.chart.plotArea.height)

        // The y axis' five ticks in its format, beside the plot and centred on their ticks.
        axes.yAxis.min = -38.3233
        axes.yAxis.max = 114.9699
        tryVerify(() => labelTexts(pane, "yLabel").map(label => label.text).join(" ") === "-38.32 0 38.32 76.65 115",
                  5000, "the y labels say the ticks' values")
        for (const label of labelTexts(pane, "yLabel")) {
            const middle = label.mapToItem(axes, 0, label.height / 2)
            verify(middle.x + label.width <= 0, "label " + label.text + " lies left of the plot")
            const tick = axes.yLabels.find(tick => tick.text === label.text)
            fuzzyCompare(middle.y, tick.position, 0.01)
        }
        // Every second from 60 to 70 on the x axis, turned as the axis says, under the plot.
        pane.xAxis.min = 60
        pane.xAxis.max = 70
        pane.xAxis.tickInterval = 1
        tryVerify(() => labelTexts(pane, "xLabel").map(label => label.text).join(" ")
                        === "60 61 62 63 64 65 66 67 68 69 70", 5000, "the x labels say the ticks' values")
        for (const label of labelTexts(pane, "xLabel")) {
            compare(label.rotation, pane.xAxis.labelsAngle)
            const centre = label.mapToItem(axes, label.width / 2, label.height / 2)
            const tick = axes.xLabels.find(tick => tick.text === label.text)
            fuzzyCompare(centre.x, tick.position, 0.01)
            verify(centre.y > axes.height + axes.tickLength, "label " + label.text + " lies under the plot")
        }
    }

    function test_softwareOpenGLDrawsWithoutMultisampling() {
        const pane = createTemporaryObject(chartComponent, test)
        verify(pane)
        tryVerify(() => pane.chart.GraphicsInfo.api !== GraphicsInfo.Unknown, 5000, "the window renders")
        if (pane.chart.GraphicsInfo.api !== GraphicsInfo.OpenGL)
            skip("the window does not render through OpenGL here")
        // A virtual display has no graphics card: OpenGL is rasterized on the processor.
        verify(GraphicsDevice.softwareOpenGL)
        verify(!pane.chart.antialiasing)
    }
}
