#pragma once

#include <QString>

// The names a new file takes beside files of the name it wants: "stem (2).ext",
// "stem (3).ext" and so on up to lastNumber (the extension being what follows the
// last "."), so that nothing the user has is replaced.
namespace numberedname {

inline constexpr int lastNumber = 9999;

// The file name itself for 1, else "stem (number).ext".
QString of(const QString &fileName, int number);

} // namespace numberedname
