#pragma once

#include <QString>

#include <compare>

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

    // Finds the first "major.minor" or "major.minor.patch" anywhere in `text` and
    // overwrites the fields whose numbers it found; the others keep their values, so
    // parsing "1.4" into 0.0.0 gives 1.4.0 and a text without a version gives 0.0.0.
    // The pre-release part is the one that follows the numbers found (none: a release).
    // Numbers too large for an int read as 0.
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
