#pragma once

#include <QString>
#include <QStringList>

// Files whose names are not UTF-8 text: the program names files by text, so it cannot
// open them, and a listing of the folder through Qt shows them under names that lead
// nowhere. The user is told which they are instead.
namespace undecodablenames {

// The names in folder that are not UTF-8 text and end with one of suffixes (all when
// none are given), as they can be shown: each byte that is not plain printable ASCII
// as \xNN.
QStringList in(const QString &folder, const QStringList &suffixes = {});

} // namespace undecodablenames
