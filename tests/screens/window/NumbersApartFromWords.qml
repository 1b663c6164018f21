import QtQuick
import QtTest
import "qrc:/Modules/Monitoring/GUI"

// A user who reads English words and writes German numbers (the runner's LANG is
// en_US, its LC_NUMERIC de_DE): every field reads a typed number, and writes a value,
// in the German way, as Qt's own formatting does, whatever language the words are in.
TestCase {
    id: test
    name: "NumbersApartFromWords"
    width: 600
    height: 300
    visible: true
    when: windowShown

    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01

    Component {
        id: parameterComponent
        ParameterInputField { width: 200; height: 30 }
    }
    Component {
        id: limitComponent
        DoubleSpinBox { width: 200; height: 40; exact: true }
    }

    function typeInto(input, text) {
        input.forceActiveFocus()
        input.selectAll()
        keyClick(Qt.Key_Delete)
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    // The environment is the one this test is about: Qt takes the words' locale for the
    // locale's name and German marks for its numbers.
    function init() {
        if (Qt.locale().name !== "en_US" || Qt.locale().decimalPoint !== ",")
            skip("the runner's locale is not English words with German numbers: " + Qt.locale().name + ", "
                 + Qt.locale().decimalPoint)
    }

    function test_aParameterReadsGermanNumbers_data() {
        return [
            { tag: "a decimal comma", typed: "1,5", value: 1.5 },
            { tag: "a comma fraction", typed: "0,125", value: 0.125 },
            { tag: "grouped with points", typed: "1.234,5", value: 1234.5 },
            { tag: "C's writing", typed: "0.125", value: 0.125 },
            { tag: "1 or 1000", typed: "1,000", value: NaN,
              problem: "Is 1,000 meant as 1 or 1000? Type it without a group mark." },
            { tag: "C's grouped writing", typed: "1,234.5", value: 1234.5 },
            { tag: "a group too short", typed: "1.23,5", value: NaN, problem: "1.23,5 is not one number." }
        ]
    }

    function test_aParameterReadsGermanNumbers(data) {
        const field = createTemporaryObject(parameterComponent, test, { currentValue: 7 })
        typeInto(field, data.typed)
        const value = field.getValue()
        verify(isNaN(data.value) ? isNaN(value) : value === data.value, data.typed + " read as " + value)
        compare(field.problem, data.problem !== undefined ? data.problem : "")
    }

    // The board's value is shown in German, and read back as itself.
    function test_aParameterShowsGermanNumbers_data() {
        return [
            { tag: "a fraction", value: 1.5, text: "1,5" },
            { tag: "negative", value: -0.125, text: "-0,125" },
            { tag: "an exponent", value: 1.5e-9, text: "1,5e-9" },
            { tag: "whole", value: 1234, text: "1234" }
        ]
    }

    function test_aParameterShowsGermanNumbers(data) {
        const field = createTemporaryObject(parameterComponent, test, { currentValue: data.value })
        compare(field.text, data.text)
        verify(field.getValue() === data.value, "read back as " + field.getValue())
        verify(!field.isDirty)
    }

    // A chart's read-out: the time under the cursor and a slot's value.
    QtObject {
        id: readOutPlot
        function getLatestValue(slot) { return -0.86074 }
        function getValueAtTime(slot, time) { return 12.5 }
    }
    QtObject {
        id: readOutSlots
        readonly property int count: 4
        function itemAt(index) { return index === 0 ? { name: "sine", color: "black" } : { name: "" } }
    }
    QtObject {
        id: readOutCursor
        property real cursorX: 1.5
        signal dataCursorUpdate()
    }
    Component {
        id: readOutComponent
        Monitor_DataView { plt: readOutPlot; itemModel: readOutSlots; maxWidth: 1000 }
    }

    function childNamed(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.objectName === name)
                return child
            const found = childNamed(child, name)
            if (found)
                return found
        }
        return null
    }

    function test_aReadOutShowsGermanNumbers() {
        const view = createTemporaryObject(readOutComponent, test, { showLatestY: true, showX: false })
        view.refreshLatest()
        compare(childNamed(view, "slotValue").text, "0,86074")
        view.showLatestY = false
        view.showX = true
        view.data_cursor = readOutCursor
        readOutCursor.dataCursorUpdate()
        compare(childNamed(view, "slotValue").text, "12,500")
        compare(childNamed(view, "cursorValue").text, "1,50")
    }

    function test_aLimitFieldReadsGermanNumbers() {
        const box = createTemporaryObject(limitComponent, test, { value: 7 })
        typeInto(box.textInputItem, "2,5")
        keyClick(Qt.Key_Return)
        compare(box.value, 2.5)
    }
}
