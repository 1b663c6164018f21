#include "NumberReader.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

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

// Locales whose writings a user carries into another's field: decimal points and commas,
// group marks of ",", ".", narrow spaces and apostrophes, Indian grouping, Arabic and
// Persian marks and digits.
const QStringList WritingLocaleNames{
    QStringLiteral("en_US"), QStringLiteral("C"),     QStringLiteral("de_DE"), QStringLiteral("fr_FR"),
    QStringLiteral("tr_TR"), QStringLiteral("de_CH"), QStringLiteral("hi_IN"), QStringLiteral("en_IN"),
    QStringLiteral("ja_JP"), QStringLiteral("fa_IR"), QStringLiteral("ar_EG"),
};

// A text as a user sees it: digits of any script alike, the marks that lay out
// right-to-left text unseen, every space one space, both minus signs one.
QString asSeen(const QString &text)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Format)
            continue;
        if (QChar::category(c) == QChar::Number_DecimalDigit)
            out.append(QChar(u'0' + QChar::digitValue(c)));
        else if (c == 0x2212)
            out.append(u'-');
        else if (QChar::isSpace(c))
            out.append(u' ');
        else
            out.append(QString::fromUcs4(&c, 1));
    }
    return out.trimmed();
}

// Whether the reader's own writings (its locale's or C's, grouped or not) write value as
// text: then value is a reading of text in that field, whoever wrote it.
bool writesAs(const QLocale &reader, double value, const QString &text)
{
    const QString seen = asSeen(text);
    for (QLocale writing : {reader, QLocale::c()}) {
        for (const auto options : {QLocale::DefaultNumberOptions, QLocale::OmitGroupSeparator}) {
            writing.setNumberOptions(options);
            for (int decimals = 0; decimals <= 6; ++decimals)
                if (asSeen(writing.toString(value, 'f', decimals)) == seen)
                    return true;
        }
    }
    return false;
}

// The variables that set a user's locales, as they were, for the time a case sets its own.
class LocaleVariables
{
public:
    LocaleVariables()
    {
        for (const char *name : Names)
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    }
    ~LocaleVariables()
    {
        for (const Saved &saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    LocaleVariables(const LocaleVariables &) = delete;
    LocaleVariables &operator=(const LocaleVariables &) = delete;

    static void clear()
    {
        for (const char *name : Names)
            qunsetenv(name);
    }

private:
    static constexpr const char *Names[] = {"LC_ALL", "LC_NUMERIC", "LC_MESSAGES", "LANG", "LANGUAGE"};
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool set;
    };
    QList<Saved> m_saved;
};

// How a user sets numbers apart from words, or not.
enum class Setting { NumbersApart, AllOfIt, LangAlone, LanguageOnTop };

std::string nameOf(Setting setting)
{
    switch (setting) {
    case Setting::NumbersApart:
        return "LC_NUMERIC apart from LANG";
    case Setting::AllOfIt:
        return "LC_ALL over LC_NUMERIC";
    case Setting::LangAlone:
        return "LANG alone, LANGUAGE for words";
    case Setting::LanguageOnTop:
        return "LANG, LC_MESSAGES and LANGUAGE for words";
    }
    return {};
}

// The environment of a user who reads words in `words` and writes numbers as `numbers`
// does, set one of the ways people set it.
void setLocales(Setting setting, const QString &words, const QString &numbers)
{
    LocaleVariables::clear();
    const auto utf8 = [](const QString &name) {
        return name == QLatin1String("C") ? QByteArray("C") : (name + QStringLiteral(".UTF-8")).toLatin1();
    };
    switch (setting) {
    case Setting::NumbersApart:
        qputenv("LANG", utf8(words));
        qputenv("LC_NUMERIC", utf8(numbers));
        break;
    case Setting::AllOfIt: // LC_ALL over everything, a LC_NUMERIC of words' locale beneath
        qputenv("LANG", utf8(words));
        qputenv("LC_NUMERIC", utf8(words));
        qputenv("LC_ALL", utf8(numbers));
        break;
    case Setting::LangAlone:
        qputenv("LANG", utf8(numbers));
        qputenv("LANGUAGE", words.toLatin1());
        break;
    case Setting::LanguageOnTop: // words from LANGUAGE and LC_MESSAGES, never numbers
        qputenv("LANG", utf8(numbers));
        qputenv("LC_MESSAGES", utf8(words));
        qputenv("LANGUAGE", words.section(u'_', 0, 0).toLatin1());
        break;
    }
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
        // No writing of thousands starts with a group of 0: these are fractions, never 125 or 1.
        row("a comma fraction in English", "en_US", QStringLiteral("0,125"), Verdict::NotANumber);
        row("a comma fraction in C", "C", QStringLiteral("0,001"), Verdict::NotANumber);
        row("a negative comma fraction", "ja_JP", QStringLiteral("-0,125"), Verdict::NotANumber);
        row("a comma fraction, zeros first", "en_US", QStringLiteral("00,125"), Verdict::NotANumber);
        row("an Indian comma fraction", "en_IN", QStringLiteral("0,125"), Verdict::NotANumber);
        row("German, C's fraction", "de_DE", QStringLiteral("0.125"), Verdict::Number, 0.125);
        row("Turkish, C's fraction", "tr_TR", QStringLiteral("-0.001"), Verdict::Number, -0.001);
        row("French, C's fraction", "fr_FR", QStringLiteral("0.125"), Verdict::Number, 0.125);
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

    // A number written by one locale's formatting and read in another's field: the field
    // reads it as the number written, or as a number its own writings write so, or asks
    // about two such readings, or refuses it; never another number ("0,125" is no writing
    // of 125, nor "0.125" in German). The field's writing is the number locale the user
    // set, whatever language the words are in: with English words and German numbers,
    // "1,5" is one and a half and "1.000" a thousand.
    void numbersWrittenElsewhereAreNeverReadAsAnotherNumber()
    {
        std::vector<qsizetype> indexes(size_t(WritingLocaleNames.size()));
        std::iota(indexes.begin(), indexes.end(), 0);
        HALVORA_CHECK_RULE(
            "a number written in one locale is read in another as itself, as that locale's own "
            "writing, asked about or refused",
            [indexes] {
                const QString writer = WritingLocaleNames.at(*rc::gen::elementOf(indexes));
                // Whole parts of 0 often: a fraction below 1 is where a comma meets a group mark.
                const int wholeDigits = *rc::gen::elementOf(std::vector<int>{0, 0, 0, 0, 1, 2, 3, 4, 5, 7, 9});
                const int64_t whole = wholeDigits == 0
                                          ? 0
                                          : *rc::gen::inRange<int64_t>(int64_t(std::pow(10, wholeDigits - 1)),
                                                                       int64_t(std::pow(10, wholeDigits)));
                const int decimals = *rc::gen::elementOf(std::vector<int>{0, 1, 2, 3, 3, 3, 4, 5, 6});
                // Zeros often, so that fractions such as 0,001 come up.
                const std::string fraction =
                    *rc::gen::container<std::string>(size_t(decimals), rc::gen::elementOf(std::string("000123456789")));
                const bool negative = *rc::gen::arbitrary<bool>()
                                      && (whole != 0 || fraction.find_first_not_of('0') != std::string::npos);
                const bool grouped = *rc::gen::arbitrary<bool>();
                const QString decimal = QStringLiteral("%1%2%3")
                                            .arg(negative ? QStringLiteral("-") : QString())
                                            .arg(whole)
                                            .arg(decimals > 0 ? u'.' + QString::fromStdString(fraction) : QString());
                const double written = QLocale::c().toDouble(decimal);
                QLocale writing(writer);
                writing.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
                const QString text = writing.toString(written, 'f', decimals);
                RC_LOG() << "written as " << decimal.toStdString() << " by " << writer.toStdString() << ": \""
                         << text.toStdString() << "\"" << std::endl;
                RC_CLASSIFY(whole == 0 && decimals > 0, "a leading 0 group");
                RC_CLASSIFY(whole == 0 && decimals == 3, "a leading 0 and three digits");
                RC_CLASSIFY(negative, "negative");
                RC_CLASSIFY(decimals > 3, "more than 3 fraction digits");
                RC_CLASSIFY(grouped && whole >= 1000, "grouped thousands");
                // The user's words in one locale, numbers in another, set as people set them.
                const QString words = WritingLocaleNames.at(*rc::gen::elementOf(indexes));
                const auto setting = *rc::gen::elementOf(std::vector<Setting>{
                    Setting::NumbersApart, Setting::NumbersApart, Setting::AllOfIt, Setting::LangAlone,
                    Setting::LanguageOnTop});
                RC_TAG(nameOf(setting));
                RC_CLASSIFY(QLocale(words).decimalPoint() != QLocale(writer).decimalPoint(),
                            "words' decimal mark not the writer's");
                const LocaleVariables restored;
                for (const QString &name : WritingLocaleNames) {
                    const QLocale reader(name);
                    setLocales(setting, words, name);
                    const NumberReader::Reading reading = NumberReader().read(text);
                    const auto aReading = [&](double value) {
                        return value == written || writesAs(reader, value, text);
                    };
                    RC_LOG() << "read with numbers of " << name.toStdString() << ", words of " << words.toStdString()
                             << ": verdict " << int(reading.verdict) << ", "
                             << QString::number(reading.value, 'g', 17).toStdString() << " or "
                             << QString::number(reading.otherValue, 'g', 17).toStdString() << std::endl;
                    // The number locale's own writing is read as the number written, or
                    // asked about with it: never refused, nor read only as C's number.
                    if (name == writer) {
                        RC_ASSERT(reading.verdict == Verdict::Number || reading.verdict == Verdict::Ambiguous);
                        RC_ASSERT(reading.value == written);
                    }
                    switch (reading.verdict) {
                    case Verdict::Number:
                        RC_ASSERT(aReading(reading.value));
                        break;
                    case Verdict::Ambiguous:
                        RC_ASSERT(aReading(reading.value));
                        RC_ASSERT(aReading(reading.otherValue));
                        break;
                    case Verdict::NotANumber:
                        break;
                    default:
                        RC_FAIL("neither a number, a question nor a refusal");
                    }
                }
            });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_NumberReader)
#include "tst_NumberReader.moc"
