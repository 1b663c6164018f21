#pragma once

#include <QList>
#include <QString>

// Text from outside (a link, a file name, a robot's or a board's name) as the program
// shows it on screen and in the log. Control characters would cut a line, drive a
// terminal or vanish, and format characters would turn around or hide what stands
// beside them, so both are shown as escapes, spelled the same on the screens and in the
// log: "\n", "\r", "\t", other control characters as "\xNN" (NUL as "\x00", an escape
// character as "\x1b"), the line and paragraph separators and the format characters as
// "\uXXXX" ("\u202e" for a right-to-left override), beyond U+FFFF as "\UXXXXXXXX"
// ("\U000e0001" for a language tag). The zero-width joiner and non-joiner are drawn:
// they are parts of emoji sequences and of Persian and Indic words, and hide nothing.
// The log escapes them as well, so that its line says exactly which characters came.
namespace ShownText {

// Unicode's format characters (category Cf: the bidirectional marks, embeddings,
// overrides and isolates, the zero-width characters, the byte order mark, the tag
// characters and the other invisible controls, beyond U+FFFF too).
bool isFormatCharacter(char32_t c);

// U+200C zero-width non-joiner and U+200D zero-width joiner.
bool isJoiner(char32_t c);

// True when c is shown as an escape on the screens: a control character (C0, DEL,
// C1), a line or paragraph separator, a format character other than a joiner, or a
// name mark (see name()): one value shows it escaped, a sentence only one of no pair.
bool isEscaped(char32_t c);

// True when c is shown as an escape in the log: what isEscaped, and the joiners.
bool isEscapedInLog(char32_t c);

// The escape that shows c, which isEscaped: "\n", "\xNN", "\uXXXX" or "\UXXXXXXXX",
// hex digits in lower case.
QString escape(char32_t c);

// How many characters escape(c) takes.
qsizetype escapeLength(char32_t c);

// One value from outside (a name, a serial number, a path): every character that
// isEscaped shown as its escape, a line break too; everything else as it is. The text
// itself, shared, when it holds none.
QString visible(const QString &text);

// A text of lines the program wrote around values from outside (a notification's
// message, a question): shown as visible() shows it, but its line breaks kept, and
// each name that name() marked drawn as an isolated run (see isolated()), its line
// breaks escaped.
QString visibleLines(const QString &text);

// A line the program wrote around values from outside (a notification's title, a
// status line): shown as visibleLines() shows it, a line break escaped.
QString visibleLine(const QString &text);

// A name from outside as a sentence of the program embeds it
// (tr("%1 was renamed").arg(ShownText::name(fileName))), so that wherever the
// sentence is shown the name stays one run and nothing of the sentence moves around
// it: with letters written right to left, or with a character the screens escape (a
// line break too), it stands between two name marks, which visibleLines() and
// visibleLine() draw as an isolate around the name shown as visible() shows it, and
// which the log leaves out; as it is otherwise, as such a name moves nothing in a
// left-to-right line. A name mark the name itself holds becomes U+FFFD.
QString name(const QString &outside);

// The name marks: the noncharacters U+FDD0 (a name starts) and U+FDD1 (it ends), which
// Unicode keeps for a program's own use and no text from outside should hold.
bool isNameMark(char32_t c);

// Where the names that name() marked in a sentence are: the positions of their start
// and end marks, in pairs, in order. A start is paired with the first end after it
// unless another start comes first; the marks of no pair are not listed.
QList<qsizetype> nameMarks(const QString &text);

// True when the text holds a letter written right to left (Hebrew, Arabic, Persian).
bool hasRightToLeft(const QString &text);

// A shown name (visible()'s result) as an isolated run, for a label or a text of the
// program that shows it: with right-to-left letters it stands between U+2066
// (left-to-right isolate) and U+2069 (pop directional isolate), so that it reads in
// the order it was written, its right-to-left words right to left, and nothing beside
// it moves; a board's log name "[9]<Hebrew model>_2026-03-29_19-45-00.hlf" keeps its
// counter in front and its time and extension at its end. As it is otherwise.
QString isolated(const QString &shown);

// A name shown in a field where the user edits it: laid out as isolated() lays it out.
// What the field gives back goes through typed() before it is used.
QString editable(const QString &shown);

// What the user left in a field that showed editable(): the isolates the program put
// around the name taken out, so that none reaches a file's name. Every other
// character is the user's: an isolate of the name itself was shown escaped.
QString typed(const QString &fieldText);

// A text of the program (visibleLines()'s result, names in it) laid out left to right
// whatever letter a line starts with: with right-to-left letters, each line stands
// between U+2066 (left-to-right isolate) and U+2069; as it is otherwise.
QString leftToRight(const QString &shown);

// The isolates isolated(), leftToRight() and the shown sentences add: U+2066, U+2068
// and U+2069.
bool isLayoutIsolate(char32_t c);

// True when the text holds a format character the screens escape (not a joiner).
bool hasFormatCharacter(const QString &text);

} // namespace ShownText
