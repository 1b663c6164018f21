#pragma once

#include <QFile>
#include <QString>

// Opens a file that a user, a link or another program names for the program to read
// in (a binary to flash, a firmware image). Only a regular file is opened, and never
// in a way that waits: a named pipe, a device or a folder is refused before anything
// is read, and so is a file beyond the size the caller can take, and a relative path.
class ImportedFile
{
public:
    // Opens path for reading into file. False with the reason, as a sentence for the
    // user, in error when the file is refused or cannot be opened.
    static bool open(QFile &file, const QString &path, qint64 maximumSize, QString *error);

    // Reads the opened file whole, up to maximumSize + 1 bytes: one byte more than it
    // holds tells a file that grew since it was looked at. Takes memory for what the file
    // holds, not for the bound: QIODevice::read(n) sets n bytes aside before it reads,
    // hundreds of MiB for a binary of a few KiB.
    static QByteArray read(QFile &file, qint64 maximumSize);
};
