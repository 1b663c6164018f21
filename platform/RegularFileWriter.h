#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Writing a file of the program's state, of the desktop's or one the user named. A
// file is written only where a regular file is, or a link to one (the file it leads to
// is replaced, the link kept), or where nothing is yet. Anything else (a device, a
// named pipe, a folder, a socket, a link to one of them, a link that leads nowhere) is
// refused with its cause and left as it is: written through, a link to a device would
// have the device replaced by a regular file (a link to /dev/zero, written by a program
// run as root, replaces /dev/zero for the whole computer), and a named pipe would keep
// the writer waiting. The file is written beside its place and renamed into it, so
// that no reader sees half of it.
namespace regularfile {

// Where a write to path lands: path itself, or the regular file that its link leads
// to. Empty, with the cause as a sentence for the user in error, when it is refused.
QString writeTarget(const QString &path, QString *error);

// Opens file (a QSaveFile) for writing the file at path in parts; commit() puts it in
// place. False with the cause in error when the file is refused or cannot be opened.
bool openForWriting(QSaveFile &file, const QString &path, QString *error);

// Puts a file opened by openForWriting in place, once its place still holds a regular
// file or nothing (it may have been replaced while it was written). False with the
// cause in error otherwise, and nothing is replaced.
bool commit(QSaveFile &file, QString *error);

// Writes the file at path whole.
bool write(const QString &path, const QByteArray &bytes, QString *error);

} // namespace regularfile
