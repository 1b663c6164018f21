import QtQuick
import ostrel.Util
import "../../../Qml/Forms"

// The Hardware Setup screen: the settings tab the board settings editor built for
// the selected board. Showing the screen is what makes the editor read the board.
Item {
    id: hwSettings
    anchors.fill: parent

    readonly property var board: typeof ostFactory !== "undefined" && ostFactory ? ostFactory.selectedDevice : null
    readonly property bool hasTabs: tabs.count > 0

    Component.onCompleted: HardwareSettings.setVisibility(true)
    onVisibleChanged: HardwareSettings.setVisibility(visible)

    Repeater {
        id: tabs
        model: HardwareSettings.settingsTabs

        Column {
            anchors.centerIn: parent
            width: 960 * uScale - 4 * frameBorderWidth
            height: hwSettings.height - 70 * uScale
            spacing: 10 * uScale

            HwSettings_PanelCategorized {
                width: parent.width
                height: parent.height
            }
        }
    }

    EmptyState {
        visible: !hwSettings.hasTabs
        text: hwSettings.board
              ? qsTr("Reading the settings of %1…").arg(ShownText.visible(hwSettings.board.serialNumber))
              : qsTr("No board is connected. Connect one over Wi-Fi or USB to see and change its settings.")
    }
}
