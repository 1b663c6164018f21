import QtQuick
import QtTest
import ostrel.Util
import "qrc:/Modules/Monitoring/GUI"

// A chart of the workspace on a window that renders through OpenGL: its series are
// drawn by OpenGL, so that new points do not repaint the whole chart in software; on
// a virtual display, where OpenGL is rasterized in software, without multisampling.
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

    function test_seriesFollowTheWindowsGraphicsApi() {
        const pane = createTemporaryObject(chartComponent, test)
        verify(pane)
        tryVerify(() => pane.chart.GraphicsInfo.api !== GraphicsInfo.Unknown, 5000, "the window renders")
        if (pane.chart.GraphicsInfo.api !== GraphicsInfo.OpenGL)
            skip("the window does not render through OpenGL here")
        for (let i = 0; i < pane.series.length; ++i)
            verify(pane.series[i].useOpenGL, "series " + i + " is drawn by OpenGL")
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
