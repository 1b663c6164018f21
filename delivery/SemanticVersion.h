#pragma once

#include <QString>

#include <compare>
#include <optional>

// A three-number version with its pre-release part, ordered as semantic versioning
// orders them: by major, then minor, then patch, and a pre-release ("1.5.0-rc1")
// below the release of its numbers. Build metadata ("+build5") does not count.
struct SemanticVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    // The dot-separated identifiers after the "-"; empty for a release.
    QString preRelease = {};

    // The version a text writes, when the whole text (blanks around it aside) is one:
    // "major.minor" or "major.minor.patch" in ASCII digits, each number within an int,
    // then maybe "-" and the pre-release identifiers, then maybe "+" and build metadata.
    // Nothing for any other text: a version inside other text, or a number too large,
    // is never read as some other version.
    static std::optional<SemanticVersion> read(const QString &text);
    // Overwrites the fields with those of the version the text writes (read); a patch
    // the text leaves out keeps its value, so parsing "1.4" into 0.0.0 gives 1.4.0. A
    // text that is no version changes nothing (0.0.0 stays 0.0.0).
    static void parse(const QString &text, SemanticVersion &version);
    static SemanticVersion parse(const QString &text);

    // True when a is lower than b.
    static bool compare(const SemanticVersion &a, const SemanticVersion &b);

    friend std::strong_ordering operator<=>(const SemanticVersion &a, const SemanticVersion &b);
    friend bool operator==(const SemanticVersion &a, const SemanticVersion &b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }
};
