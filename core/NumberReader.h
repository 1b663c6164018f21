#pragma once

#include "NumberLocale.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <limits>

// A number as a user types it into a field: the whole text, spaces around it aside, is
// one number written in the user's locale or in C ("-1234.5e6"). Digits of any script
// count ("١٢٣", "۱۲۳", "१२३"), and so do the locale's own marks, signs and exponent; the
// marks that lay out right-to-left text are passed over. Group marks stand only between
// groups of three digits (or where the locale itself groups them, "1,00,000"). A text
// that both writings read, but as two numbers ("1,000" in German: 1 or 1000), is
// Ambiguous: the field asks which is meant, never picks one. A number beyond a double,
// or one so small that a double holds it as 0, is refused as such, not read as another.
class NumberReader
{
public:
    enum class Verdict {
        Number,     // value
        Ambiguous,  // value in the locale's writing, otherValue in C's
        Empty,      // nothing but spaces
        NotANumber, // no writing reads it as one number
        TooLarge,   // beyond the doubles
        TooSmall,   // not 0, yet a double holds it as 0
    };

    struct Reading
    {
        Verdict verdict = Verdict::Empty;
        double value = std::numeric_limits<double>::quiet_NaN();
        double otherValue = std::numeric_limits<double>::quiet_NaN();
        // The number as C writes it, digit for digit as typed ("-1234.50e6"); of the
        // locale's reading where it is ambiguous.
        QString plain;

        bool isNumber() const { return verdict == Verdict::Number; }
    };

    // By default in the user's number locale.
    explicit NumberReader(const QLocale &locale = NumberLocale::ofUser());

    Reading read(QStringView text) const;

    // A text whose exponent is still being typed ("2e", "2e-") reads as what comes
    // before it: a field reads the text at every key.
    static QStringView withoutOpenExponent(QStringView text);

private:
    // How one writing marks numbers; the text is read once its digits are ASCII.
    struct Writing
    {
        QString decimalPoint;
        QStringList groupSeparators;
        QStringList exponents;
        QStringList minusSigns;
        QStringList plusSigns;
        QLocale locale; // whose own grouping is accepted beside groups of three
    };
    struct Parsed
    {
        bool ok = false;
        QString plain; // "-1234.5e6"
    };

    static Parsed parse(const QString &text, const Writing &writing);
    static Reading valueOf(const QString &plain);

    Writing m_local;
    Writing m_c;
};
