#pragma once

#include <QString>

// The names a new file takes beside files of the name it wants: "stem (2).ext",
// "stem (3).ext" and so on up to lastNumber (the extension being what follows the
// last "."), so that nothing the user has is replaced. Every name fits a file name:
// the stem of a name too long is cut at a whole character.
namespace numberedname {

inline constexpr int lastNumber = 9999;
// The most bytes a file name holds here.
inline constexpr qsizetype maximumNameBytes = 255;

// The file name itself for 1, else "stem (number).ext"; the stem cut so that the name
// fits maximumNameBytes.
QString of(const QString &fileName, int number);
// The file name with its stem cut at a whole character, its extension kept, so that it
// and room more bytes fit maximumNameBytes.
QString fitted(const QString &fileName, qsizetype room = 0);

} // namespace numberedname
