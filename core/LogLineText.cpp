#include "LogLineText.h"

#include <QLocale>

#include <limits>

namespace {

// How many characters the log takes to show c.
qsizetype shownWidth(char16_t c)
{
    if (c == u'\n' || c == u'\r' || c == u'\t')
        return 2;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return 4;
    if (c == 0x2028 || c == 0x2029)
        return 6;
    return 1;
}

void appendShown(QString &out, char16_t c)
{
    static constexpr char digits[] = "0123456789abcdef";
    switch (c) {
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

// The text as shown, cut after the characters that fit in maxChars; the text itself,
// shared, when nothing in it needs escaping or cutting.
QString shown(const QString &text, qsizetype maxChars)
{
    qsizetype kept = 0;
    qsizetype width = 0;
    bool plain = true;
    for (; kept < text.size(); ++kept) {
        const qsizetype charWidth = shownWidth(text.at(kept).unicode());
        if (width + charWidth > maxChars)
            break;
        width += charWidth;
        plain = plain && charWidth == 1;
    }
    const bool isCut = kept < text.size();
    if (isCut && kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept; // a character is never cut in half
    if (plain && !isCut)
        return text;
    QString out;
    out.reserve(width + (isCut ? LogLineText::CutNoteChars : 0));
    for (qsizetype i = 0; i < kept; ++i)
        appendShown(out, text.at(i).unicode());
    if (isCut)
        out += QStringLiteral(" [cut at %1 of %2 characters]").arg(englishNumber(kept), englishNumber(text.size()));
    return out;
}

} // namespace

QString LogLineText::escaped(const QString &text)
{
    return shown(text, std::numeric_limits<qsizetype>::max());
}

QString LogLineText::cut(const QString &text, qsizetype maxChars)
{
    return shown(text, maxChars);
}
