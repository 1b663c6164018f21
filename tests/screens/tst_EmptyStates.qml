import QtQuick
import QtTest

// Screens with nothing to show say in one line what is going on and what to do.
TestCase {
    id: test
    name: "EmptyStates"
    width: 1280
    height: 720
    visible: true
    when: windowShown

    readonly property real hRef: 720
    readonly property real uScale: hRef / 1080.01
    readonly property real frameBorderWidth: 6

    Component {
        id: boardComponent
        QtObject { property string serialNumber: "ZT-0042" }
    }

    function cleanup() {
        ostFactory.selectedDevice = null
    }

    function test_hardwareSetup() {
        const component = Qt.createComponent("qrc:/StagingTools/HardwareSettings/GUI/HwSettings.qml")
        compare(component.status, Component.Ready, component.errorString())
        const page = createTemporaryObject(component, test)
        const empty = findChild(page, "emptyState")
        verify(empty.visible)
        compare(empty.text, "No board is connected. Connect one over Wi-Fi or USB to see and change its settings.")
        // No text under 11 pixels, even on the smallest screen.
        verify(empty.font.pixelSize >= 11)
        ostFactory.selectedDevice = boardComponent.createObject(test)
        compare(empty.text, "Reading the settings of ZT-0042…")
        HardwareSettings.settingsTabs = [{ settings: [], pendingChanges: false, valueErrorState: false }]
        verify(!empty.visible)
        HardwareSettings.settingsTabs = []
    }
}
