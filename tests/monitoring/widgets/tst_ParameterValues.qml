import QtQuick
import QtTest
import "qrc:/Modules/Monitoring/GUI"

// A value typed into a parameter row reaches the simulated board, encoded as the
// parameter's data type, and the row then shows what the board holds: integers
// truncated and saturated at their bounds, fixed point on its steps, booleans and
// enumerations by their storage, singles at their precision.
TestCase {
    id: test
    name: "ParameterValues"
    width: 600
    height: 200
    visible: true
    when: windowShown

    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01

    // One block parameter of every data type, each with its own reference id.
    readonly property var model: ({
        name: "Types",
        fixedPoint: [{ wordLength: 16, signed: true, fraction: 0.1 }],
        types: [
            { name: "real_T", second: "double", id: 0 },
            { name: "real32_T", second: "single", id: 1 },
            { name: "int8_T", id: 2 },
            { name: "uint8_T", id: 3 },
            { name: "int16_T", id: 4 },
            { name: "uint16_T", id: 5 },
            { name: "int32_T", id: 6 },
            { name: "uint32_T", id: 7 },
            { name: "boolean_T", id: 8 },
            { name: "sfix16_En1", second: "fixdt(1,16,0.1,0)", id: 4 },
            { name: "GearMode", id: 254, storage: 6 }
        ],
        blockParameters: [
            { ref: 1, block: "Types/double", name: "Value", type: "real_T", values: [1] },
            { ref: 2, block: "Types/single", name: "Value", type: "real32_T", values: [1] },
            { ref: 3, block: "Types/int8", name: "Value", type: "int8_T", values: [1] },
            { ref: 4, block: "Types/uint8", name: "Value", type: "uint8_T", values: [1] },
            { ref: 5, block: "Types/int16", name: "Value", type: "int16_T", values: [32767] },
            { ref: 6, block: "Types/uint16", name: "Value", type: "uint16_T", values: [1] },
            { ref: 7, block: "Types/int32", name: "Value", type: "int32_T", values: [1] },
            { ref: 8, block: "Types/uint32", name: "Value", type: "uint32_T", values: [1] },
            { ref: 9, block: "Types/boolean", name: "Value", type: "boolean_T", values: [0] },
            { ref: 10, block: "Types/fixed", name: "Value", type: "sfix16_En1", fixedPoint: 1, values: [1] },
            { ref: 11, block: "Types/enumeration", name: "Value", type: "GearMode", values: [1] }
        ]
    })

    Component {
        id: rowComponent
        Item {
            property var simulinkVariable
            property alias row: loader.item
            width: 560
            height: 35 * uScale
            Loader {
                id: loader
                anchors.fill: parent
                source: "qrc:/Modules/Monitoring/GUI/List_ParameterDelegate.qml"
            }
        }
    }

    function initTestCase() {
        verify(testBoard.start(JSON.stringify(model)))
    }

    function cleanupTestCase() {
        testBoard.stop()
    }

    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function test_sentValue_data() {
        return [
            { tag: "double", ref: 1, typed: "-2.5e-12", shown: "-2.5e-12" },
            { tag: "double, many digits", ref: 1, typed: "3.14159265358979", shown: "3.14159265358979" },
            // A single holds 9 significant digits, a double 17: the digits typed beyond
            // them are shown no more, nor the noise of the binary value. A whole number
            // the type holds exactly is shown whole.
            { tag: "single at its precision", ref: 2, typed: "12345678910", shown: "12345678848", bytes: "07f73750" },
            { tag: "single, 13 digits", ref: 2, typed: "0.1234567890123", shown: "0.12345679" },
            { tag: "double, 30 digits", ref: 1, typed: "0.123456789012345678901234567890",
              shown: "0.12345678901234568" },
            { tag: "double, 30 whole digits", ref: 1, typed: "123456789012345678901234567890",
              shown: "1.2345678901234568e+29" },
            { tag: "double, 20 whole digits", ref: 1, typed: "12345678901234567890",
              shown: "1.2345678901234567e+19" },
            { tag: "single, German decimal comma", ref: 2, locale: "de_DE", typed: "0,25", shown: "0,25", bytes: "0000803e" },
            // Read as the locale writes numbers: nothing typed is dropped.
            { tag: "double, German grouping", ref: 1, locale: "de_DE", typed: "1.234,5", shown: "1234,5",
              bytes: "00000000004a9340" },
            { tag: "double, English grouping", ref: 1, locale: "en_US", typed: "-1,234.5", shown: "-1234.5",
              bytes: "00000000004a93c0" },
            { tag: "int8 top", ref: 3, typed: "127", shown: "127", bytes: "7f" },
            { tag: "int8 above its top", ref: 3, typed: "300", shown: "127", bytes: "7f" },
            { tag: "int8 below its bottom", ref: 3, typed: "-129", shown: "-128", bytes: "80" },
            { tag: "int8 fraction truncated", ref: 3, typed: "-2.7", shown: "-2", bytes: "fe" },
            { tag: "uint8 negative", ref: 4, typed: "-5", shown: "0", bytes: "00" },
            { tag: "uint8 above its top", ref: 4, typed: "256", shown: "255", bytes: "ff" },
            { tag: "int16 bottom", ref: 5, typed: "-32768", shown: "-32768", bytes: "0080" },
            { tag: "int16 above its top", ref: 5, typed: "1e9", shown: "32767", bytes: "ff7f" },
            { tag: "uint16 top", ref: 6, typed: "65535", shown: "65535", bytes: "ffff" },
            { tag: "int32 bottom", ref: 7, typed: "-2147483648", shown: "-2147483648", bytes: "00000080" },
            { tag: "int32 above its top", ref: 7, typed: "2147483648", shown: "2147483647", bytes: "ffffff7f" },
            { tag: "uint32 top", ref: 8, typed: "4294967295", shown: "4294967295", bytes: "ffffffff" },
            { tag: "uint32 negative", ref: 8, typed: "-1", shown: "0", bytes: "00000000" },
            { tag: "boolean true", ref: 9, typed: "1", shown: "1", bytes: "01" },
            { tag: "boolean above 1", ref: 9, typed: "5", shown: "1", bytes: "01" },
            { tag: "boolean false", ref: 9, typed: "0", shown: "0", bytes: "00" },
            { tag: "boolean negative", ref: 9, typed: "-3", shown: "0", bytes: "00" },
            { tag: "fixed point on a step", ref: 10, typed: "0.3", shown: "0.3", bytes: "0300" },
            { tag: "fixed point between steps", ref: 10, typed: "0.36", shown: "0.4", bytes: "0400" },
            { tag: "fixed point negative", ref: 10, typed: "-12.3", shown: "-12.3", bytes: "85ff" },
            { tag: "fixed point above its top", ref: 10, typed: "5000.0", shown: "3276.7", bytes: "ff7f" },
            { tag: "enumeration", ref: 11, typed: "3", shown: "3", bytes: "03000000" },
            { tag: "enumeration fraction truncated", ref: 11, typed: "2.9", shown: "2", bytes: "02000000" }
        ]
    }

    function test_sentValue(data) {
        const path = "root/" + ["double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32",
                                "boolean", "fixed", "enumeration"][data.ref - 1] + "/Value"
        const parameter = testBoard.variable(path)
        verify(parameter, path)
        const host = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter })
        tryVerify(() => host.row !== null)
        const field = host.row.inputField
        const button = host.row.sendButton
        if (data.locale !== undefined)
            field.locale = Qt.locale(data.locale)

        typeInto(field, data.typed)
        compare(field.text, data.typed)
        verify(button.enabled)
        const writes = testBoard.parameterWrites()
        mouseClick(button)
        tryVerify(() => testBoard.parameterWrites() === writes + 1, 10000)
        tryVerify(() => parameter.sync && field.text === data.shown, 10000,
                  "shown " + field.text + ", board " + testBoard.boardBytes(data.ref))
        verify(!field.isDirty)
        compare(button.originalState, "black")
        if (data.bytes !== undefined)
            compare(testBoard.boardBytes(data.ref), data.bytes)
    }

    // A write the board clamps to the value it already held changes no value, yet
    // the row shows what the board holds instead of what was typed.
    function test_clampedToTheSameValue() {
        const parameter = testBoard.variable("root/int16/Value")
        const host = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter })
        tryVerify(() => host.row !== null)
        const field = host.row.inputField
        typeInto(field, "-32768")
        keyClick(Qt.Key_Return)
        tryVerify(() => parameter.sync && field.text === "-32768", 10000)
        typeInto(field, "-40000")
        keyClick(Qt.Key_Return)
        tryVerify(() => parameter.sync && field.text === "-32768", 10000, "shown " + field.text)
        verify(!field.isDirty)
        compare(testBoard.boardBytes(5), "0080")
    }

    // A value the parameter's type changes on the way to the board is shown as the
    // board holds it, and the row says so and why; a value that arrives as typed says
    // nothing.
    function test_changedOnTheWaySaysSo_data() {
        return [
            { tag: "int16 above its top", ref: 5, typed: "40000",
              note: "Written as 32767: 40000 lies above the largest value this parameter holds, 32767." },
            { tag: "int8 below its bottom", ref: 3, typed: "-129",
              note: "Written as -128: -129 lies below the smallest value this parameter holds, -128." },
            { tag: "int8 fraction", ref: 3, typed: "-2.7", note: "Written as -2: this parameter holds whole numbers only." },
            { tag: "fixed point between steps", ref: 10, typed: "0.36",
              note: "Written as 0.4: the nearest value this parameter holds." },
            { tag: "single beyond its digits", ref: 2, typed: "12345678910",
              note: "Written as 12345678848: the nearest value this parameter holds." },
            { tag: "double, 30 digits", ref: 1, typed: "0.123456789012345678901234567890",
              note: "Written as 0.12345678901234568: this parameter holds 17 significant digits." },
            { tag: "int8 as typed", ref: 3, typed: "100", note: "" },
            // The text is the value written, to its last digit: nothing to say.
            { tag: "single holding the whole number typed", ref: 2, typed: "12345678848", note: "" },
            { tag: "double of 17 digits", ref: 1, typed: "0.12345678901234568", note: "" },
            { tag: "single, decimal point", ref: 2, typed: "0.5", note: "" },
            { tag: "double, trailing zero", ref: 1, typed: "12.50", note: "" }
        ]
    }

    function test_changedOnTheWaySaysSo(data) {
        const path = "root/" + ["double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32",
                                "boolean", "fixed", "enumeration"][data.ref - 1] + "/Value"
        const parameter = testBoard.variable(path)
        const host = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter })
        tryVerify(() => host.row !== null)
        const row = host.row
        // The value the board holds first, so that every row's write changes it.
        typeInto(row.inputField, "1")
        keyClick(Qt.Key_Return)
        tryVerify(() => parameter.sync && row.inputField.text === "1", 10000)
        verify(row.notice !== undefined, "the row has no notice")
        compare(row.notice, "")

        typeInto(row.inputField, data.typed)
        keyClick(Qt.Key_Return)
        tryVerify(() => parameter.sync && !row.awaitingAnswer, 10000)
        tryCompare(row, "notice", data.note)
        compare(row.noticeShown, data.note !== "")
        // Typing again puts the notice away.
        if (data.note !== "") {
            keyClick("5")
            compare(row.notice, "")
        }
    }

    // A write the board refuses says so, and the field shows the board's value again.
    function test_refusedWriteSaysSo() {
        const parameter = testBoard.variable("root/int16/Value")
        const host = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter })
        tryVerify(() => host.row !== null)
        const row = host.row
        typeInto(row.inputField, "12")
        keyClick(Qt.Key_Return)
        tryVerify(() => parameter.sync && row.inputField.text === "12", 10000)
        testBoard.refuseParameterWrites(true)
        typeInto(row.inputField, "40000")
        keyClick(Qt.Key_Return)
        tryCompare(row, "notice", "The board did not take 40000.", 10000)
        tryCompare(row.inputField, "text", "12")
        testBoard.refuseParameterWrites(false)
    }

    // A row built anew shows the board's value with the digits its type needs, and
    // Send of that text writes the very value the board holds.
    function test_rowBuiltAgainWritesTheBoardsValue_data() {
        return [
            { tag: "double", ref: 1, typed: "0.12345678901234568", shown: "0.12345678901234568" },
            { tag: "single", ref: 2, typed: "0.1234567890123", shown: "0.12345679" },
            { tag: "fixed point", ref: 10, typed: "-12.3", shown: "-12.3" }
        ]
    }

    function test_rowBuiltAgainWritesTheBoardsValue(data) {
        const path = "root/" + ["double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32",
                                "boolean", "fixed", "enumeration"][data.ref - 1] + "/Value"
        const parameter = testBoard.variable(path)
        const first = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter })
        tryVerify(() => first.row !== null)
        typeInto(first.row.inputField, data.typed)
        keyClick(Qt.Key_Return)
        tryVerify(() => parameter.sync && !first.row.awaitingAnswer && !first.row.inputField.isDirty, 10000)
        const held = testBoard.boardBytes(data.ref)
        first.destroy()

        const again = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter })
        tryVerify(() => again.row !== null)
        compare(again.row.inputField.text, data.shown)
        const writes = testBoard.parameterWrites()
        mouseClick(again.row.sendButton)
        tryVerify(() => testBoard.parameterWrites() === writes + 1, 10000)
        tryVerify(() => parameter.sync && !again.row.awaitingAnswer, 10000)
        compare(testBoard.boardBytes(data.ref), held)
        compare(again.row.inputField.text, data.shown)
        compare(again.row.note, "")
    }

    // A long value shows from its first digit when the row comes back, not scrolled
    // to its end.
    function test_longValueShowsItsFirstDigit() {
        const parameter = testBoard.variable("root/double/Value")
        const host = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter })
        tryVerify(() => host.row !== null)
        typeInto(host.row.inputField, "-0.000123456789012345678")
        keyClick(Qt.Key_Return)
        tryVerify(() => parameter.sync && host.row.inputField.text === "-0.00012345678901234567", 10000,
                  "shown " + host.row.inputField.text)
        host.destroy()
        const again = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter, width: 300 })
        tryVerify(() => again.row !== null)
        const field = again.row.inputField
        verify(field.contentWidth > field.width - field.leftPadding - field.rightPadding,
               "the value is wider than its field")
        compare(field.cursorPosition, 0)
        verify(field.positionToRectangle(0).x >= 0, "first digit at " + field.positionToRectangle(0).x)
    }

    // Texts that are no finite number are never sent, by the button or by Enter; one
    // that holds digits says why.
    // A parameter without a value to send (none read, of no elements) shows no refusal:
    // the user typed nothing.
    function test_aRowWithoutAValueSaysNothing() {
        const parameter = Qt.createQmlObject("import QtQml; QtObject { property string name: 'Unused'; "
                                             + "property string path: 'root/Unused'; property double currentValue: NaN; "
                                             + "property bool sync: true; property bool writable: false; "
                                             + "property int significantDigits: 17; signal syncStatusChanged(); "
                                             + "signal writeRefused(); function setValue(m, v) { return false } "
                                             + "function writtenValue(v) { return v } function writeNote(v) { return '' } "
                                             + "function inRange(v) { return true } }", test)
        const host = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter })
        tryVerify(() => host.row !== null)
        compare(host.row.inputField.text, host.row.inputField.boardText)
        compare(host.row.note, "")
        verify(!host.row.noteText.visible)
    }

    function test_invalidTextsAreNotSent_data() {
        return [
            { tag: "minus sign", typed: "-", word: "Type a number to send." },
            { tag: "decimal point", typed: ".", word: "Type a number to send." },
            { tag: "decimal comma", typed: ",", word: "Type a number to send." },
            { tag: "empty", typed: "", word: "Type a number to send." },
            { tag: "a number and a word", typed: "12abc", word: "12abc is not one number." },
            { tag: "beyond a double", typed: "1e999", word: "1e999 is too large a number to send." },
            { tag: "both marks, not as the locale writes them", typed: "1.234,5", locale: "en_US",
              word: "1.234,5 is not one number." },
            { tag: "two decimal points", typed: "1.2.3", word: "1.2.3 is not one number." }
        ]
    }

    function test_invalidTextsAreNotSent(data) {
        const parameter = testBoard.variable("root/double/Value")
        const host = createTemporaryObject(rowComponent, test, { simulinkVariable: parameter })
        tryVerify(() => host.row !== null)
        const field = host.row.inputField
        const button = host.row.sendButton
        if (data.locale !== undefined)
            field.locale = Qt.locale(data.locale)
        typeInto(field, data.typed)
        compare(field.text, data.typed)
        verify(!button.enabled)
        verify(field.isDirty)
        compare(button.originalState, "green")
        compare(host.row.note, data.word)
        compare(host.row.noteText.visible, data.word !== "")
        const writes = testBoard.parameterWrites()
        keyClick(Qt.Key_Return)
        mouseClick(button)
        wait(50)
        compare(testBoard.parameterWrites(), writes)
    }
}
