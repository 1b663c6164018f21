import QtQuick
import QtTest
import ostrel.Controls

// A control that takes the keyboard's focus shows it: its picture changes when Tab
// gives it the focus.
TestCase {
    id: testCase

    name: "Focus"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Item {
        id: stage
        anchors.fill: parent
    }

    function test_focusIsDrawn_data() {
        return [
            { tag: "Button", qml: "Button { text: 'Connect' }" },
            { tag: "CheckBox", qml: "CheckBox { text: 'Remember' }" },
            { tag: "DialogButton", qml: "DialogButton { text: 'Cancel'; width: 200; height: 80 }" },
            { tag: "HomeButton", qml: "HomeButton {}" },
            { tag: "ModuleButton", qml: "ModuleButton { text: 'Bin list'; width: 250; height: 250 }" },
            { tag: "TabButton", qml: "TabButton { text: 'Logs'; width: 160; height: 48 }" },
            { tag: "TableActionButton", qml: "TableActionButton { text: 'x' }" },
            { tag: "TableSelectionCheckbox", qml: "TableSelectionCheckbox {}" },
            { tag: "ToolButton", qml: "ToolButton { text: 'Delete from device' }" }
        ]
    }

    function test_focusIsDrawn(data) {
        const control = Qt.createQmlObject("import ostrel.Controls\n" + data.qml, stage)
        control.x = 40
        control.y = 40
        waitForRendering(stage)
        const unfocused = grabImage(stage)
        control.forceActiveFocus(Qt.TabFocusReason)
        verify(control.visualFocus)
        waitForRendering(stage)
        const focused = grabImage(stage)
        control.destroy()
        verify(!unfocused.equals(focused), "the focus does not show")
    }
}
