import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import ostrel.Util

// A spin box for doubles: its own formatting, the program's one reader of typed numbers
// (the whole text in the user's locale or in C, either notation), wrap-around at the ends, and stepping
// by keys, the wheel and held +/- buttons. The inner SpinBox only lends its editor and
// buttons; its own integer value is never used.
Control {
    id: control
    objectName: "MLDoubleSpinBox"

    property double value: 0
    // Every double by default, and a typed number beyond them as infinite: a user of
    // the box that cannot take a value refuses it and says why, rather than the box
    // cutting it short without a word.
    property double from: -Infinity
    property double to: Infinity
    property double stepSize: 1.0
    property bool editable: true
    property bool wrap: true
    property var validator: numberValidator
    property int inputMethodHints: Qt.ImhFormattedNumbersOnly
    readonly property string displayText: textFromValue(value, effectiveLocale)
    readonly property bool inputMethodComposing: textInputItem ? textInputItem.inputMethodComposing : false
    property int notation: DoubleValidator.StandardNotation
    property string inputMask: ""
    property bool selectByMouse: true
    property bool useLocaleFormat: false
    property bool showGroupSeparator: false
    property bool trimExtraZeros: true
    property string prefix: ""
    property string suffix: ""
    property int pageSteps: 10
    property int buttonRepeatDelay: 300
    property int buttonRepeatInterval: 100
    readonly property string cleanText: getCleanText(displayText)
    readonly property bool acceptableInput: textInputItem ? textInputItem.acceptableInput : false
    readonly property real topValue: Math.max(from, to)
    readonly property real botValue: Math.min(from, to)
    readonly property alias spinBoxItem: spinBox
    property Item textInputItem: spinBox ? spinBox.contentItem : null
    property int decimals: 0
    // Keeps every digit of the value, and shows them all.
    property bool exact: false
    readonly property DoubleValidator doubleValidator: DoubleValidator {
        top: control.topValue
        bottom: control.botValue
        decimals: Math.max(control.decimals, 0)
        notation: control.notation
        locale: control.effectiveLocale.name
    }
    readonly property RegularExpressionValidator regExpValidator: RegularExpressionValidator {
        regularExpression: control.doubleValidationRegEx()
    }
    // Every character typed stays: a text is judged as a whole once it is entered, and
    // one that reads as no number is refused with a word of the box's user, never cut
    // down to a number it was not.
    readonly property RegularExpressionValidator numberValidator: RegularExpressionValidator {
        regularExpression: /.*/
    }

    // The text the box last wrote for its value: a text the user left as it was stands
    // for the value, every digit of it, and is never read back into another.
    property string shownText: ""
    property bool isValidated: false
    property bool completed: false
    readonly property var defaultLocale: Qt.locale("C")
    readonly property var effectiveLocale: useLocaleFormat ? locale : defaultLocale
    readonly property var prefixRegEx: new RegExp("^" + escapeRegExpChars(prefix))
    readonly property var suffixRegEx: new RegExp(escapeRegExpChars(suffix) + "$")

    // A change made by the user, not by setting value directly.
    signal valueModified()
    signal valueEntered()
    // The user entered a text that reads as no number (an empty one too): the value
    // stays, and so does the text until the user changes it; the box's user says why.
    signal unreadableEntered(string text)

    // The user's number locale, whatever language the words are in.
    locale: Qt.locale(NumberReader.localeName)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    contentItem: SpinBox {
        id: spinBox
        width: control.availableWidth
        height: control.availableHeight
        bottomPadding: 5 * uScale
        topPadding: 0
        editable: control.editable
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        from: -0x7FFFFFFF
        to: 0x7FFFFFFF
        // Its buttons step the control; its own value stays where it is, so it never
        // re-enables the buttons behind the control's back.
        stepSize: 0
        wrap: control.wrap
        wheelEnabled: false
        font: control.font
        background: Item {
            implicitWidth: 192
            implicitHeight: control.Material.touchTarget
        }

        // Its own value stays unused: texts are read by the control.
        valueFromText: function(text, locale) { return 0 }

        // Keys that the editor leaves (Up, Down, Page Up, Page Down, Return, ...) are
        // the control's.
        Keys.forwardTo: [control]

        up.onPressedChanged: control.toggleButtonPress(up.pressed, true)
        down.onPressedChanged: control.toggleButtonPress(down.pressed, false)
    }

    Binding {
        target: control.textInputItem
        property: "selectByMouse"
        value: control.selectByMouse
        when: control.textInputItem !== null
    }
    Binding {
        target: control.textInputItem
        property: "inputMask"
        value: control.inputMask
        when: control.textInputItem !== null
    }

    Connections {
        target: control.textInputItem
        function onActiveFocusChanged() {
            if (!control.textInputItem.activeFocus)
                control.updateValueFromText()
        }
    }

    MouseArea {
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.NoButton
        enabled: control.wheelEnabled
        onWheel: (wheel) => {
            let delta = (wheel.angleDelta.y !== 0 ? wheel.angleDelta.y : -wheel.angleDelta.x) / 120
            if (wheel.inverted)
                delta = -delta
            if (wheel.modifiers & Qt.ControlModifier)
                delta *= control.pageSteps
            control.stepBy(delta)
        }
    }

    wheelEnabled: !editable || (textInputItem !== null && textInputItem.activeFocus)

    // Repeats the step of a held +/- button: a longer first pause, then short ones.
    Timer {
        id: repeatTimer
        property bool delay: true
        property bool up: true
        interval: delay ? control.buttonRepeatDelay : control.buttonRepeatInterval
        repeat: true
        onRunningChanged: delay = true
        onTriggered: {
            if (delay)
                delay = false
            else
                control.stepBy(up ? 1 : -1)
        }
    }

    Keys.onPressed: (event) => {
        let steps = 0
        if (event.key === Qt.Key_Up)
            steps = 1
        else if (event.key === Qt.Key_Down)
            steps = -1
        else if (event.key === Qt.Key_PageUp)
            steps = pageSteps
        else if (event.key === Qt.Key_PageDown)
            steps = -pageSteps
        event.accepted = true
        if (steps !== 0) {
            stepBy(steps)
            return
        }
        // The text is read once, so that one refused text is said once.
        updateValueFromText()
        if (event.key !== Qt.Key_Enter)
            valueEntered()
    }

    function increase() {
        return stepBy(1)
    }

    function decrease() {
        return stepBy(-1)
    }

    // Steps from what the editor shows, so an edit not yet taken over counts; from the
    // value where the editor shows no number.
    function stepBy(steps, noWrap) {
        const shown = untouched() ? value : textValue()
        return setValue((isNaN(shown) ? value : shown) + stepSize * steps, noWrap)
    }

    // Takes newValue (clamped, or wrapped to the other end, and cut to decimals
    // digits); false when that leaves the value as it was. A text that reads as no
    // number changes nothing.
    function setValue(newValue, noWrap, notModified) {
        let candidate = Number(newValue)
        if (isNaN(candidate))
            return false
        if (!wrap || noWrap)
            candidate = Math.max(botValue, Math.min(topValue, candidate))
        else if (candidate < botValue)
            candidate = topValue
        else if (candidate > topValue)
            candidate = botValue
        if (!exact && isFinite(candidate))
            candidate = Number(candidate.toFixed(Math.min(100, Math.max(decimals, 0))))
        if (candidate === value)
            return false
        isValidated = true
        value = candidate
        isValidated = false
        if (!notModified)
            valueModified()
        spinBox.value = 0
        return true
    }

    function textValue() {
        return textInputItem ? valueFromText(textInputItem.text, effectiveLocale) : 0
    }

    // Whether the editor holds the text the box wrote, unchanged by the user.
    function untouched() {
        return !textInputItem || textInputItem.text === shownText
    }

    function updateValueFromText() {
        if (untouched())
            return
        const typed = textValue()
        if (isNaN(typed)) {
            unreadableEntered(textInputItem ? textInputItem.text : "")
            return
        }
        if (!setValue(typed, true))
            updateUi()
    }

    // Reads a typed number as every field does: the whole text, prefix and suffix aside,
    // in the user's locale (the box's locale) or in C. A text the two read as two
    // numbers ("1,000" in German) is none: the box's user refuses it with a word. Infinite
    // for "inf" (as an exact box writes an infinite value) and beyond the doubles; NaN
    // for a text that does not read as one number, an empty one too. locale: unused, the
    // box's own is the user's.
    function valueFromText(text, locale) {
        const clean = getCleanText(text, effectiveLocale)
        const infinite = /^([+-]?)inf(?:inity)?$/i.exec(clean)
        if (infinite)
            return infinite[1] === "-" ? -Infinity : Infinity
        const read = NumberReader.read(clean, control.locale.name)
        if (read.verdict === "number")
            return read.value
        if (read.verdict === "tooLarge")
            return read.plain.startsWith("-") ? -Infinity : Infinity
        return NaN
    }

    // The number in text, prefix and suffix aside, as locale (by default the box's
    // effective locale) or C writes it; NaN where it is no one number.
    function valueFromEnglishText(text, locale) {
        const used = locale === undefined ? effectiveLocale : locale
        const read = NumberReader.read(getCleanText(text, used), used.name)
        return read.verdict === "number" ? read.value : NaN
    }

    function getCleanText(text, locale) {
        let clean = String(text)
        if (prefix !== "")
            clean = clean.replace(prefixRegEx, "")
        if (suffix !== "")
            clean = clean.replace(suffixRegEx, "")
        return clean.trim()
    }

    // The value in the locale's writing with decimals digits after the point (of the
    // mantissa in scientific notation); an exact box writes the fewest digits that read
    // back as its value.
    function textFromValue(value, locale) {
        const used = locale === undefined ? effectiveLocale : locale
        if (exact)
            return prefix + String(Number(value)).replace(".", used.decimalPoint) + suffix
        const format = notation === DoubleValidator.StandardNotation ? "f" : "e"
        let text = Number(value).toLocaleString(used, format, Math.max(decimals, 0))
        if (!showGroupSeparator && used.name !== "C")
            text = text.split(used.groupSeparator).join("")
        if (trimExtraZeros) {
            const point = escapeRegExpChars(used.decimalPoint)
            const trailing = new RegExp(point + "0+$|(" + point + "\\d*[1-9])0+$")
            text = text.replace(trailing, "$1")
        }
        return prefix + text + suffix
    }

    function escapeRegExpChars(string) {
        return String(string).replace(/[.*+?^${}()|[\]\\]/g, "\\$&")
    }

    function escapeInputMaskChars(string) {
        return String(string).replace(/[{}[\]\\><!#09anxdhb]/gi, "\\$&")
    }

    function doubleValidationRegEx() {
        const used = effectiveLocale
        const point = escapeRegExpChars(used.decimalPoint)
        const group = escapeRegExpChars(used.groupSeparator)
        const exponent = escapeRegExpChars(used.exponential)
        return new RegExp("^" + escapeRegExpChars(prefix) + "[+-]?(?:[\\d]{1,3}" + group + "?)+" + point
                          + "?[\\d]*(?:" + exponent + "[+-]?[\\d]+)?" + escapeRegExpChars(suffix) + "$", "i")
    }

    // Pressing a +/- button steps at once and then repeats while it is held.
    function toggleButtonPress(pressed, up) {
        if (pressed) {
            stepBy(up ? 1 : -1)
            repeatTimer.up = up
            repeatTimer.start()
        } else {
            repeatTimer.stop()
        }
    }

    function updateUi() {
        if (!completed)
            return
        if (textInputItem) {
            shownText = textFromValue(value, effectiveLocale)
            textInputItem.text = shownText
        }
        spinBox.up.indicator.enabled = wrap || value < topValue
        spinBox.down.indicator.enabled = wrap || value > botValue
    }

    onValueChanged: {
        if (!completed)
            return
        if (!isValidated)
            setValue(value, true, true)
        updateUi()
    }
    onWrapChanged: updateUi()
    onNotationChanged: updateUi()
    onTrimExtraZerosChanged: updateUi()
    onShowGroupSeparatorChanged: updateUi()
    onEffectiveLocaleChanged: updateUi()

    // A number reads "-10" in every locale, never "10-".
    onTextInputItemChanged: TextDirection.leftToRight(textInputItem)

    Component.onCompleted: {
        TextDirection.leftToRight(textInputItem)
        completed = true
        if (!setValue(value, true, true))
            updateUi()
    }
}
