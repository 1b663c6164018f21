#pragma once

#include <QRegularExpression>
#include <QString>

// How every search and filter field of the program reads what the user typed: "*"
// stands for any text and "?" for one character, every other character for itself
// (names hold brackets, dots and the like), found anywhere in a name, whatever its
// case, whatever its accents: both the typed text and the name are folded, so that
// "cafe" finds "café" and a composed "é" finds a decomposed one (e and a combining
// accent) and the other way round. One definition, so that all lists find the same
// names for the same text.
namespace SearchPattern {

// The text decomposed (NFD) and without its combining marks.
QString folded(const QString &text);

// The expression of the folded typed text.
QRegularExpression expression(const QString &typed);

// Whether the expression of a typed text finds the name.
bool matches(const QRegularExpression &expression, const QString &name);

} // namespace SearchPattern
