#include "ImportedFile.h"

#include "RegularFile.h"

bool ImportedFile::open(QFile &file, const QString &path, qint64 maximumSize, QString *error)
{
    return regularfile::open(file, path, maximumSize, error);
}
