#pragma once

#include <QString>

// Text from outside (a link, a file name, a robot's or a board's name) as the program
// shows it on screen and in the log: the format characters would turn around or hide
// what stands beside them, so they are shown as escapes ("\u202e" for a right-to-left
// override, "\U000e0001" for a language tag), one definition for the screens and the
// log.
namespace ShownText {

// Unicode's format characters (category Cf: the bidirectional marks, embeddings,
// overrides and isolates, the zero-width characters, the byte order mark, the tag
// characters and the other invisible controls, beyond U+FFFF too).
bool isFormatCharacter(char32_t c);

// The escape that shows the format character c: "\u" and four lower-case hex digits,
// or "\U" and eight beyond U+FFFF.
QString escape(char32_t c);

// The text with every format character shown as its escape; everything else as it is.
// The text itself, shared, when it holds none.
QString visible(const QString &text);

// True when the text holds a format character.
bool hasFormatCharacter(const QString &text);

} // namespace ShownText
