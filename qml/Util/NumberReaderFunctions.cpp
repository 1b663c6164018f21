/*
 * Thin static forwarders from QML to NumberLocale and NumberReader. Each call turns a locale name
 * into a QLocale, and read() turns the reader's result into a map that QML can read.
 */
#include "NumberReaderFunctions.h"

#include "NumberLocale.h"
#include "NumberReader.h"

#include <QLocale>

#include <algorithm>

QString NumberReaderFunctions::localeName()
{
    return NumberLocale::name();
}

QString NumberReaderFunctions::inLocaleMarks(const QString &plain, const QString &localeName)
{
    return NumberLocale::inLocaleMarks(plain, QLocale(localeName));
}

QString NumberReaderFunctions::shortest(double value, const QString &localeName)
{
    return NumberLocale::shortest(value, QLocale(localeName));
}

QVariantMap NumberReaderFunctions::read(const QString &text, const QString &localeName)
{
    // The verdict and values come from the shortened text, while hasDigit below looks at the text
    // as typed.
    const NumberReader::Reading reading =
        NumberReader(QLocale(localeName)).read(NumberReader::withoutOpenExponent(text));
    // toUcs4 gives whole code points, so a decimal digit outside the Basic Multilingual Plane is
    // tested as one character rather than as two surrogates.
    const QList<uint> characters = text.toUcs4();
    const bool hasDigit = std::any_of(characters.cbegin(), characters.cend(), [](uint c) {
        return QChar::category(char32_t(c)) == QChar::Number_DecimalDigit;
    });
    const auto verdict = [&] {
        switch (reading.verdict) {
        case NumberReader::Verdict::Number:
            return QStringLiteral("number");
        case NumberReader::Verdict::Ambiguous:
            return QStringLiteral("ambiguous");
        case NumberReader::Verdict::Empty:
            return QStringLiteral("empty");
        case NumberReader::Verdict::TooLarge:
            return QStringLiteral("tooLarge");
        case NumberReader::Verdict::TooSmall:
            return QStringLiteral("tooSmall");
        // NotANumber falls through to the last return, as does any value the switch does not list.
        case NumberReader::Verdict::NotANumber:
            break;
        }
        return QStringLiteral("notANumber");
    }();
    return {{QStringLiteral("verdict"), verdict},
            {QStringLiteral("value"), reading.value},
            {QStringLiteral("otherValue"), reading.otherValue},
            {QStringLiteral("plain"), reading.plain},
            {QStringLiteral("hasDigit"), hasDigit}};
}
