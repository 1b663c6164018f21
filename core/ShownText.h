#pragma once

#include <QString>

// Text from outside (a link, a file name, a robot's or a board's name) as the program
// shows it on screen and in the log: the bidirectional and invisible format characters
// would turn around or hide what stands beside them, so they are shown as escapes
// ("\u202e" for a right-to-left override), one definition for the screens and the log.
namespace ShownText {

// The bidirectional marks, embeddings, overrides and isolates, the zero-width
// characters and the byte order mark: U+061C, U+200B to U+200F, U+202A to U+202E,
// U+2060 to U+2069 and U+FEFF.
bool isFormatCharacter(char16_t c);

// The text with every format character shown as "\u" and four lower-case hex digits;
// everything else as it is. The text itself, shared, when it holds none.
QString visible(const QString &text);

// True when the text holds a format character.
bool hasFormatCharacter(const QString &text);

} // namespace ShownText
