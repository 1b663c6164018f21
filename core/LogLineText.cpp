#include "LogLineText.h"

#include "ShownText.h"

#include <QLocale>

#include <limits>

namespace {

// The character at i of the text (both units of a pair) and how many units it takes.
struct Character
{
    char32_t code;
    qsizetype units;
};

Character characterAt(const QString &text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

// How many characters the log takes to show c, which takes the given units: the
// screens' escapes, and a backslash doubled.
qsizetype shownWidth(Character c)
{
    if (c.code == u'\\')
        return 2;
    if (ShownText::isEscapedInLog(c.code))
        return ShownText::escapeLength(c.code);
    return c.units;
}

void appendShown(QString &out, const QString &text, qsizetype i, Character c)
{
    if (c.code == u'\\')
        out += QLatin1String("\\\\");
    else if (ShownText::isEscapedInLog(c.code))
        out += ShownText::escape(c.code);
    else
        out += QStringView(text).sliced(i, c.units);
}

QString englishNumber(qint64 value)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

// How much of a text the log keeps when it shows at most maxChars characters of it.
struct Kept
{
    qsizetype length = 0; // of the text, in UTF-16 units
    qsizetype shownLength = 0;
    bool plain = true; // nothing kept needs escaping
};

Kept kept(const QString &text, qsizetype maxChars)
{
    // A character is never cut in half, nor is one escape.
    Kept kept;
    while (kept.length < text.size()) {
        const Character c = characterAt(text, kept.length);
        const qsizetype width = shownWidth(c);
        if (kept.shownLength + width > maxChars)
            break;
        kept.length += c.units;
        kept.shownLength += width;
        kept.plain = kept.plain && width == c.units;
    }
    return kept;
}

QString cutNote(qsizetype kept, qsizetype full)
{
    return QStringLiteral(" [cut at %1 of %2 characters]").arg(englishNumber(kept), englishNumber(full));
}

} // namespace

QString LogLineText::escaped(const QString &text)
{
    return cut(text, std::numeric_limits<qsizetype>::max());
}

// The text itself, shared, when nothing in it needs escaping or cutting.
QString LogLineText::cut(const QString &text, qsizetype maxChars)
{
    const Kept part = kept(text, maxChars);
    const bool isCut = part.length < text.size();
    if (part.plain && !isCut)
        return text;
    QString out;
    out.reserve(part.shownLength + (isCut ? CutNoteChars : 0));
    for (qsizetype i = 0; i < part.length;) {
        const Character c = characterAt(text, i);
        appendShown(out, text, i, c);
        i += c.units;
    }
    if (isCut)
        out += cutNote(part.length, text.size());
    return out;
}

QString LogLineText::cutBeforeEscaping(const QString &text, qsizetype maxChars)
{
    const Kept part = kept(text, maxChars);
    if (part.length == text.size())
        return text;
    return text.first(part.length) + cutNote(part.length, text.size());
}

qsizetype LogLineText::shownLength(const QString &text)
{
    return kept(text, std::numeric_limits<qsizetype>::max()).shownLength;
}
