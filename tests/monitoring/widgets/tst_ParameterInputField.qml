import QtQuick
import QtTest
import "qrc:/Modules/Monitoring/GUI"

// The parameter field: its formatting, the digits it shows of the board's value, when a
// typed text stands for another value, and which texts are one number at all.
TestCase {
    id: test
    name: "ParameterInputField"
    width: 400
    height: 200
    visible: true
    when: windowShown

    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01

    Component {
        id: fieldComponent
        ParameterInputField { width: 200; height: 30 }
    }

    function makeField(properties) {
        return createTemporaryObject(fieldComponent, test, properties || {})
    }

    // Types text as a user does: the field focused, its text selected and replaced.
    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function test_textFromValue_data() {
        return [
            { tag: "fraction", value: 12.5, precision: 7, text: "12.5" },
            { tag: "integer", value: 3, precision: 7, text: "3" },
            { tag: "negative", value: -0.5, precision: 7, text: "-0.5" },
            { tag: "small: exponent", value: 0.0000000001, precision: 7, text: "1e-10" },
            { tag: "large: exponent", value: 12345678910, precision: 7, text: "1.234568e+10" },
            { tag: "large at its own digits", value: 12345678910, precision: 11, text: "12345678910" },
            { tag: "binary error hidden", value: 0.1 + 0.2, precision: 7, text: "0.3" },
            { tag: "exponent kept, zeros dropped", value: 1.5e-9, precision: 7, text: "1.5e-9" },
            { tag: "rounded up into an exponent", value: 99.97, precision: 2, text: "1e+2" },
            { tag: "no number", value: NaN, precision: 7, text: "NaN" },
            { tag: "precision 0 counts as 1", value: 4.2, precision: 0, text: "4" },
            { tag: "precision beyond 100", value: 0.5, precision: 250, text: "0.5" }
        ]
    }

    function test_textFromValue(data) {
        const field = makeField()
        compare(field.textFromValue(data.value, data.precision), data.text)
    }

    // The board's value is shown with the fewest digits that write back that very
    // value through its type, whatever the field showed before.
    function test_boardText_data() {
        const single = (x) => Math.fround(x)
        const int16 = (x) => Math.max(-32768, Math.min(32767, Math.trunc(x)))
        const tenths = (x) => Math.max(-32768, Math.min(32767, Math.round(x / 0.1))) * 0.1
        const tenthsRange = (x) => x >= -3276.8 && x <= 32767 * 0.1
        return [
            { tag: "double of 17 digits", value: 0.12345678901234568, text: "0.12345678901234568" },
            { tag: "double of one digit", value: 0.1, text: "0.1" },
            { tag: "double sum", value: 0.1 + 0.2, text: "0.30000000000000004" },
            { tag: "small double", value: 1e-10, text: "1e-10" },
            { tag: "double beyond 21 digits", value: 1.5e25, text: "1.5e+25" },
            { tag: "double of 20 whole digits", value: 12345678901234567890, text: "1.2345678901234567e+19" },
            { tag: "negative whole", value: -123456789, text: "-123456789" },
            { tag: "single near 0.1", value: Math.fround(0.1), written: single, text: "0.1" },
            { tag: "single of 8 digits", value: Math.fround(0.1234567890123), written: single, text: "0.12345679" },
            { tag: "single, whole", value: 12345678848, written: single, text: "12345678848" },
            { tag: "int16 top", value: 32767, written: int16, text: "32767" },
            { tag: "fixed point top", value: 32767 * 0.1, written: tenths, range: tenthsRange, text: "3276.7" },
            { tag: "fixed point near zero", value: 3 * 0.1, written: tenths, range: tenthsRange, text: "0.3" }
        ]
    }

    function test_boardText(data) {
        const field = makeField({ currentValue: 1 })
        if (data.written)
            field.writtenValue = data.written
        if (data.range)
            field.inRange = data.range
        typeInto(field, "7")
        field.currentValue = data.value
        compare(field.text, data.text)
        compare(field.boardText, data.text)
        verify(!field.isDirty)
        compare(field.writtenValue(Number(field.text)), data.value)
    }

    // Typed texts against a field that shows 12.5: the same value in other writing is
    // clean; another value, or no value, is dirty. Only finite numbers can be sent.
    function test_typedText_data() {
        return [
            { tag: "as shown", typed: "12.5", dirty: false, valid: true },
            { tag: "trailing zero", typed: "12.50", dirty: false, valid: true },
            { tag: "decimal comma, not C's nor the locale's", typed: "12,5", dirty: true, valid: false },
            { tag: "exponent", typed: "1.25e1", dirty: false, valid: true },
            { tag: "another value", typed: "12.6", dirty: true, valid: true },
            { tag: "more digits", typed: "12.5000001", dirty: true, valid: true },
            { tag: "negative", typed: "-12.5", dirty: true, valid: true },
            { tag: "exponent without digits", typed: "12.5e", dirty: false, valid: true },
            { tag: "both marks, not as the locale groups", typed: "1.234,5", dirty: true, valid: false },
            { tag: "a mark twice", typed: "1.2.3", dirty: true, valid: false },
            { tag: "only a minus sign", typed: "-", dirty: true, valid: false },
            { tag: "only a decimal point", typed: ".", dirty: true, valid: false },
            { tag: "only a decimal comma", typed: ",", dirty: true, valid: false },
            { tag: "empty", typed: "", dirty: true, valid: false },
            { tag: "beyond a double", typed: "1e400", dirty: true, valid: false }
        ]
    }

    function test_typedText(data) {
        const field = makeField({ currentValue: 12.5 })
        compare(field.text, "12.5")
        verify(!field.isDirty)
        typeInto(field, data.typed)
        compare(field.text, data.typed)
        compare(field.isDirty, data.dirty)
        compare(field.isValid(), data.valid)
    }

    // Every character typed stays in the field as typed; a text that is no number is
    // refused with a word, and nothing is sent.
    function test_everyCharacterTypedStays_data() {
        return [
            { tag: "letters", typed: "1a2b", problem: "1a2b is not one number." },
            { tag: "a number and a word", typed: "12abc", problem: "12abc is not one number." },
            { tag: "a word", typed: "abc", problem: "Type a number to send." },
            { tag: "second decimal point", typed: "1.2.3", problem: "1.2.3 is not one number." },
            { tag: "both marks", typed: "1.234,5", problem: "1.234,5 is not one number." },
            { tag: "minus inside", typed: "1-2", problem: "1-2 is not one number." },
            { tag: "blank", typed: "1 2", problem: "1 2 is not one number." },
            { tag: "empty", typed: "", problem: "Type a number to send." },
            { tag: "signed exponent", typed: "-2.5E+3", problem: "" }
        ]
    }

    function test_everyCharacterTypedStays(data) {
        const field = makeField({ currentValue: 1 })
        field.locale = Qt.locale("C")
        typeInto(field, data.typed)
        compare(field.text, data.typed)
        compare(field.problem, data.problem)
        compare(field.isValid(), data.problem === "")
    }

    // The board's value as the field shows it is never refused, also where the board
    // gave none (a parameter not read yet).
    function test_theBoardsValueIsNoProblem_data() {
        return [
            { tag: "a number", value: 2.5 },
            { tag: "none yet", value: NaN },
            { tag: "beyond every double", value: Infinity }
        ]
    }

    function test_theBoardsValueIsNoProblem(data) {
        const field = makeField({ currentValue: data.value })
        compare(field.text, field.boardText)
        compare(field.problem, "")
    }

    // A text is one number or none: the whole text read in the locale or in C, in any
    // script's digits, spaces around it passed over; a text the two read as two numbers
    // is asked about, anything else refused with a word, never read as another number.
    function test_textsReadAsOneNumber_data() {
        return [
            { tag: "German, grouped", locale: "de_DE", typed: "1.234,5", value: 1234.5 },
            { tag: "German, groups only", locale: "de_DE", typed: "1.234.567", value: 1234567 },
            { tag: "German, signed with exponent", locale: "de_DE", typed: "-1.234,5e3", value: -1234500 },
            { tag: "German, a lone comma", locale: "de_DE", typed: "0,25", value: 0.25 },
            { tag: "German, a lone point", locale: "de_DE", typed: "0.25", value: 0.25 },
            { tag: "German, C's grouping", locale: "de_DE", typed: "1,234.5", value: 1234.5 },
            { tag: "German, 1 or 1000", locale: "de_DE", typed: "1,000", value: NaN,
              problem: "Is 1,000 meant as 1 or 1000? Type it without a group mark." },
            { tag: "Turkish, 1000 or 1", locale: "tr_TR", typed: "1.000", value: NaN,
              problem: "Is 1.000 meant as 1000 or 1? Type it without a group mark." },
            { tag: "English, a thousand", locale: "en_US", typed: "1,000", value: 1000 },
            { tag: "English, Persian digits", locale: "en_US", typed: "\u06f1\u06f2\u06f3", value: 123 },
            { tag: "Persian, its digits, minus and decimal mark", locale: "fa_IR",
              typed: "\u200e\u2212\u06f1\u06f0\u066b\u06f5", value: -10.5 },
            { tag: "spaces around", locale: "en_US", typed: "  7 ", value: 7 },
            { tag: "below a double", locale: "C", typed: "1e-400", value: NaN,
              problem: "1e-400 is too small a number to send: a double holds it as 0." },
            { tag: "German, a group too short", locale: "de_DE", typed: "1.23,5", value: NaN,
              problem: "1.23,5 is not one number." },
            { tag: "English, grouped", locale: "en_US", typed: "1,234.5", value: 1234.5 },
            { tag: "English, German grouping", locale: "en_US", typed: "1.234,5", value: NaN,
              problem: "1.234,5 is not one number." },
            { tag: "C, German grouping", locale: "C", typed: "1.234,5", value: NaN,
              problem: "1.234,5 is not one number." },
            { tag: "two decimal points", locale: "C", typed: "1.2.3", value: NaN, problem: "1.2.3 is not one number." },
            { tag: "beyond a double", locale: "C", typed: "1e309", value: NaN,
              problem: "1e309 is too large a number to send." },
            { tag: "a sign alone is no number yet", locale: "C", typed: "-", value: NaN,
              problem: "Type a number to send." },
            { tag: "an exponent being typed", locale: "C", typed: "2e-", value: 2 }
        ]
    }

    function test_textsReadAsOneNumber(data) {
        const field = makeField({ currentValue: 1 })
        field.locale = Qt.locale(data.locale)
        // Keys type ASCII only: other scripts come as an input method commits them.
        if (/^[\x20-\x7e]*$/.test(data.typed)) {
            typeInto(field, data.typed)
        } else {
            field.forceActiveFocus()
            field.text = data.typed
        }
        compare(field.text, data.typed)
        const value = field.getValue()
        verify(isNaN(data.value) ? isNaN(value) : value === data.value, "read as " + value)
        compare(field.isValid(), Number.isFinite(data.value))
        compare(field.problem, data.problem !== undefined ? data.problem : "")
    }

    // The text follows each new currentValue, typed over or not.
    function test_textFollowsCurrentValue() {
        const field = makeField({ currentValue: 1.23456789 })
        compare(field.text, "1.23456789")
        field.currentValue = 2.71828
        compare(field.text, "2.71828")
        typeInto(field, "9")
        verify(field.isDirty)
        field.currentValue = 5.55555
        compare(field.text, "5.55555")
        verify(!field.isDirty)
    }

    // The row's Send button follows isDirty: a new board value rewrites the text while
    // that binding is worked out, and must not loop through it.
    Component {
        id: watchedFieldComponent
        ParameterInputField {
            width: 200; height: 30
            property string sendColour: isDirty ? "green" : "black"
        }
    }
    function test_newBoardValueRewritesTheTextWithoutALoop() {
        failOnWarning(/Binding loop/)
        const field = createTemporaryObject(watchedFieldComponent, test, { currentValue: 1.5 })
        compare(field.sendColour, "black")
        typeInto(field, "7")
        compare(field.sendColour, "green")
        field.currentValue = 2.25
        compare(field.text, "2.25")
        compare(field.sendColour, "black")
    }

    // The user sends 12345678910; what a board holding singles answers replaces the
    // text, clean.
    function test_answerReplacesTypedText() {
        const field = makeField({ currentValue: 1 })
        field.writtenValue = (x) => Math.fround(x)
        typeInto(field, "12345678910")
        verify(field.isDirty)
        field.currentValue = 12345678848
        compare(field.text, "12345678848")
        verify(!field.isDirty)
    }

    // Enter hands the typed text to the row.
    function test_enterIsAccepted() {
        const field = makeField({ currentValue: 1 })
        spy.target = field
        spy.signalName = "accepted"
        spy.clear()
        typeInto(field, "2.5")
        keyClick(Qt.Key_Return)
        compare(spy.count, 1)
    }

    SignalSpy { id: spy }
}
