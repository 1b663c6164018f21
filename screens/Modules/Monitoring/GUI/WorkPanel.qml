import QtQuick
import ostrel.Util

// The plot area of the workspace: a scrolling column of charts, one for each plot
// container of the selected board's monitor, refreshed at the display's pace (or
// less often where the processor draws them).
Item {
    id: workPanel

    readonly property var board: ostFactory.selectedDevice
    readonly property var monitor: board ? board.externalMonitor : null
    readonly property var containers: board && board.appRunning && monitor ? monitor.plotContainers : 0
    readonly property Item grid: gridRepeater.count > 0 ? gridRepeater.itemAt(0) : null
    readonly property alias lossText: lossText

    clip: true

    Repeater {
        id: gridRepeater
        model: workPanel.board ? [workPanel.board] : []

        GridView {
            id: chartGrid
            objectName: "chartGrid"
            width: workPanel.width
            height: workPanel.height
            cellWidth: workPanel.width
            cellHeight: hRef * 460 / 1080
            leftMargin: 7 * uScale
            rightMargin: 7 * uScale
            boundsBehavior: Flickable.StopAtBounds
            highlightFollowsCurrentItem: false
            snapMode: GridView.SnapToRow
            // Every chart stays built, so each keeps its series and axes.
            cacheBuffer: 10 * cellHeight
            model: workPanel.containers

            delegate: Monitor_multiPlot2D {
                width: chartGrid.width - chartGrid.leftMargin - chartGrid.rightMargin
                monitor: workPanel.monitor
            }

            // Charts scrolled out of view are kept but not redrawn: they take their
            // points again as soon as they come into view.
            function refreshCharts() {
                const top = chartGrid.contentY
                const bottom = top + chartGrid.height
                for (let i = 0; i < chartGrid.contentItem.children.length; ++i) {
                    const chart = chartGrid.contentItem.children[i]
                    if (chart.frameUpdates && chart.y < bottom && chart.y + chart.height > top)
                        chart.refresh()
                }
            }

            // The charts take what came in at the display's pace. Each draws only when
            // its data or its range changed: nothing else asks the window for frames.
            // Drawn by the processor (Qt Quick's software renderer or a software OpenGL
            // rasterizer, which composes the whole window for each frame), they take
            // it 20 times a second: a scrolling plot looks the same, the processor
            // draws less than half as many frames, and each new frame no longer waits
            // behind the previous one.
            Timer {
                id: refreshTimer
                readonly property bool drawnInSoftware: chartGrid.GraphicsInfo.api === GraphicsInfo.Software
                                                        || GraphicsDevice.softwareOpenGL
                interval: drawnInSoftware ? 50 : 16
                repeat: true
                // Not while the workspace is hidden (the view stack keeps it behind
                // another screen): shown again, the charts take what came meanwhile.
                running: chartGrid.count > 0 && chartGrid.visible
                onTriggered: chartGrid.refreshCharts()
            }
        }
    }

    // What the board streamed that never reached the charts, over the charts' corner.
    Rectangle {
        readonly property bool lost: lossText.lostSamples > 0 || lossText.droppedDatagrams > 0 || lossText.silent
        visible: workPanel.containers !== 0
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 16 * uScale
        anchors.bottomMargin: 12 * uScale
        width: lossText.width + 10 * uScale
        height: lossText.height + 4 * uScale
        radius: height / 2
        color: "#CCFFFFFF"
        z: 1

        Text {
            id: lossText
            objectName: "lostSamples"
            readonly property real lostSamples: workPanel.monitor ? workPanel.monitor.lostSamples : 0
            readonly property real droppedDatagrams: workPanel.monitor ? workPanel.monitor.droppedDatagrams : 0
            readonly property bool silent: workPanel.monitor ? workPanel.monitor.streamsSilent : false
            // Whole numbers with their digits grouped as the user writes numbers
            // ("1,764,912", "1.764.912"), never in the exponent form a real takes past 999,999.
            function count(value) {
                return Number(value).toLocaleString(Qt.locale(NumberReader.localeName), "f", 0)
            }
            anchors.centerIn: parent
            text: qsTr("Samples lost: %1").arg(count(lostSamples))
                  + (droppedDatagrams > 0 ? "\n" + qsTr("Datagrams dropped: %1").arg(count(droppedDatagrams)) : "")
                  + (silent ? "\n" + qsTr("No samples arriving") : "")
            horizontalAlignment: Text.AlignRight
            font.pixelSize: 11 * uScale
            color: parent.lost ? "#E31F40" : "#8A8A8A"
        }
    }
}
