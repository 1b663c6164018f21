#include "LogLineText.h"

#include "ShownText.h"

#include <QLocale>

#include <limits>

namespace {

// How many characters the log takes to show c.
qsizetype shownWidth(char16_t c)
{
    if (c == u'\\' || c == u'\n' || c == u'\r' || c == u'\t')
        return 2;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return 4;
    if (c == 0x2028 || c == 0x2029 || ShownText::isFormatCharacter(c))
        return 6;
    return 1;
}

void appendShown(QString &out, char16_t c)
{
    static constexpr char digits[] = "0123456789abcdef";
    switch (c) {
    case u'\\':
        out += QLatin1String("\\\\");
        return;
    case u'\n':
        out += QLatin1String("\\n");
        return;
    case u'\r':
        out += QLatin1String("\\r");
        return;
    case u'\t':
        out += QLatin1String("\\t");
        return;
    default:
        break;
    }
    if (shownWidth(c) == 1) {
        out += QChar(c);
        return;
    }
    out += QLatin1String(c < 0x100 ? "\\x" : "\\u");
    for (int shift = c < 0x100 ? 4 : 12; shift >= 0; shift -= 4)
        out += QLatin1Char(digits[(c >> shift) & 0xf]);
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
    Kept kept;
    for (; kept.length < text.size(); ++kept.length) {
        const qsizetype width = shownWidth(text.at(kept.length).unicode());
        if (kept.shownLength + width > maxChars)
            break;
        kept.shownLength += width;
        kept.plain = kept.plain && width == 1;
    }
    // A character is never cut in half.
    if (kept.length < text.size() && kept.length > 0 && text.at(kept.length - 1).isHighSurrogate()
        && text.at(kept.length).isLowSurrogate()) {
        --kept.length;
        --kept.shownLength;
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
    for (qsizetype i = 0; i < part.length; ++i)
        appendShown(out, text.at(i).unicode());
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
