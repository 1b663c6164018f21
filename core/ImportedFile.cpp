#include "ImportedFile.h"

#include "RegularFile.h"

bool ImportedFile::open(QFile &file, const QString &path, qint64 maximumSize, QString *error)
{
    // A relative path would be read in the folder the program happened to start in,
    // which is not the folder the user or the link had in mind. (QDir's test would take
    // a name that starts with ":" for one of the program's resources.)
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/'))) {
        if (error)
            *error = QStringLiteral("%1 is a relative path; a file is read in only by its whole path, "
                                    "not in the folder Halvora Lab was started in.")
                         .arg(path);
        return false;
    }
    return regularfile::open(file, path, maximumSize, error);
}

QByteArray ImportedFile::read(QFile &file, qint64 maximumSize)
{
    const qint64 remaining = qMax<qint64>(0, file.size() - file.pos());
    return file.read(qMin(remaining, maximumSize) + 1);
}
