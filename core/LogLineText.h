#pragma once

#include <QString>

// The text of a message as one line of the log shows it. Text from outside (a board's
// or a robot's message, a link, a file name) may hold line breaks and terminal
// escapes that would start a line of its own or rewrite the console: every control
// character is shown escaped instead ("\n", "\r", "\t", others as "\xNN"; the line
// and paragraph separators as "\u2028" and "\u2029"). Letters of any script stay as
// they are. A backslash stays as it is, so that escaping twice changes nothing.
namespace LogLineText {

// The note a cut adds at most to what it keeps.
inline constexpr qsizetype CutNoteChars = 64;

// The text escaped.
QString escaped(const QString &text);

// The text escaped and cut so that what it shows of the text takes at most maxChars
// characters, with the count of characters kept and the full length noted. A
// character is never cut in half, nor is one escape.
QString cut(const QString &text, qsizetype maxChars);

} // namespace LogLineText
