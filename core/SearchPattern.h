#pragma once

#include <QRegularExpression>
#include <QString>

// How every search and filter field of the program reads what the user typed: "*"
// stands for any text and "?" for one character, every other character for itself
// (names hold brackets, dots and the like), found anywhere in a name, whatever its
// case. One definition, so that all lists find the same names for the same text.
namespace SearchPattern {

QRegularExpression expression(const QString &typed);

} // namespace SearchPattern
