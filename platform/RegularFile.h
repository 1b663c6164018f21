#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Reading a file of the program's own state, of the desktop's or one named from
// outside, with a bound: only a regular file is opened (a link is followed to one),
// never in a way that waits, and never beyond the size the caller can take. A named
// pipe, a device (a link to /dev/zero) or a folder is refused before anything is read.
namespace regularfile {

// Opens path for reading into file. False with the reason, as a sentence for the user,
// in error when the file is refused or cannot be opened; missing (when given) says
// that there is no file of that name.
bool open(QFile &file, const QString &path, qint64 maximumSize, QString *error, bool *missing = nullptr);

struct Content
{
    QByteArray bytes;
    bool missing = false; // no such file: not a failure for a file that is optional
    QString error;        // why it was not read; empty when it was read or is missing

    bool read() const { return !missing && error.isEmpty(); }
};

// The whole file, read only when it is a regular file of at most maximumSize bytes
// (a file that grows while it is read is refused as well).
Content read(const QString &path, qint64 maximumSize);

// What a file that is no regular file is, by its mode (st_mode), for a refusal: "a
// folder", "a named pipe", "a device", "a socket".
QString kindOf(quint32 mode);

} // namespace regularfile
