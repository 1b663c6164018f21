#include "NumberedName.h"

namespace numberedname {

QString of(const QString &fileName, int number)
{
    if (number <= 1)
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    return stem + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')') + extension;
}

} // namespace numberedname
