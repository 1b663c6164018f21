import QtQuick
import QtTest
import "qrc:/Modules/Monitoring/GUI"
import "qrc:/StagingTools/HardwareSettings/GUI"

// In a right-to-left locale (the runner's is Persian) every field that takes a number
// draws it as the charts' axes do, its sign before its digits: "-10", never "10-".
// The direction the system gives text without letters of its own is the locale's,
// which a field of numbers must not take.
TestCase {
    id: test
    name: "NumberFieldsRightToLeft"
    width: 600
    height: 300
    visible: true
    when: windowShown

    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01
    // What a Hardware Setup row binds to.
    readonly property var modelData: ({ name: "Gain", fieldState: 0, stringValue: "-10",
                                        editingTextChanged: function(text) {} })

    Component {
        id: spinBoxComponent
        DoubleSpinBox { width: 200; height: 40; value: -10 }
    }
    Component {
        id: parameterComponent
        ParameterInputField { width: 200; height: 30 }
    }
    Component {
        id: floatRowComponent
        HwSetting_Float {}
    }

    function textInputOf(item) {
        if (item.cursorRectangle !== undefined && item.positionToRectangle !== undefined)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = textInputOf(item.children[i])
            if (found)
                return found
        }
        return null
    }

    // Whether the text's first character is drawn left of its last: the cursor before
    // the first lies left of the cursor after the last.
    function drawnLeftToRight(input) {
        return input.positionToRectangle(0).x < input.positionToRectangle(input.length).x
    }

    function test_theSystemWritesRightToLeft() {
        compare(Qt.locale().textDirection, Qt.RightToLeft)
        compare(Qt.inputMethod.inputDirection, Qt.RightToLeft)
    }

    function test_negativeNumbers_data() {
        return [
            { tag: "a chart's limit", component: spinBoxComponent, text: "" },
            { tag: "a parameter", component: parameterComponent, text: "-10" },
            { tag: "a parameter in Persian digits", component: parameterComponent, text: "-\u06f1\u06f0" },
            { tag: "a Hardware Setup number row", component: floatRowComponent, text: "" }
        ]
    }
    function test_negativeNumbers(data) {
        const field = createTemporaryObject(data.component, test)
        verify(field)
        const input = textInputOf(field)
        verify(input)
        if (data.text !== "")
            input.text = data.text
        verify(input.text.indexOf("-") >= 0, input.text)
        waitForRendering(field)
        verify(drawnLeftToRight(input), input.text)
        // Typed anew, from an empty field.
        input.forceActiveFocus()
        input.selectAll()
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_Minus)
        keyClick(Qt.Key_5)
        verify(drawnLeftToRight(input), input.text)
    }
}
