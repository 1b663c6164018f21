import QtQuick
import QtTest
import ostrel.Util
import "qrc:/Modules/Monitoring/GUI"

// A chart of the workspace on a window that renders through a graphics API: the
// series' lines are drawn in the window's scene and the chart's own series stay
// hidden, so that new points do not repaint the chart; on a virtual display, where
// OpenGL is rasterized in software, the chart's picture has no antialiasing.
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
