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

// The marks of the names a sentence holds (ShownText::name), which the log leaves out,
// met in order as the text is read from its start.
class NameMarks
{
public:
    explicit NameMarks(const QString &text)
        : m_marks(ShownText::nameMarks(text))
    {
    }

    // True when the character at i, read after every one before it, is a name's mark.
    bool at(qsizetype i)
    {
        while (m_next < m_marks.size() && m_marks.at(m_next) < i)
            ++m_next;
        return m_next < m_marks.size() && m_marks.at(m_next) == i;
    }

    // True when i lies inside a name.
    bool inside(qsizetype i) const
    {
        for (qsizetype m = 0; m + 1 < m_marks.size(); m += 2)
            if (m_marks.at(m) < i && i <= m_marks.at(m + 1))
                return true;
        return false;
    }

private:
    QList<qsizetype> m_marks;
    qsizetype m_next = 0;
};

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
    NameMarks marks(text);
    while (kept.length < text.size()) {
        const Character c = characterAt(text, kept.length);
        const qsizetype width = marks.at(kept.length) ? 0 : shownWidth(c);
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
    NameMarks marks(text);
    for (qsizetype i = 0; i < part.length;) {
        const Character c = characterAt(text, i);
        if (!marks.at(i))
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
    // A name cut in its middle keeps its end mark, so that the log still leaves both out.
    const QString nameEnd = NameMarks(text).inside(part.length) ? QString(QChar(0xfdd1)) : QString();
    return text.first(part.length) + nameEnd + cutNote(part.length, text.size());
}

qsizetype LogLineText::shownLength(const QString &text)
{
    return kept(text, std::numeric_limits<qsizetype>::max()).shownLength;
}
