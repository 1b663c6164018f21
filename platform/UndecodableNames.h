#pragma once

#include <QString>
#include <QStringList>

// Files whose names are not UTF-8 text: the program names files by text, so it cannot
// open them, and a listing of the folder through Qt shows them under names that lead
// nowhere. The user is told which they are instead.
namespace undecodablenames {

// The names in folder that are not UTF-8 text and end with one of suffixes whatever the
// letters' case, as a listing of files by suffix takes them (all when no suffixes are
// given), each as shown() gives it.
QStringList in(const QString &folder, const QStringList &suffixes = {});

// A name as it can be shown: each byte that is not plain printable ASCII as \xNN.
QString shown(const QByteArray &name);

} // namespace undecodablenames
