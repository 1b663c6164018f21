import QtQuick
import ostrel.Util
import "qrc:/Qml/OstrelUI"

// The value field of a parameter row. It shows the board's value with the digits its
// type needs, whatever the row went through before: the fewest significant digits
// that write back exactly that value. The text follows currentValue whenever that
// changes, so once the board has answered a write the field shows what the board
// holds. A typed text is read as one number or not at all, by the program's one reader
// of typed numbers: in the field's locale or in C, in any script's digits. A text the
// two read as two numbers ("1,000" in German) is asked about, never sent; anything else
// that is no number, an empty text too, is refused with a word. Every character typed
// stays as typed until the user changes it.
OstTextField {
    id: field

    // How the user writes numbers, beside C: the number locale the user set, whatever
    // language the words are in.
    property var locale: Qt.locale(NumberReader.localeName)
    // The parameter's value, bound by the row.
    property double currentValue: 0
    // The most significant digits the parameter's type holds.
    property int significantDigits: 17
    // The value the parameter holds once x is written (clamped, truncated, rounded to
    // its type); the row gives the parameter's own.
    property var writtenValue: function (x) { return x }
    // Whether x lies within the range of the parameter's type; the row gives the
    // parameter's own.
    property var inRange: function (x) { return true }
    // The text the field shows for currentValue.
    readonly property string boardText: textForBoard(currentValue)
    // The text shown stands for another value than currentValue (or for none). This
    // and problem compare with the board's text made anew, not with boardText:
    // boardText's change rewrites the text, which would come back into the binding
    // while it is being evaluated (a binding loop), and be lost.
    readonly property bool isDirty: text !== textForBoard(currentValue) && valueFromText(text) !== currentValue
    // Why the text shown cannot be sent; empty when it can, or when it is the board's
    // value as shown (also none yet).
    readonly property string problem: text === textForBoard(currentValue) ? "" : problemOf(text)

    topPadding: 0
    bottomPadding: 0
    selectByMouse: true
    inputMethodHints: Qt.ImhPreferNumbers
    horizontalAlignment: Qt.AlignHCenter
    background: Rectangle {
        color: "transparent"
    }
    // What the reader makes of s: {verdict, value, otherValue, plain, hasDigit}.
    function reading(s) {
        return NumberReader.read(String(s), field.locale.name)
    }

    // The number s stands for, as C writes it ("-1234.5e6"); "" when it is no one
    // number (or none yet).
    function plainNumberText(s) {
        const read = reading(s)
        return read.verdict === "number" ? read.plain : ""
    }

    // The value of s; NaN when it is no one number, or when it could be either of two.
    function valueFromText(s) {
        const read = reading(s)
        return read.verdict === "number" ? read.value : NaN
    }

    function problemOf(s) {
        const read = reading(s)
        if (read.verdict === "number")
            return ""
        if (!read.hasDigit)
            return qsTr("Type a number to send.")
        if (read.verdict === "ambiguous")
            return qsTr("Is %1 meant as %2 or %3? Type it without a group mark.")
                .arg(s).arg(textFromValue(read.value, 17)).arg(textFromValue(read.otherValue, 17))
        if (read.verdict === "tooLarge")
            return qsTr("%1 is too large a number to send.").arg(s)
        if (read.verdict === "tooSmall")
            return qsTr("%1 is too small a number to send: a double holds it as 0.").arg(s)
        return qsTr("%1 is not one number.").arg(s)
    }

    // x with p significant digits, without trailing zeros in its fraction, in the
    // field's locale.
    function textFromValue(x, p) {
        return NumberReader.inLocaleMarks(plainText(x, p), field.locale.name)
    }

    // x with p significant digits as C writes it. JavaScript formats 1 to 100 digits,
    // so p is kept within them.
    function plainText(x, p) {
        const digits = Math.min(100, Math.max(1, Math.trunc(p) || 1))
        let text = Number(x).toPrecision(digits)
        text = text.replace(/(\d+\.)(\d*[1-9])?0*([eE][-+]?\d+)?$/g, "$1$2$3")
        return text.replace(/([^\.]+)\.([eE][-+]?\d+)?$/, "$1$2")
    }

    // The fewest digits that write back x itself, starting from the digits before its
    // decimal point (32767 at one digit would read 3e+4); 17 always do for a double. A
    // text beyond the type's range is no writing of x, though it is cut back to it
    // (3277 for a fixed-point top of 3276.7).
    function textForBoard(x) {
        if (!Number.isFinite(x))
            return textFromValue(x, 1)
        const whole = integerDigits(x) <= 17 ? integerDigits(x) : 0
        for (let p = Math.max(1, whole); p < 17; ++p) {
            const value = Number(plainText(x, p))
            if (writtenValue(value) === x && inRange(value))
                return textFromValue(x, p)
        }
        return textFromValue(x, Math.max(17, whole))
    }

    function getValue() {
        return valueFromText(text)
    }

    function isValid() {
        return Number.isFinite(getValue())
    }

    // Whether the text is the board's value as shown, which Send writes as it is.
    function showsBoardValue() {
        return text === boardText
    }

    // Rewrites the text from currentValue; the row calls it when the board answered a
    // write that left the value where it was (a clamped or rounded value, a refusal),
    // which does not change currentValue. A value longer than the field shows from its
    // first digit unless the user is editing it.
    function showCurrentValue() {
        text = boardText
        if (!activeFocus)
            cursorPosition = 0
    }

    // The digits of |x| before the decimal point; 0 below 1, and from 1e21 on, where
    // numbers are written with an exponent anyway.
    function integerDigits(x) {
        const magnitude = Math.abs(x)
        if (!Number.isFinite(magnitude) || magnitude < 1 || magnitude >= 1e21)
            return 0
        return Math.trunc(magnitude).toString().length
    }

    onBoardTextChanged: showCurrentValue()
    onActiveFocusChanged: {
        if (!activeFocus)
            cursorPosition = 0
    }
    Component.onCompleted: {
        // A number reads "-10" in every locale, never "10-".
        TextDirection.leftToRight(this)
        showCurrentValue()
    }
}
