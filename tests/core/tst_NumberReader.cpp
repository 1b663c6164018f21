#include "NumberReader.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <numeric>
#include <vector>
#include <limits>

using Verdict = NumberReader::Verdict;

Q_DECLARE_METATYPE(Verdict)

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Locales that write numbers each their own way: group marks of ".", ",", spaces and
// apostrophes, decimal commas, signs and digits of other scripts, Indian grouping.
const QStringList LocaleNames{
    QStringLiteral("en_US"), QStringLiteral("de_DE"), QStringLiteral("fr_FR"), QStringLiteral("tr_TR"),
    QStringLiteral("fa_IR"), QStringLiteral("ar_EG"), QStringLiteral("en_IN"), QStringLiteral("de_CH"),
    QStringLiteral("es_ES"), QStringLiteral("ru_RU"), QStringLiteral("bn_BD"), QStringLiteral("mr_IN"),
    QStringLiteral("pt_BR"), QStringLiteral("ja_JP"), QStringLiteral("C"),
};

// The zeros of scripts whose digits a user may type whatever the locale.
const QList<char16_t> Zeros{u'0', 0x0660, 0x06f0, 0x0966, 0x09e6, 0x0e50, 0xff10};

QString withDigitsFrom(const QString &text, char16_t zero)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= u'0' && c <= u'9')
            c = QChar(char16_t(zero + (c.unicode() - u'0')));
    return out;
}

bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

// The one reader of typed numbers: the whole text as one number in the user's locale or
// in C, a question where both read it as two numbers, and a refusal otherwise.
class tst_NumberReader : public QObject
{
    Q_OBJECT

private slots:
    void textsAreReadAsOneNumber_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("otherValue");
        const auto row = [](const char *tag, const char *locale, const QString &text, Verdict verdict,
                            double value = NaN, double other = NaN) {
            QTest::newRow(tag) << QString::fromLatin1(locale) << text << verdict << value << other;
        };
        row("English groups", "en_US", QStringLiteral("1,000"), Verdict::Number, 1000);
        row("English millions", "en_US", QStringLiteral("1,000,000"), Verdict::Number, 1e6);
        row("German comma: 1 or 1000", "de_DE", QStringLiteral("1,000"), Verdict::Ambiguous, 1, 1000);
        row("Turkish point: 1000 or 1", "tr_TR", QStringLiteral("1.000"), Verdict::Ambiguous, 1000, 1);
        row("German decimal comma", "de_DE", QStringLiteral("1,5"), Verdict::Number, 1.5);
        row("German, C's point", "de_DE", QStringLiteral("0.25"), Verdict::Number, 0.25);
        row("German grouped", "de_DE", QStringLiteral("-1.234,5e3"), Verdict::Number, -1234500);
        row("German, C grouped", "de_DE", QStringLiteral("1,234.5"), Verdict::Number, 1234.5);
        row("French spaces", "fr_FR", QStringLiteral("1 234,5"), Verdict::Number, 1234.5);
        row("French narrow space", "fr_FR", QStringLiteral("1\u202f234"), Verdict::Number, 1234);
        row("Indian grouping", "en_IN", QStringLiteral("1,00,000"), Verdict::Number, 100000);
        row("Persian digits in English", "en_US", QStringLiteral("\u06f1\u06f2\u06f3"), Verdict::Number, 123);
        row("Persian, its minus", "fa_IR", QStringLiteral("\u200e\u2212\u06f1\u06f0"), Verdict::Number, -10);
        row("Persian decimal mark", "fa_IR", QStringLiteral("\u06f3\u066b\u06f5"), Verdict::Number, 3.5);
        row("Arabic-Indic digits", "ar_EG", QStringLiteral("\u0661\u0662\u0663"), Verdict::Number, 123);
        row("Devanagari digits", "en_US", QStringLiteral("\u0967\u0968"), Verdict::Number, 12);
        row("spaces around", "en_US", QStringLiteral("  7 "), Verdict::Number, 7);
        row("no-break spaces around", "de_DE", QStringLiteral("\u00a07\t"), Verdict::Number, 7);
        row("C plain", "C", QStringLiteral("-12.5e-3"), Verdict::Number, -0.0125);
        row("leading point", "en_US", QStringLiteral(".5"), Verdict::Number, 0.5);
        row("zero grouped both ways", "de_DE", QStringLiteral("0,000"), Verdict::Number, 0);
        row("two points", "en_US", QStringLiteral("0.1.2"), Verdict::NotANumber);
        row("groups of one", "en_US", QStringLiteral("1,2,3"), Verdict::NotANumber);
        row("a group too short", "de_DE", QStringLiteral("1.23,5"), Verdict::NotANumber);
        row("an address", "en_US", QStringLiteral("1e3.1.1.1"), Verdict::NotANumber);
        row("a letter after", "en_US", QStringLiteral("192.168a"), Verdict::NotANumber);
        row("a sign alone", "en_US", QStringLiteral("-"), Verdict::NotANumber);
        row("infinity spelt", "en_US", QStringLiteral("inf"), Verdict::NotANumber);
        row("beyond a double", "en_US", QStringLiteral("1e400"), Verdict::TooLarge);
        row("below a double", "en_US", QStringLiteral("1e-400"), Verdict::TooSmall);
        row("zero with a small exponent", "en_US", QStringLiteral("0e-400"), Verdict::Number, 0);
        row("nothing", "en_US", QStringLiteral(" "), Verdict::Empty);
    }
    void textsAreReadAsOneNumber()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(Verdict, verdict);
        QFETCH(double, value);
        QFETCH(double, otherValue);
        const NumberReader::Reading reading = NumberReader(QLocale(locale)).read(text);
        QCOMPARE(reading.verdict, verdict);
        QVERIFY2(same(reading.value, value), qPrintable(QString::number(reading.value, 'g', 17)));
        QVERIFY2(same(reading.otherValue, otherValue), qPrintable(QString::number(reading.otherValue, 'g', 17)));
    }

    void anExponentBeingTypedIsNoneYet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("e") << QStringLiteral("2e") << QStringLiteral("2");
        QTest::newRow("e and a sign") << QStringLiteral("2E-") << QStringLiteral("2");
        QTest::newRow("whole") << QStringLiteral("2e-3") << QStringLiteral("2e-3");
        QTest::newRow("no digit before") << QStringLiteral("e-") << QStringLiteral("e-");
    }
    void anExponentBeingTypedIsNoneYet()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QCOMPARE(NumberReader::withoutOpenExponent(text).toString(), read);
    }

    // Numbers written by a locale, grouped or not, fixed or with an exponent, in its
    // digits or another script's, with spaces around: the locale's writing is read as
    // that number or asked about with it, never read as another; C's writing alike.
    void numbersWrittenInALocaleReadBack()
    {
        // Uniform, as rapidcheck's ranges start small.
        std::vector<qsizetype> indexes(size_t(LocaleNames.size()));
        std::iota(indexes.begin(), indexes.end(), 0);
        HALVORA_CHECK_RULE("a number written in a locale reads back as itself or is asked about", [indexes] {
            const QString name = LocaleNames.at(*rc::gen::elementOf(indexes));
            QLocale locale(name);
            // Of up to 13 digits, as many numbers of each length.
            const int digits = *rc::gen::elementOf(std::vector<int>{1, 2, 3, 4, 5, 7, 9, 13});
            const auto mantissa = *rc::gen::inRange<int64_t>(-int64_t(std::pow(10, digits)),
                                                             int64_t(std::pow(10, digits)));
            const int exponent = *rc::gen::elementOf(std::vector<int>{-25, -12, -6, -3, -1, 0, 0, 0, 1, 2, 3, 6, 12,
                                                                      25});
            const double value = QStringLiteral("%1e%2").arg(mantissa).arg(exponent).toDouble();
            const char format = *rc::gen::elementOf(std::vector<char>{'f', 'e', 'g'});
            RC_PRE(format != 'f' || std::abs(value) < 1e15);
            const int precision = *rc::gen::inRange(0, 17);
            const bool grouped = *rc::gen::arbitrary<bool>();
            locale.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
            QLocale c = QLocale::c();
            c.setNumberOptions(QLocale::OmitGroupSeparator);
            const double expected = c.toString(value, format, precision).toDouble();
            const bool inC = *rc::gen::inRange(0, 4) == 0;
            QString text = inC ? c.toString(value, format, precision) : locale.toString(value, format, precision);
            const char16_t zero = Zeros.at(*rc::gen::inRange<qsizetype>(0, Zeros.size()));
            const bool swapped = *rc::gen::inRange(0, 3) == 0;
            if (swapped)
                text = withDigitsFrom(text, zero);
            if (*rc::gen::inRange(0, 4) == 0)
                text = QStringLiteral(" \u00a0") + text + QStringLiteral("\t ");
            const NumberReader::Reading reading = NumberReader(QLocale(name)).read(text);
            RC_CLASSIFY(reading.verdict == Verdict::Ambiguous, "asked about");
            RC_CLASSIFY(!inC && grouped && text.contains(locale.groupSeparator()), "grouped");
            RC_CLASSIFY(format != 'f' && std::abs(value) >= 1e6, "with an exponent");
            RC_CLASSIFY((!inC && locale.zeroDigit() != QStringLiteral("0")) || (swapped && zero != u'0'),
                        "other digits");
            RC_TAG(name.toStdString());
            if (inC) {
                RC_ASSERT(reading.verdict == Verdict::Number || reading.verdict == Verdict::Ambiguous);
                const double read = reading.verdict == Verdict::Number ? reading.value : reading.otherValue;
                RC_ASSERT(read == expected);
            } else {
                RC_ASSERT(reading.verdict == Verdict::Number || reading.verdict == Verdict::Ambiguous);
                RC_ASSERT(reading.value == expected);
            }
        });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_NumberReader)
#include "tst_NumberReader.moc"
