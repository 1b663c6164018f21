/*
 * Tests how SemanticVersion reads and orders version texts. Table-driven rows check parse on fixed
 * texts, compare on fixed pairs, and compare on parsed texts. A property check compares
 * SemanticVersion::read and parse with writtenVersion, a separate reading of the same grammar kept
 * in this file. writtenVersion removes build metadata after '+' first, then a pre-release after
 * '-', and only then splits the numbers, so each part is checked before the next is cut from what
 * remains. Each data function fills QTest columns that its matching slot fetches row by row.
 */
#include "PropertyCheck.h"
#include "VersionLikeTexts.h"
#include "RegisteredTest.h"
#include "SemanticVersion.h"

#include <QTest>

#include <limits>
#include <optional>

// Lets SemanticVersion serve as a QTest data column and a QFETCH target, which parse_data and
// compare_data need.
Q_DECLARE_METATYPE(SemanticVersion)

namespace {

// True only for a non-empty, dot-separated list of non-empty identifiers made of ASCII digits,
// ASCII letters and '-'. For example "rc.1" passes, while "rc..1", "rc." and "" fail.
bool isIdentifiers(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QString &identifier : text.split(u'.')) {
        if (identifier.isEmpty())
            return false;
        for (const QChar c : identifier) {
            // Both the digit test and the letter test also require a code point below 128, so
            // letters or digits from other scripts are rejected.
            if (!(c.isDigit() && c.unicode() < 128) && !(c.unicode() < 128 && c.isLetter()) && c != u'-')
                return false;
        }
    }
    return true;
}

// The version a text writes, told another way: blanks around it aside, two or three
// numbers within an int, then maybe "-" identifiers, then maybe "+" identifiers.
std::optional<SemanticVersion> writtenVersion(const QString &text)
{
    // Only surrounding whitespace is dropped. Blanks inside, as in "1.2\n3.4.5", stay and later
    // fail the digit check.
    QString rest = text.trimmed();
    // The first '+' starts build metadata, which is checked but then discarded, so "2.7.1+build5"
    // yields 2.7.1. Cutting it before looking for '-' keeps a '-' inside the metadata from being
    // taken as a pre-release.
    if (const qsizetype plus = rest.indexOf(u'+'); plus >= 0) {
        if (!isIdentifiers(rest.mid(plus + 1)))
            return std::nullopt;
        rest.truncate(plus);
    }
    SemanticVersion version;
    // The first '-' starts the pre-release, which is kept verbatim in preRelease. For example
    // "1.4.2-rc1" leaves rest as "1.4.2" and preRelease as "rc1".
    if (const qsizetype dash = rest.indexOf(u'-'); dash >= 0) {
        version.preRelease = rest.mid(dash + 1);
        if (!isIdentifiers(version.preRelease))
            return std::nullopt;
        rest.truncate(dash);
    }
    const QStringList numbers = rest.split(u'.');
    if (numbers.size() < 2 || numbers.size() > 3)
        return std::nullopt;
    // With only two numbers, patch keeps whatever value a default-constructed SemanticVersion
    // gives it.
    int *fields[] = {&version.major, &version.minor, &version.patch};
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        // Rejects an empty part and any character outside ASCII '0' to '9' before converting, so
        // signs, blanks and Arabic-Indic digits never reach toULongLong.
        if (numbers[i].isEmpty()
            || !std::all_of(numbers[i].begin(), numbers[i].end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool ok = false;
        const qulonglong value = numbers[i].toULongLong(&ok);
        // Each part is read as an unsigned 64-bit value and then bounded by INT_MAX. So 2147483647
        // passes, 99999999999 converts but fails the bound, and leading zeros are harmless, with
        // "0003" giving 3.
        if (!ok || value > qulonglong(std::numeric_limits<int>::max()))
            return std::nullopt;
        *fields[i] = int(value);
    }
    return version;
}

} // namespace

class tst_SemanticVersion : public QObject
{
    Q_OBJECT

private slots:
    // A row whose expected value is a default SemanticVersion means the text holds no version, so
    // parse must return default fields.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SemanticVersion>("expected");
        QTest::newRow("three numbers") << "1.4.2" << SemanticVersion{1, 4, 2};
        QTest::newRow("two numbers") << "1.4" << SemanticVersion{1, 4, 0};
        QTest::newRow("one number is no version") << "3" << SemanticVersion{};
        QTest::newRow("build metadata") << "2.7.1+build5" << SemanticVersion{2, 7, 1};
        QTest::newRow("blanks around it") << " 2.7.1\n" << SemanticVersion{2, 7, 1};
        // A text that is not wholly a version is no version: never some other one.
        QTest::newRow("words around it") << "release 2.7.1+build5" << SemanticVersion{};
        QTest::newRow("an address in a link") << "see http://127.0.0.1/builds" << SemanticVersion{};
        QTest::newRow("pre-release suffix") << "1.4.2-rc1" << SemanticVersion{1, 4, 2, QStringLiteral("rc1")};
        QTest::newRow("two versions") << "v10.20.30 then 4.5.6" << SemanticVersion{};
        QTest::newRow("more than three numbers") << "1.2.3.4" << SemanticVersion{};
        QTest::newRow("a newline between") << "1.2\n3.4.5" << SemanticVersion{};
        QTest::newRow("leading zeros") << "01.002.0003" << SemanticVersion{1, 2, 3};
        QTest::newRow("too large for an int") << "99999999999.1.2" << SemanticVersion{};
        QTest::newRow("one past the largest int") << "1.4294967296.0" << SemanticVersion{};
        QTest::newRow("the largest int") << "2147483647.0.1" << SemanticVersion{2147483647, 0, 1};
        QTest::newRow("empty") << "" << SemanticVersion{};
        QTest::newRow("no digits") << "Undefined" << SemanticVersion{};
        QTest::newRow("non-ASCII digits are not numbers") << QString::fromUtf8("١.٢.٣") << SemanticVersion{};
    }
    // Compares the fields one by one, preRelease included, so a failure names the field that
    // differs.
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(SemanticVersion, expected);
        const SemanticVersion parsed = SemanticVersion::parse(text);
        QCOMPARE(parsed.major, expected.major);
        QCOMPARE(parsed.minor, expected.minor);
        QCOMPARE(parsed.patch, expected.patch);
        QCOMPARE(parsed.preRelease, expected.preRelease);
    }

    // A text is read as a version only when it is wholly one, and then as the version
    // it writes: never as some other version found inside it or cut short.
    void readsOnlyWholeVersions()
    {
        // For each drawn text, read and writtenVersion must agree on whether a version exists.
        // When one does, they must agree on its numbers and its pre-release text, and parse must
        // equal that version, or a default one when there is none.
        HALVORA_CHECK_RULE("a text reads as the version it wholly writes, or as none", [] {
            const QString text = *versionLikeTexts();
            const std::optional<SemanticVersion> read = SemanticVersion::read(text);
            const std::optional<SemanticVersion> written = writtenVersion(text);
            RC_ASSERT(read.has_value() == written.has_value());
            if (read) {
                RC_ASSERT(*read == *written);
                // The pre-release text is also compared directly, beyond what == checks.
                RC_ASSERT(read->preRelease == written->preRelease);
            }
            RC_ASSERT(SemanticVersion::parse(text) == written.value_or(SemanticVersion{}));
        });
    }

    // Parsing into a version only overwrites the numbers it finds.
    void parseKeepsFieldsItDoesNotFind()
    {
        // Starting from 7.8.9, parsing "1.2" overwrites major and minor and leaves patch at 9. A
        // text with no version then changes nothing.
        SemanticVersion version{7, 8, 9};
        SemanticVersion::parse(QStringLiteral("1.2"), version);
        QVERIFY(version == (SemanticVersion{1, 2, 9}));
        SemanticVersion::parse(QStringLiteral("no version"), version);
        QVERIFY(version == (SemanticVersion{1, 2, 9}));
    }

    // lower is the expected result of compare(a, b), meaning whether a orders below b; equal
    // versions give false.
    void compare_data()
    {
        QTest::addColumn<SemanticVersion>("a");
        QTest::addColumn<SemanticVersion>("b");
        QTest::addColumn<bool>("lower");
        QTest::newRow("equal") << SemanticVersion{1, 2, 3} << SemanticVersion{1, 2, 3} << false;
        QTest::newRow("higher minor, lower patch") << SemanticVersion{1, 3, 0} << SemanticVersion{1, 2, 9} << false;
        QTest::newRow("lower patch") << SemanticVersion{1, 2, 3} << SemanticVersion{1, 2, 4} << true;
        // 4 is below 10 as a number, even though "4" sorts after "10" as text.
        QTest::newRow("numeric, not textual") << SemanticVersion{1, 4, 2} << SemanticVersion{1, 10, 0} << true;
        QTest::newRow("major decides") << SemanticVersion{1, 99, 99} << SemanticVersion{2, 0, 0} << true;
        QTest::newRow("higher major") << SemanticVersion{3, 0, 0} << SemanticVersion{2, 9, 9} << false;
    }
    void compare()
    {
        QFETCH(SemanticVersion, a);
        QFETCH(SemanticVersion, b);
        QFETCH(bool, lower);
        QCOMPARE(SemanticVersion::compare(a, b), lower);
    }

    // Versions as boards, the maker's storage and the toolchains write them: a
    // pre-release orders below its release, its identifiers by their kind.
    void orderOfTexts_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // -1: a is lower, 0: the same, 1: a is higher

        QTest::newRow("release candidate below its release") << "1.5.0-rc1"
                                                             << "1.5.0" << -1;
        QTest::newRow("release above its candidate") << "1.5.0"
                                                     << "1.5.0-rc1" << 1;
        QTest::newRow("candidate above the release before") << "1.5.0-rc1"
                                                            << "1.4.9" << 1;
        QTest::newRow("two-number version with a candidate") << "1.5-rc1"
                                                             << "1.5.0" << -1;
        QTest::newRow("candidates in their order") << "1.5.0-rc1"
                                                   << "1.5.0-rc2" << -1;
        QTest::newRow("numeric identifiers as numbers") << "1.5.0-beta.2"
                                                        << "1.5.0-beta.11" << -1;
        QTest::newRow("leading zeros in a number") << "1.5.0-beta.007"
                                                   << "1.5.0-beta.7" << 0;
        QTest::newRow("numbers below words") << "1.5.0-alpha.1"
                                             << "1.5.0-alpha.beta" << -1;
        QTest::newRow("fewer identifiers lower") << "1.5.0-alpha"
                                                 << "1.5.0-alpha.1" << -1;
        // Pre-release words compare by ASCII code, and 'R' comes before 'r', so RC1 orders lower.
        QTest::newRow("words as ASCII text") << "1.5.0-RC1"
                                             << "1.5.0-rc1" << -1;
        QTest::newRow("build metadata does not count") << "1.5.0+build7"
                                                       << "1.5.0" << 0;
        QTest::newRow("candidate with build metadata") << "1.5.0-rc1+build7"
                                                       << "1.5.0" << -1;
        QTest::newRow("blanks around a candidate") << " 1.5.0-rc.1\t"
                                                   << "1.5.0-rc.1" << 0;
        QTest::newRow("numbers decide before the candidate") << "1.4.2-rc1"
                                                             << "1.4.1" << 1;
    }
    // Checks compare in both directions and ==. A row with order 0 therefore needs compare to be
    // false both ways and == to be true.
    void orderOfTexts()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const SemanticVersion left = SemanticVersion::parse(a);
        const SemanticVersion right = SemanticVersion::parse(b);
        QCOMPARE(SemanticVersion::compare(left, right), order < 0);
        QCOMPARE(SemanticVersion::compare(right, left), order > 0);
        QCOMPARE(left == right, order == 0);
    }
};

HALVORA_TEST_APPLESS_MAIN(tst_SemanticVersion)
#include "tst_SemanticVersion.moc"
