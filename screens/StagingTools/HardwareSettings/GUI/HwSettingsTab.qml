import QtQuick
import com.ostrel 1.0
import "../../../Qml/OstrelUI/OstrelControls"

// One settings tab: its Refresh and Apply buttons over the list of its rows, each row
// drawn by the file for its type. modelData is the tab.
Item {
    id: tabView

    readonly property var tab: modelData
    implicitHeight: rowColumn.y + rowColumn.height + 20 * uScale
    // Set from Apply until the board has answered it and its settings are read back.
    property bool applying: false
    property bool applyAnswered: false
    property bool applyListed: false
    // What the screen said of the last Apply's outcome, until the next Apply.
    property string saidProblem: ""

    function tell(text) {
        if (typeof window !== "undefined" && window && window.showFeedback)
            window.showFeedback(text)
    }

    function tellAppliedOnceListed() {
        if (!applying || !applyAnswered || !applyListed)
            return
        applying = false
        tell(qsTr("Settings applied. The list shows what the board now holds."))
    }

    // After Apply the editor waits for the board's answer and reads the board again: it
    // empties the list, then lists what the board now holds.
    Connections {
        target: tabView.tab
        ignoreUnknownSignals: true
        function onSettingsChanged() {
            if (!tabView.applying || tabView.tab.settings.length === 0)
                return
            tabView.applyListed = true
            tabView.tellAppliedOnceListed()
        }
        function onApplyAnswered(problem) {
            const said = tabView.saidProblem
            tabView.saidProblem = problem
            if (!tabView.applying) {
                // The board's late word replaces what was said when the wait ended.
                if (said !== "" && problem !== said)
                    tabView.tell(problem !== "" ? problem : qsTr("The board has taken the settings after all."))
                return
            }
            if (problem !== "") {
                tabView.applying = false
                tabView.tell(problem)
                return
            }
            tabView.applyAnswered = true
            tabView.tellAppliedOnceListed()
        }
    }

    SimpleButtonRev3 {
        id: refreshButton
        objectName: "refreshButton"
        x: 0
        y: 10 * uScale
        width: 90 * uScale
        height: 28 * uScale
        text: qsTr("Refresh")
        originalState: "black"
        onClicked: tabView.tab.refresh()
    }
    SimpleButtonRev3 {
        id: applyButton
        objectName: "applyButton"
        x: 110 * uScale
        y: 10 * uScale
        width: 90 * uScale
        height: 28 * uScale
        text: qsTr("Apply")
        originalState: "green"
        enabled: tabView.tab.pendingChanges && !tabView.tab.valueErrorState
        highlighted: tabView.tab.pendingChanges
        onClicked: {
            tabView.applying = true
            tabView.applyAnswered = false
            tabView.applyListed = false
            tabView.saidProblem = ""
            tabView.tell(qsTr("Sending the settings to the board…"))
            tabView.tab.applySettings()
        }
    }

    // Stays until the next Apply, or until the board says more: the board refused the
    // last one or did not answer it. Clear of the panel's scroll bar; beside the button
    // while it fits there, and the rows move down for a longer one.
    Text {
        id: applyProblem
        objectName: "applyProblem"
        x: applyButton.x + applyButton.width + 20 * uScale
        y: applyButton.y + Math.max(0, (applyButton.height - height) / 2)
        width: tabView.width - x - 16 * uScale
        visible: text !== ""
        text: tabView.tab.applyProblem
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: "#FF2D00"
        font.family: "Poppins"
        font.pixelSize: 13 * uScale
    }

    // The whole list, not a window on it: the panel grows with it and scrolls, so that
    // no row or reason is ever hidden below a clipped edge.
    Column {
        id: rowColumn
        y: Math.max(refreshButton.y + refreshButton.height,
                    applyProblem.visible ? applyProblem.y + applyProblem.height : 0) + 10 * uScale
        width: tabView.width
        spacing: 2.5 * uScale

        Repeater {
            id: rows
            objectName: "settingRows"
            model: tabView.tab.settings

            // Each row keeps the width its file gives it, and the room below it for the
            // reason it may give.
            delegate: Item {
                id: slot
                readonly property alias item: rowLoader.item
                width: rowLoader.width
                height: rowLoader.height + (rowLoader.item && rowLoader.item.reasonHeight ? rowLoader.item.reasonHeight : 0)

                Loader {
                    id: rowLoader
                    asynchronous: false
                    onLoaded: {
                        if (item.reasonWidth !== undefined)
                            item.reasonWidth = Qt.binding(function () { return rowColumn.width })
                    }
                    source: {
                        switch (modelData.type) {
                        case HwSetting.EmptyLine:
                            return "HwSetting_EmptyLine.qml"
                        case HwSetting.SectionName:
                            return "HwSetting_SectionName.qml"
                        case HwSetting.SubSectionName:
                            return "HwSetting_SubSectionName.qml"
                        case HwSetting.String:
                            return "HwSetting_String.qml"
                        case HwSetting.IpAddress:
                            return "HwSetting_IpAddress.qml"
                        case HwSetting.Bool:
                            return "HwSetting_Bool.qml"
                        case HwSetting.Float:
                            return "HwSetting_Float.qml"
                        default:
                            return "HwSetting_Int.qml"
                        }
                    }
                }
            }
        }
    }
}
