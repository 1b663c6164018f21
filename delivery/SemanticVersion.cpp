/*
 * Reads version texts into SemanticVersion values and orders them. readWritten matches the whole
 * trimmed text against one pattern and converts its numbers. read and both parse overloads build
 * on it, and parse differs only in keeping the caller's patch when the text has none. The ordering
 * compares the three numbers as a tuple, then falls back to comparePreReleases, which splits each
 * pre-release on dots and walks the identifiers in pairs. Build metadata is matched but never
 * stored, so two texts that differ only after "+" give equal versions.
 */
#include "SemanticVersion.h"

#include <QList>
#include <QRegularExpression>
#include <QStringView>

#include <algorithm>

namespace {

bool isNumeric(QStringView identifier)
{
    return !identifier.isEmpty()
           && std::all_of(identifier.begin(), identifier.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Digits of any length, compared as the numbers they write.
std::strong_ordering compareNumbers(QStringView a, QStringView b)
{
    // Leading zeros are dropped, but one digit always stays, so "000" becomes "0". The longer
    // digit string is then the larger number, and equal lengths compare digit by digit, with no
    // conversion that could overflow. Example: "007" against "10" becomes "7" against "10",
    // lengths 1 and 2, so it is lower.
    const auto significant = [](QStringView digits) {
        while (digits.size() > 1 && digits.front() == u'0')
            digits = digits.mid(1);
        return digits;
    };
    a = significant(a);
    b = significant(b);
    if (a.size() != b.size())
        return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

// Identifiers of digits compare as numbers and order below the others, which compare
// as ASCII text; of two lists equal as far as the shorter goes, the shorter is lower.
std::strong_ordering comparePreReleases(const QString &a, const QString &b)
{
    // A release orders above every pre-release of its numbers.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() <=> b.isEmpty();
    const QList<QStringView> left = QStringView(a).split(u'.');
    const QList<QStringView> right = QStringView(b).split(u'.');
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
        const bool leftNumeric = isNumeric(left[i]);
        const bool rightNumeric = isNumeric(right[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        // When only one side is numeric, that side is the lower. With left "1" and right "rc",
        // rightNumeric <=> leftNumeric is false <=> true, which is less.
        if (leftNumeric != rightNumeric)
            order = rightNumeric <=> leftNumeric;
        else if (leftNumeric)
            order = compareNumbers(left[i], right[i]);
        else
            order = left[i].compare(right[i], Qt::CaseSensitive) <=> 0;
        if (order != 0)
            return order;
    }
    // Example: "alpha" against "alpha.1" agrees on the first identifier, and then 1 identifier
    // against 2 makes it the lower.
    return left.size() <=> right.size();
}

} // namespace

namespace {

// What a text that is wholly a version writes, its patch maybe left out.
struct WrittenVersion
{
    SemanticVersion version;
    bool hasPatch = false;
};

std::optional<WrittenVersion> readWritten(const QString &text)
{
    // ^ and \z tie the pattern to the whole trimmed text. The pre group captures the identifiers
    // without their "-", and the part after "+" is matched but has no named group.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?<major>[0-9]+)\.(?<minor>[0-9]+)(\.(?<patch>[0-9]+))?(-(?<pre>[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*))?)"
        R"((\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?\z)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    WrittenVersion written;
    bool fits = true;
    // Each group is converted as decimal. A value beyond int clears fits instead of returning at
    // once, and the text is refused only after every group has been read.
    const auto number = [&match, &fits](const QString &group) {
        bool ok = false;
        const int value = match.captured(group).toInt(&ok, 10);
        fits = fits && ok;
        return value;
    };
    written.version.major = number(QStringLiteral("major"));
    written.version.minor = number(QStringLiteral("minor"));
    // A missing patch leaves version.patch at 0 here; hasPatch lets parse keep the caller's patch
    // instead.
    written.hasPatch = match.hasCaptured(QStringLiteral("patch"));
    if (written.hasPatch)
        written.version.patch = number(QStringLiteral("patch"));
    written.version.preRelease = match.captured(QStringLiteral("pre"));
    if (!fits)
        return std::nullopt;
    return written;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::read(const QString &text)
{
    if (const auto written = readWritten(text))
        return written->version;
    return std::nullopt;
}

void SemanticVersion::parse(const QString &text, SemanticVersion &version)
{
    const auto written = readWritten(text);
    if (!written)
        return;
    version.major = written->version.major;
    version.minor = written->version.minor;
    if (written->hasPatch)
        version.patch = written->version.patch;
    version.preRelease = written->version.preRelease;
}

SemanticVersion SemanticVersion::parse(const QString &text)
{
    SemanticVersion version;
    parse(text, version);
    return version;
}

bool SemanticVersion::compare(const SemanticVersion &a, const SemanticVersion &b)
{
    return a < b;
}

std::strong_ordering operator<=>(const SemanticVersion &a, const SemanticVersion &b)
{
    // std::tie compares major, then minor, then patch. The pre-release decides only between equal
    // numbers, so 1.5.0-rc.2 is below 1.5.0-rc.10 (2 < 10 as numbers), and both are below 1.5.0.
    if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    return comparePreReleases(a.preRelease, b.preRelease);
}
