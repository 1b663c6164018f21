import QtQuick
import ostrel.Util
import "qrc:/Qml/OstrelUI/OstrelControls"

// The monitoring workspace: the charts on the left, and on the right a foldable panel
// with the variables of the model that runs on the selected board. Signal elements
// are dragged from the list onto the charts; parameters are tuned in the list.
Item {
    id: workspace

    // How many automatic monitoring requests were made for the selected board (up to 2).
    property int timerFailureFlag: 0
    property bool completed: false

    readonly property var board: ostFactory.selectedDevice
    readonly property bool boardSelected: board !== null && board !== undefined
    readonly property bool applicationRuns: boardSelected && board.appRunning
    readonly property var monitor: boardSelected ? board.externalMonitor : null
    // Why the monitoring session ended, or "" while it runs.
    readonly property string monitoringFailure: monitor && monitor.failure ? monitor.failure : ""
    readonly property alias workPanel: workPanel
    readonly property alias listPanel: listPanel
    readonly property alias rightSide: rightSide
    readonly property alias retryTimer: retryTimer
    readonly property alias runApplicationText: runApplicationText
    readonly property alias cannotStartText: cannotStartText
    readonly property alias stoppedNotice: stoppedNotice
    readonly property alias startAgainButton: startAgainButton

    // Centred in its parent and 5u smaller (the view stack fills pages to itself).
    anchors.fill: parent
    anchors.margins: 2.5 * uScale

    function requestMonitoring() {
        if (boardSelected && !board.externalMonitor)
            board.startMonitoring()
    }

    onVisibleChanged: {
        if (visible)
            requestMonitoring()
    }
    Component.onCompleted: {
        completed = true
        if (visible)
            requestMonitoring()
    }
    // However the application came to run, its model is asked for at once.
    // (The first value comes before completion, which asks already.)
    onApplicationRunsChanged: {
        if (completed && applicationRuns && visible)
            requestMonitoring()
    }

    Connections {
        target: ostFactory
        function onSelectedDeviceChanged() {
            workspace.timerFailureFlag = 0
            if (workspace.visible)
                workspace.requestMonitoring()
        }
    }

    Row {
        id: mainLayout

        // Set by the signal rows while one of their elements is dragged; the charts
        // show their drop slots meanwhile.
        property bool dragActive: false

        width: workspace.width
        height: workspace.height - 10 * uScale
        y: 7 * uScale
        spacing: 2 * uScale

        FontLoader {
            id: poppinsSemiBoldFont
            source: "qrc:/Fonts/Poppins/Poppins-SemiBold.ttf"
        }

        WorkPanel {
            id: workPanel
            width: mainLayout.width - rightSide.width
            height: mainLayout.height

            Timer {
                id: retryTimer
                interval: 2000
                repeat: false
                running: workspace.boardSelected && !workspace.board.monitoringServiceRunning
                         && workspace.board.appRunning
                onTriggered: {
                    if (!workspace.boardSelected)
                        return
                    workspace.board.startMonitoring()
                    console.log("requested startMonitoring by autoTimer WidgetWorkspace")
                    if (workspace.timerFailureFlag < 2)
                        workspace.timerFailureFlag++
                }
            }

            Text {
                id: runApplicationText
                anchors.centerIn: parent
                visible: workspace.boardSelected && !workspace.board.appRunning
                text: qsTr("Run an application on your device")
                font.family: poppinsSemiBoldFont.status === FontLoader.Ready ? poppinsSemiBoldFont.font.family
                                                                             : "Poppins"
                font.weight: Font.DemiBold
                font.pixelSize: 24 * uScale
            }

            // No board: what the workspace is for, and what to do.
            Text {
                id: noBoardText
                objectName: "noBoardText"
                anchors.centerIn: parent
                width: Math.min(parent.width - 40 * uScale, 900 * uScale)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: !workspace.boardSelected
                text: qsTr("No board is connected. Connect one and run its application to watch its signals here.")
                font: runApplicationText.font
            }

            Text {
                id: cannotStartText
                anchors.centerIn: parent
                visible: workspace.timerFailureFlag === 2 && workspace.boardSelected && workspace.board.appRunning
                         && !workspace.board.monitoringServiceRunning
                text: qsTr("Can't Start Monitoring, Please restart your device")
                font: runApplicationText.font
            }

            // A fault ended the session: what happened, and a way to start again.
            Column {
                id: stoppedNotice
                anchors.centerIn: parent
                width: parent.width * 0.7
                spacing: 12 * uScale
                visible: workspace.applicationRuns && workspace.monitoringFailure !== ""

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Monitoring stopped")
                    font: runApplicationText.font
                }
                Text {
                    objectName: "failureText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    text: ShownText.visible(workspace.monitoringFailure)
                    font.family: runApplicationText.font.family
                    font.pixelSize: 16 * uScale
                    color: "#1D252F"
                }
                SimpleButtonRev3 {
                    id: startAgainButton
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 160 * uScale
                    height: 32 * uScale
                    text: qsTr("Start again")
                    originalState: "green"
                    onClicked: {
                        if (workspace.boardSelected)
                            workspace.board.startMonitoring()
                    }
                }
            }
        }

        OpaquePanel {
            id: rightSide

            width: 470 * uScale
            height: mainLayout.height
            radius: 12 * uScale
            outlineWidth: 1 * uScale
            outlineColor: "#CCCCCC"
            // The strip's area does not track hovering: this shows while it is pressed.
            color: foldArea.containsMouse ? "#FFFFFF" : "#F3F3F3"
            state: "expanded"
            // The list changes only when used.
            cached: true

            OpaquePanel {
                id: listContainer
                height: rightSide.height - 10 * uScale
                width: rightSide.width - 27 * uScale
                radius: 10 * uScale
                anchors.right: parent.right
                anchors.rightMargin: 5 * uScale
                anchors.verticalCenter: parent.verticalCenter
                outlineWidth: 1
                outlineColor: "#CCCCCC"

                ListPanel {
                    id: listPanel
                    anchors.centerIn: parent
                    width: listContainer.width - 10 * uScale
                    height: listContainer.height - 10 * uScale
                    board: workspace.board
                }
            }

            Rectangle {
                id: foldStrip
                width: 22 * uScale
                height: 200 * uScale
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                color: "transparent"

                Image {
                    width: 10 * uScale
                    height: 75 * uScale
                    anchors.left: parent.left
                    anchors.leftMargin: 6 * uScale
                    anchors.verticalCenter: parent.verticalCenter
                    fillMode: Image.PreserveAspectFit
                    source: "qrc:/Images/ImageAssets/buttons/ExpandIcon.png"
                    rotation: rightSide.state === "expanded" ? 180 : 0
                }

                MouseArea {
                    id: foldArea
                    objectName: "foldArea"
                    anchors.fill: parent
                    onClicked: rightSide.state = rightSide.state === "expanded" ? "folded" : "expanded"
                }
            }

            states: [
                State {
                    name: "expanded"
                    PropertyChanges { target: rightSide; width: 470 * uScale }
                    PropertyChanges { target: listContainer; width: rightSide.width - 27 * uScale; opacity: 1 }
                },
                State {
                    name: "folded"
                    PropertyChanges { target: rightSide; width: 22 * uScale }
                    PropertyChanges { target: listContainer; width: 0; opacity: 0 }
                }
            ]
            transitions: [
                Transition {
                    to: "expanded"
                    SequentialAnimation {
                        NumberAnimation { target: rightSide; property: "width"; easing.type: Easing.Linear }
                        NumberAnimation { target: listContainer; property: "width"; easing.type: Easing.Linear }
                        NumberAnimation { target: listContainer; property: "opacity"; easing.type: Easing.Linear }
                    }
                },
                Transition {
                    to: "folded"
                    SequentialAnimation {
                        NumberAnimation { target: listContainer; property: "opacity"; easing.type: Easing.Linear }
                        NumberAnimation { target: rightSide; property: "width"; easing.type: Easing.Linear }
                        NumberAnimation { target: listContainer; property: "width"; easing.type: Easing.Linear }
                    }
                }
            ]
        }
    }
}
