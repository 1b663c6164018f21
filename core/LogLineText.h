#pragma once

#include <QString>

// The text of a message as one line of the log shows it. Text from outside (a board's
// or a robot's message, a link, a file name) may hold line breaks and terminal
// escapes that would start a line of its own or rewrite the console, and format
// characters that would reorder or hide what a viewer shows of the line: each is shown
// escaped as the screens show it (ShownText: "\n", "\x1b", "\u202e"). The joiners,
// which the screens draw, are escaped here too ("\u200d"), so that two texts that
// differ by a joiner read differently. A backslash is
// shown as "\\" in the log only, so that an escape in the log always stands for a
// character that was escaped: the text is escaped once, where it is written. Letters of
// any script stay as they are. The marks around a name in a sentence
// (ShownText::name) are left out: the log is read as it was written.
namespace LogLineText {

// The note a cut adds at most to what it keeps.
inline constexpr qsizetype CutNoteChars = 64;

// The text escaped.
QString escaped(const QString &text);

// The text escaped and cut so that what it shows of the text takes at most maxChars
// characters, with the count of characters kept and the full length noted. A
// character is never cut in half, nor is one escape.
QString cut(const QString &text, qsizetype maxChars);

// The text cut where cut() cuts it, with the same note, but not escaped:
// escaped(cutBeforeEscaping(text, n)) is cut(text, n). For a text that is cut before
// it reaches the log, which then escapes it.
QString cutBeforeEscaping(const QString &text, qsizetype maxChars);

// How many characters the text takes as the log shows it.
qsizetype shownLength(const QString &text);

} // namespace LogLineText
