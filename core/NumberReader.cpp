#include "NumberReader.h"

#include <QChar>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The bidirectional marks and other format characters some locales put into their
// signs ("\u200e-" in Persian) and that a right-to-left field may hold.
QString withoutFormatCharacters(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Format)
            continue;
        if (QChar::category(c) == QChar::Number_DecimalDigit) {
            out.append(QChar(u'0' + QChar::digitValue(c)));
            continue;
        }
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

bool isSpaceLike(QStringView mark)
{
    return mark.size() == 1
           && (mark.front().isSpace() || mark.front() == QChar(0x00a0) || mark.front() == QChar(0x202f));
}

bool startsWithAny(QStringView text, qsizetype at, const QStringList &marks, qsizetype *length)
{
    for (const QString &mark : marks) {
        if (!mark.isEmpty() && text.sliced(at).startsWith(mark)) {
            *length = mark.size();
            return true;
        }
    }
    return false;
}

// Groups of three after a first of one to three digits.
bool groupsOfThree(const QStringList &groups)
{
    if (groups.front().isEmpty() || groups.front().size() > 3)
        return false;
    for (qsizetype i = 1; i < groups.size(); ++i)
        if (groups[i].size() != 3)
            return false;
    return true;
}

// A reading that says only what the text is, or the number it reads as.
NumberReader::Reading readingOf(NumberReader::Verdict verdict, double value = std::numeric_limits<double>::quiet_NaN())
{
    NumberReader::Reading reading;
    reading.verdict = verdict;
    reading.value = value;
    return reading;
}

} // namespace

NumberReader::NumberReader(const QLocale &locale)
{
    m_c.decimalPoint = QStringLiteral(".");
    m_c.groupSeparators = {QStringLiteral(",")};
    m_c.exponents = {QStringLiteral("e"), QStringLiteral("E")};
    m_c.minusSigns = {QStringLiteral("-"), QString(QChar(0x2212))};
    m_c.plusSigns = {QStringLiteral("+")};
    m_c.locale = QLocale::c();

    m_local.locale = locale;
    m_local.decimalPoint = withoutFormatCharacters(locale.decimalPoint());
    const QString group = withoutFormatCharacters(locale.groupSeparator());
    // Where the locale groups with a space, a user types whichever space the keyboard has.
    m_local.groupSeparators = isSpaceLike(group)
                                  ? QStringList{QStringLiteral(" "), QString(QChar(0x00a0)), QString(QChar(0x202f))}
                                  : QStringList{group};
    m_local.exponents = {withoutFormatCharacters(locale.exponential()), QStringLiteral("e"), QStringLiteral("E")};
    m_local.minusSigns = {withoutFormatCharacters(locale.negativeSign()), QStringLiteral("-"), QString(QChar(0x2212))};
    m_local.plusSigns = {withoutFormatCharacters(locale.positiveSign()), QStringLiteral("+")};
}

QStringView NumberReader::withoutOpenExponent(QStringView text)
{
    QStringView trimmed = text.trimmed();
    qsizetype end = trimmed.size();
    if (end > 0 && (trimmed[end - 1] == u'-' || trimmed[end - 1] == u'+' || trimmed[end - 1] == QChar(0x2212)))
        --end;
    if (end > 1 && (trimmed[end - 1] == u'e' || trimmed[end - 1] == u'E') && trimmed[end - 2].isDigit())
        return trimmed.first(end - 1);
    return text;
}

NumberReader::Reading NumberReader::read(QStringView text) const
{
    const QString normal = withoutFormatCharacters(text).trimmed();
    if (normal.isEmpty())
        return {};
    const Parsed local = parse(normal, m_local);
    const Parsed c = parse(normal, m_c);
    if (!local.ok && !c.ok)
        return readingOf(Verdict::NotANumber);
    if (local.ok && c.ok) {
        Reading first = valueOf(local.plain);
        const Reading second = valueOf(c.plain);
        first.plain = local.plain;
        // Both read it, as one number: that is the number.
        if (first.verdict == second.verdict && (first.value == second.value || first.verdict != Verdict::Number))
            return first;
        first.verdict = Verdict::Ambiguous;
        first.otherValue = second.value;
        return first;
    }
    Reading reading = valueOf(local.ok ? local.plain : c.plain);
    reading.plain = local.ok ? local.plain : c.plain;
    return reading;
}

NumberReader::Parsed NumberReader::parse(const QString &text, const Writing &writing)
{
    qsizetype at = 0;
    qsizetype length = 0;
    QString plain;
    if (startsWithAny(text, at, writing.minusSigns, &length)) {
        plain += u'-';
        at += length;
    } else if (startsWithAny(text, at, writing.plusSigns, &length)) {
        at += length;
    }
    // The whole part, with its groups.
    QStringList groups{QString()};
    QString separatorUsed;
    while (at < text.size()) {
        if (text[at].isDigit() && text[at].unicode() < 128) {
            groups.last() += text[at++];
        } else if (startsWithAny(text, at, writing.groupSeparators, &length)) {
            groups.append(QString());
            at += length;
        } else {
            break;
        }
    }
    const QString whole = groups.join(QString());
    if (groups.size() > 1) {
        // No writing of thousands leads with a zero: "0,125" and "-0.001" are fractions
        // in a writing whose decimal mark is this group mark, never 125 or 1.
        if (groups.front().startsWith(u'0'))
            return {};
        // Grouped as the locale groups the whole part, or in threes.
        bool asTheLocale = false;
        bool ok = false;
        if (const qulonglong number = whole.toULongLong(&ok); ok && whole.size() <= 18) {
            QLocale ascii = writing.locale;
            ascii.setNumberOptions(QLocale::DefaultNumberOptions);
            const QString formatted = withoutFormatCharacters(ascii.toString(number));
            QString typed = groups.join(u'\x01');
            QString expected = formatted;
            for (const QString &separator : writing.groupSeparators)
                expected.replace(separator, QStringLiteral("\x01"));
            asTheLocale = expected == typed;
        }
        if (!asTheLocale && !groupsOfThree(groups))
            return {};
    }
    plain += whole;
    // The fraction.
    QString fraction;
    bool point = false;
    if (!writing.decimalPoint.isEmpty() && text.sliced(at).startsWith(writing.decimalPoint)) {
        point = true;
        at += writing.decimalPoint.size();
        while (at < text.size() && text[at].isDigit() && text[at].unicode() < 128)
            fraction += text[at++];
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return {};
    if (point)
        plain += u'.' + (fraction.isEmpty() ? QStringLiteral("0") : fraction);
    // The exponent, without groups.
    if (at < text.size() && startsWithAny(text, at, writing.exponents, &length)) {
        at += length;
        QString exponent;
        if (startsWithAny(text, at, writing.minusSigns, &length)) {
            exponent += u'-';
            at += length;
        } else if (startsWithAny(text, at, writing.plusSigns, &length)) {
            at += length;
        }
        const qsizetype digitsFrom = at;
        while (at < text.size() && text[at].isDigit() && text[at].unicode() < 128)
            exponent += text[at++];
        if (at == digitsFrom)
            return {};
        plain += u'e' + exponent;
    }
    if (at != text.size())
        return {};
    if (plain.startsWith(u'.') || plain.startsWith(QStringLiteral("-.")))
        plain.insert(plain.indexOf(u'.'), u'0');
    return {true, plain};
}

NumberReader::Reading NumberReader::valueOf(const QString &plain)
{
    // Read in C whatever the process's locale: plain is written so.
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (std::isinf(value))
        return readingOf(Verdict::TooLarge);
    if (!ok)
        return readingOf(Verdict::TooSmall); // written as a number, it can only have been too small to hold
    return readingOf(Verdict::Number, value);
}
