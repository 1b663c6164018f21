/*
 * Makes text from outside safe to lay out in a sentence: control characters, line and paragraph
 * separators, format characters and name marks are written as visible escapes, while joiners are
 * kept. name() wraps an outside name in a pair of noncharacter marks; visibleLine() and
 * visibleLines() turn each pair into a left-to-right isolate around the escaped name, so the name
 * cannot reorder the sentence around it. Code points are walked with codeAt(), a surrogate pair
 * counting as one.
 */
#include "ShownText.h"

#include <QStringList>

namespace {

// The code point at i, and how many UTF-16 units it takes: a lone surrogate as itself.
char32_t codeAt(const QString &text, qsizetype i, qsizetype &units)
{
    // A high surrogate followed by a low one gives one code point of 2 units; a high surrogate at
    // the end, or before anything else, gives itself, 1 unit.
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    units = 1;
    return c.unicode();
}

bool isControlCharacter(char32_t c)
{
    // The C0 controls below U+0020, DEL, and the C1 controls up to U+009F.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

constexpr char16_t NameStart = 0xfdd0;
constexpr char16_t NameEnd = 0xfdd1;
constexpr char16_t LeftToRightIsolate = 0x2066;
constexpr char16_t PopIsolate = 0x2069;

bool isShownEscaped(char32_t c, bool keepLineBreaks)
{
    return ShownText::isEscaped(c) && !(keepLineBreaks && c == u'\n');
}

bool holdsEscaped(const QString &text, bool keepLineBreaks)
{
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units)
        if (isShownEscaped(codeAt(text, i, units), keepLineBreaks))
            return true;
    return false;
}

QString shown(const QString &text, bool keepLineBreaks)
{
    // When nothing needs escaping the text is returned as it is and the rebuild below is skipped.
    if (!holdsEscaped(text, keepLineBreaks))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units) {
        const char32_t c = codeAt(text, i, units);
        if (isShownEscaped(c, keepLineBreaks))
            out += ShownText::escape(c);
        else
            out += QStringView(text).sliced(i, units);
    }
    return out;
}

// A sentence of the program: its text shown as shown() shows it, each marked name
// an isolated run of its own. A mark without its pair is shown escaped.
QString shownSentence(const QString &text, bool keepLineBreaks)
{
    const QList<qsizetype> marks = ShownText::nameMarks(text);
    if (marks.isEmpty())
        return shown(text, keepLineBreaks);
    QString out;
    qsizetype done = 0;
    // Marks come as start and end pairs from nameMarks(); the text between names keeps the
    // caller's choice on line breaks, while a name's own line breaks are always escaped.
    for (qsizetype m = 0; m + 1 < marks.size(); m += 2) {
        const qsizetype start = marks.at(m);
        const qsizetype end = marks.at(m + 1);
        out += shown(text.sliced(done, start - done), keepLineBreaks);
        // The marks themselves are dropped: marks at 3 and 7 keep only the three units at 4 to 6,
        // set in their own isolate.
        out += QChar(LeftToRightIsolate) + shown(text.sliced(start + 1, end - start - 1), false) + QChar(PopIsolate);
        done = end + 1;
    }
    // A lone mark is in no pair, so shown() escapes it wherever it stands, since isEscapedInLog
    // counts name marks.
    return out + shown(text.sliced(done), keepLineBreaks);
}

} // namespace

bool ShownText::isFormatCharacter(char32_t c)
{
    // The bidirectional controls are format characters; they are named too, as is
    // the block of hieroglyph format controls that newer Unicode tables than Qt's
    // fill, so that none depends on the table's version.
    return QChar::category(c) == QChar::Other_Format || c == 0x061c || c == 0x200e || c == 0x200f
           || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || (c >= 0x13430 && c <= 0x1343f);
}

bool ShownText::isJoiner(char32_t c)
{
    return c == 0x200c || c == 0x200d;
}

bool ShownText::isEscaped(char32_t c)
{
    // Zero-width joiners (U+200C, U+200D) are escaped in logs only; shown text keeps them.
    return isEscapedInLog(c) && !isJoiner(c);
}

bool ShownText::isNameMark(char32_t c)
{
    return c == NameStart || c == NameEnd;
}

bool ShownText::isEscapedInLog(char32_t c)
{
    return isControlCharacter(c) || c == 0x2028 || c == 0x2029 || isFormatCharacter(c) || isNameMark(c);
}

QString ShownText::escape(char32_t c)
{
    switch (c) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (isControlCharacter(c))
        return QLatin1String("\\x") + QString::number(uint(c), 16).rightJustified(2, u'0');
    const bool wide = c > 0xffff;
    return (wide ? QLatin1String("\\U") : QLatin1String("\\u"))
           + QString::number(uint(c), 16).rightJustified(wide ? 8 : 4, u'0');
}

qsizetype ShownText::escapeLength(char32_t c)
{
    if (c == u'\n' || c == u'\r' || c == u'\t')
        return 2;
    if (isControlCharacter(c))
        return 4;
    return c > 0xffff ? 10 : 6;
}

bool ShownText::hasFormatCharacter(const QString &text)
{
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units)
        if (const char32_t c = codeAt(text, i, units); isFormatCharacter(c) && !isJoiner(c))
            return true;
    return false;
}

QString ShownText::visible(const QString &text)
{
    return shown(text, false);
}

QString ShownText::visibleLines(const QString &text)
{
    return shownSentence(text, true);
}

QString ShownText::visibleLine(const QString &text)
{
    return shownSentence(text, false);
}

QList<qsizetype> ShownText::nameMarks(const QString &text)
{
    QList<qsizetype> marks;
    for (qsizetype start = text.indexOf(QChar(NameStart)); start >= 0;) {
        const qsizetype end = text.indexOf(QChar(NameEnd), start + 1);
        if (end < 0)
            break;
        // A start at 0, another start at 2 and an end at 5: the first start is passed over and the
        // pair is 2 and 5.
        const qsizetype nextStart = text.indexOf(QChar(NameStart), start + 1);
        // Names do not nest: a start followed by another start is a mark of its own.
        if (nextStart >= 0 && nextStart < end) {
            start = nextStart;
            continue;
        }
        marks << start << end;
        // The search goes on after the end, so an end standing between pairs stays unpaired and is
        // escaped.
        start = text.indexOf(QChar(NameStart), end + 1);
    }
    return marks;
}

QString ShownText::name(const QString &outside)
{
    // Left-to-right text with nothing to escape needs no marks and is returned as it is.
    if (!hasRightToLeft(outside) && !holdsEscaped(outside, false)) // a mark is escaped too
        return outside;
    QString marked = outside;
    // Marks already inside the name become U+FFFD, so they cannot open or close a pair early.
    marked.replace(QChar(NameStart), QChar::ReplacementCharacter).replace(QChar(NameEnd), QChar::ReplacementCharacter);
    return QChar(NameStart) + marked + QChar(NameEnd);
}

bool ShownText::hasRightToLeft(const QString &text)
{
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units) {
        const QChar::Direction direction = QChar::direction(codeAt(text, i, units));
        if (direction == QChar::DirR || direction == QChar::DirAL)
            return true;
    }
    return false;
}

QString ShownText::isolated(const QString &shown)
{
    if (!hasRightToLeft(shown))
        return shown;
    return QChar(LeftToRightIsolate) + shown + QChar(PopIsolate);
}

QString ShownText::editable(const QString &shown)
{
    return isolated(shown);
}

QString ShownText::typed(const QString &fieldText)
{
    QString text = fieldText;
    // Takes out the isolates that editable() or leftToRight() put in, and any first-strong isolate
    // (U+2068), so only what was typed remains.
    text.removeIf([](QChar c) { return isLayoutIsolate(c.unicode()); });
    return text;
}

QString ShownText::leftToRight(const QString &shown)
{
    if (!hasRightToLeft(shown))
        return shown;
    // An isolate ends at a line's end: each line has its own.
    QStringList lines = shown.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = QChar(LeftToRightIsolate) + line + QChar(PopIsolate);
    return lines.join(QLatin1Char('\n'));
}

bool ShownText::isLayoutIsolate(char32_t c)
{
    return c == 0x2066 || c == 0x2068 || c == 0x2069;
}
