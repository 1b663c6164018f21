#include "HwSetting.h"

#include "Ipv4Text.h"
#include "NumberLocale.h"
#include "NumberReader.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace {

bool isSigned(HwSetting::Type type)
{
    return type == HwSetting::Int8 || type == HwSetting::Int16 || type == HwSetting::Int32;
}

bool isUnsigned(HwSetting::Type type)
{
    return type == HwSetting::Uint8 || type == HwSetting::Uint16 || type == HwSetting::Uint32;
}

size_t numberSize(HwSetting::Type type)
{
    switch (type) {
    case HwSetting::Int8:
    case HwSetting::Uint8:
        return 1;
    case HwSetting::Int16:
    case HwSetting::Uint16:
        return 2;
    default:
        return 4;
    }
}

// The whole numbers a field of an integer type holds.
std::pair<qint64, qint64> typeBounds(HwSetting::Type type)
{
    switch (type) {
    case HwSetting::Int8:
        return {std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()};
    case HwSetting::Uint8:
        return {0, std::numeric_limits<uint8_t>::max()};
    case HwSetting::Int16:
        return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case HwSetting::Uint16:
        return {0, std::numeric_limits<uint16_t>::max()};
    case HwSetting::Int32:
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    default:
        return {0, std::numeric_limits<uint32_t>::max()};
    }
}

// The whole number a text stands for, read as every typed number is, when the type
// holds it; none for a text that is no one number, has a fraction or lies beyond.
std::optional<qint64> integerOf(const QString &text, HwSetting::Type type)
{
    const NumberReader::Reading reading = NumberReader().read(text);
    const auto [low, high] = typeBounds(type);
    if (!reading.isNumber() || reading.value != std::trunc(reading.value) || reading.value < double(low)
        || reading.value > double(high))
        return std::nullopt;
    return qint64(reading.value);
}

// The question for a text that two writings read as two numbers.
QString whichNumber(const QString &text, const NumberReader::Reading &reading)
{
    return HwSetting::tr("Is %1 meant as %2 or %3? Type it without a group mark.")
        .arg(text, NumberLocale::shortest(reading.value), NumberLocale::shortest(reading.otherValue));
}

// The length of the longest prefix of utf8 that has at most limit bytes and does not
// end inside a character.
qsizetype utf8PrefixLength(const QByteArray &utf8, qsizetype limit)
{
    if (utf8.size() <= limit)
        return utf8.size();
    qsizetype length = limit;
    while (length > 0 && (uint8_t(utf8[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

// Numbers this far from 0 or farther have no float: nearer ones round to the largest
// float at most (the largest float and half its last unit).
constexpr double BeyondTheFloats = 0x1.ffffffp127;
constexpr float LargestFloat = std::numeric_limits<float>::max();

// The float nearest to value; none beyond the floats.
std::optional<float> nearestFloat(double value)
{
    if (!(std::abs(value) < BeyondTheFloats))
        return std::nullopt;
    // Between the largest float and the bound above it, the largest float is nearest.
    return float(std::clamp(value, -double(LargestFloat), double(LargestFloat)));
}

// The fewest digits, as C writes them, that read back as value ("10", "0.1", "1e-45").
QString plainFloatText(float value)
{
    for (int digits = 1; digits < 9; ++digits) {
        const QString text = QString::number(double(value), 'g', digits);
        // Written again as that decimal number, in its own shortest form: "10", not "1e+01".
        if (text.toFloat() == value)
            return QString::number(text.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(double(value), 'g', 9);
}

// Whether the float a typed number gives is that number: its own value, or the one its
// shortest writing reads as ("0.1" is the float 0.1, "16777217" no float).
bool holdsAsTyped(double typed, float held)
{
    return double(held) == typed || plainFloatText(held).toDouble() == typed;
}

// A whole number as the user writes numbers, without group marks.
QString integerText(qint64 value)
{
    QLocale locale = NumberLocale::ofUser();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

} // namespace

HwSetting::HwSetting(QObject *parent, const QString &name, Type headingType)
    : QObject(parent)
    , m_type(headingType)
    , m_name(name)
    , m_hasValue(false)
{
}

HwSetting::HwSetting(QObject *parent, const QString &name, char *text, int maxLength, bool isPassword,
                     ValidationCallback callback, void *userData)
    : QObject(parent)
    , m_type(String)
    , m_name(name)
    , m_maxLength(qMax(0, maxLength))
    , m_isPassword(isPassword)
    , m_field(reinterpret_cast<uint8_t *>(text))
    , m_hasValue(m_field != nullptr)
    , m_userData(userData)
    , m_callback(callback)
{
    setGuiValues();
    m_acceptedText = m_stringValue;
}

HwSetting::HwSetting(QObject *parent, const QString &name, Type type, void *field, ValidationCallback callback,
                     void *userData, double minValue, double maxValue, int maxDecimals)
    : QObject(parent)
    , m_type(type)
    , m_name(name)
    , m_minValue(minValue)
    , m_maxValue(maxValue)
    , m_maxDecimals(maxDecimals)
    , m_field(static_cast<uint8_t *>(field))
    , m_hasValue(m_field != nullptr)
    , m_userData(userData)
    , m_callback(callback)
{
    if (type == Bool) {
        m_acceptedPosition = m_field && *m_field != 0;
        return;
    }
    setGuiValues();
    m_acceptedText = m_stringValue;
}

bool HwSetting::boolPosition() const
{
    return m_type == Bool && m_field && *m_field != 0;
}

double HwSetting::getBoolPosition() const
{
    return m_type == Bool && m_field ? double(*m_field) : 0.0;
}

// The buffer's bytes up to its first NUL, never beyond its end.
QString HwSetting::fieldText() const
{
    const auto *text = reinterpret_cast<const char *>(m_field);
    return QString::fromUtf8(text, qsizetype(qstrnlen(text, size_t(m_maxLength))));
}

void HwSetting::setGuiValues(bool localUpdate, QString updatedString)
{
    switch (m_type) {
    case String:
        if (m_field)
            m_stringValue = fieldText();
        break;
    case IpAddress:
        if (localUpdate) {
            m_stringValue = updatedString;
        } else if (m_field && (m_field[0] | m_field[1] | m_field[2] | m_field[3]) != 0) {
            m_stringValue =
                QStringLiteral("%1.%2.%3.%4").arg(m_field[0]).arg(m_field[1]).arg(m_field[2]).arg(m_field[3]);
        }
        break;
    case Bool:
        if (m_field)
            m_acceptedPosition = *m_field != 0;
        break;
    case Int8:
    case Int16:
    case Int32:
    case Uint8:
    case Uint16:
    case Uint32:
        if (m_field) {
            qint64 number = 0;
            if (m_type == Int8)
                number = *reinterpret_cast<const int8_t *>(m_field);
            else if (m_type == Uint8)
                number = *m_field;
            else if (m_type == Int16 || m_type == Uint16) {
                uint16_t raw = 0;
                std::memcpy(&raw, m_field, sizeof raw);
                number = m_type == Int16 ? qint64(int16_t(raw)) : qint64(raw);
            } else {
                uint32_t raw = 0;
                std::memcpy(&raw, m_field, sizeof raw);
                number = m_type == Int32 ? qint64(int32_t(raw)) : qint64(raw);
            }
            m_stringValue = integerText(number);
        }
        break;
    case Float:
        if (localUpdate) {
            m_stringValue = updatedString; // as typed, until the board's value is shown
        } else if (m_field) {
            float value = 0;
            std::memcpy(&value, m_field, sizeof value);
            m_stringValue = floatText(value);
        }
        break;
    default:
        return;
    }
    emit ValueChanged();
}

// The float a text stands for, read as every typed number is; none for a text that is
// no one number, or a number no float holds as typed (beyond the floats, too small to
// be other than 0, or held only as another number).
std::optional<float> HwSetting::floatOf(const QString &text)
{
    const NumberReader::Reading reading = NumberReader().read(text);
    if (!reading.isNumber())
        return std::nullopt;
    const std::optional<float> held = nearestFloat(reading.value);
    if (!held || !holdsAsTyped(reading.value, *held))
        return std::nullopt;
    return held;
}

// The digits after the decimal point of a number written "-12.345e-6", its exponent
// taken into account.
static int decimalsOf(const QString &plain)
{
    const qsizetype exponentAt = plain.indexOf(u'e');
    const QString mantissa = exponentAt < 0 ? plain : plain.first(exponentAt);
    const int exponent = exponentAt < 0 ? 0 : plain.sliced(exponentAt + 1).toInt();
    const qsizetype point = mantissa.indexOf(u'.');
    QString fraction = point < 0 ? QString() : mantissa.sliced(point + 1);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    return std::max(0, int(fraction.size()) - exponent);
}

// The fewest digits that read back as value, as the user writes numbers: what the row
// shows is what the board has.
QString HwSetting::floatText(float value)
{
    return NumberLocale::inLocaleMarks(plainFloatText(value), NumberLocale::ofUser());
}

// Texts are kept as UTF-8 inside the buffer, never beyond it: the next bytes of the
// record are other fields. A text that fills the buffer has no NUL, as the board reads
// a field up to its first NUL or its end; a shorter one is followed by NULs, so that no
// tail of an earlier, longer text goes back to the board.
void HwSetting::storeText(const QString &text)
{
    if (m_maxLength <= 0)
        return;
    const QByteArray utf8 = text.toUtf8();
    const qsizetype length = utf8PrefixLength(utf8, m_maxLength);
    std::memset(m_field, 0, size_t(m_maxLength));
    std::memcpy(m_field, utf8.constData(), size_t(length));
}

void HwSetting::store(const QString &text)
{
    if (!m_field)
        return;
    switch (m_type) {
    case String:
        storeText(text);
        break;
    case IpAddress: {
        const auto octets = text.isEmpty() ? std::nullopt : parseIpv4(text);
        for (int i = 0; i < 4; ++i)
            m_field[i] = octets ? (*octets)[size_t(i)] : 0;
        break;
    }
    case Int8:
    case Int16:
    case Int32:
    case Uint8:
    case Uint16:
    case Uint32: {
        // Only a number the field holds is stored: nothing is cut to its width or made up.
        if (const std::optional<qint64> number = integerOf(text, m_type)) {
            const auto value = uint32_t(*number);
            std::memcpy(m_field, &value, numberSize(m_type)); // the low bytes, on this little-endian machine
        }
        break;
    }
    case Float: {
        // A text that is no one number stores nothing: no value is made up for it.
        if (const std::optional<float> value = floatOf(text))
            std::memcpy(m_field, &*value, sizeof *value);
        break;
    }
    default:
        break;
    }
}

bool HwSetting::isValueValid(const QString &text) const
{
    return refusal(text).isEmpty();
}

QString HwSetting::refusal(const QString &text) const
{
    switch (m_type) {
    case String: {
        // The board counts bytes: a character outside ASCII takes two to four.
        const qsizetype bytes = text.toUtf8().size();
        if (bytes > m_maxLength)
            return tr("At most %1 bytes; this text has %2").arg(m_maxLength).arg(bytes);
        if (m_name == QLatin1String("Password") && text.toUcs4().size() < 8)
            return tr("At least 8 characters");
        return {};
    }
    case IpAddress:
        return text.isEmpty() || parseIpv4(text) ? QString() : tr("Not an address such as 192.168.1.20");
    case Float: {
        // The row's range goes no further than the floats.
        const QString outOfFloatRange = tr("Must be from %1 to %2")
                                            .arg(floatText(float(std::max(m_minValue, -double(LargestFloat)))),
                                                 floatText(float(std::min(m_maxValue, double(LargestFloat)))));
        const NumberReader::Reading reading = NumberReader().read(text);
        if (reading.verdict == NumberReader::Verdict::Ambiguous)
            return whichNumber(text, reading);
        if (reading.verdict == NumberReader::Verdict::TooLarge)
            return outOfFloatRange;
        const QString tooSmall = tr("Too small: a float holds it as 0");
        if (reading.verdict == NumberReader::Verdict::TooSmall)
            return tooSmall;
        if (!reading.isNumber())
            return tr("Not a number such as 2.5");
        const std::optional<float> held = nearestFloat(reading.value);
        if (!held)
            return outOfFloatRange;
        if (*held == 0 && reading.value != 0)
            return tooSmall;
        if (!holdsAsTyped(reading.value, *held))
            return tr("A float holds this as %1").arg(floatText(*held));
        if (double(*held) < m_minValue || double(*held) > m_maxValue)
            return outOfFloatRange;
        if (m_maxDecimals > 0 && decimalsOf(reading.plain) > m_maxDecimals)
            return tr("At most %1 digits after the decimal mark").arg(m_maxDecimals);
        return {};
    }
    default:
        break;
    }
    if (!isSigned(m_type) && !isUnsigned(m_type))
        return {};
    // The row's range goes no further than what its field holds.
    const auto [typeLow, typeHigh] = typeBounds(m_type);
    const double low = std::max(m_minValue, double(typeLow));
    const double high = std::min(m_maxValue, double(typeHigh));
    const QString outOfItsRange = tr("Must be from %1 to %2").arg(qint64(std::ceil(low))).arg(qint64(std::floor(high)));
    const NumberReader::Reading reading = NumberReader().read(text);
    if (reading.verdict == NumberReader::Verdict::Ambiguous)
        return whichNumber(text, reading);
    if (reading.verdict == NumberReader::Verdict::TooLarge)
        return outOfItsRange;
    if (!reading.isNumber() || reading.value != std::trunc(reading.value))
        return tr("Not a whole number such as 12");
    return reading.value >= low && reading.value <= high ? QString() : outOfItsRange;
}

void HwSetting::editingValueFinished(QString updatedString)
{
    const bool differs = m_acceptedText != updatedString;
    store(updatedString);
    setGuiValues(m_type == IpAddress || m_type == Float, updatedString);

    bool callbackAccepts = true;
    QString reason;
    if (m_callback) {
        callbackAccepts = m_callback(m_userData, this, reason);
        if (!callbackAccepts)
            qDebug() << reason;
    }
    FieldState state = Unchanged;
    if (!callbackAccepts) {
        state = Error;
    } else if (differs) {
        reason = refusal(updatedString);
        state = reason.isEmpty() ? Changed : Error;
    }
    setFieldState(state, state == Error ? reason : QString());
}

void HwSetting::editingTextChanged(QString updatedString)
{
    editingValueFinished(updatedString);
    recheckLinked();
}

void HwSetting::boolValueUpdated(bool checked)
{
    if (checked == m_acceptedPosition && m_fieldState != Unchanged)
        setFieldState(Unchanged);
    if (!m_field || (*m_field != 0) == checked)
        return;
    *m_field = checked ? 1 : 0;
    emit ValueChanged();
    if (checked != m_acceptedPosition && m_fieldState != Changed)
        setFieldState(Changed);
    // A switch can decide what its linked rows may hold (a mode that is on needs its
    // network name).
    recheckLinked();
}

void HwSetting::recheckLinked()
{
    for (HwSetting *linked : std::as_const(m_linked)) {
        if (linked != this)
            linked->editingValueFinished(linked->getStringValue());
    }
}

void HwSetting::setFieldState(FieldState state, const QString &errorText)
{
    if (state == m_fieldState && errorText == m_errorText)
        return;
    const FieldState old = m_fieldState;
    m_fieldState = state;
    m_errorText = errorText;
    emit FieldStateChanged(state);
    if (old == Changed || state == Changed)
        emit ValuePendingChanged();
}

void HwSetting::acceptChanges()
{
    setGuiValues(false);
    setFieldState(Unchanged);
    m_acceptedText = m_stringValue;
}

void HwSetting::discardChanges()
{
    setFieldState(Unchanged);
    m_stringValue = m_acceptedText;
    emit ValueChanged();
}
