/*
 * Turns the state of a target folder into a sentence for the user. of climbs from the folder to
 * the nearest path that exists and judges that path. ofWrite tries of first, then the free space
 * on the folder's disk, then the system's own error text.
 */
#include "BinaryFolderProblem.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

std::optional<QString> BinaryFolderProblem::of(const QString &folder)
{
    QFileInfo nearest(folder);
    // The climb stops at the root or where a path is its own parent, so it always ends. For /a/b/c
    // with only /a present, /a is the path judged.
    while (!nearest.exists() && !nearest.isRoot() && nearest.absoluteFilePath() != nearest.absolutePath())
        nearest = QFileInfo(nearest.absolutePath());
    const QString shown = QDir::toNativeSeparators(nearest.absoluteFilePath());
    if (!nearest.exists())
        return tr("%1 does not exist.").arg(shown);
    if (!nearest.isDir())
        return tr("%1 is not a folder.").arg(shown);
    if (!nearest.isWritable())
        return tr("The folder %1 is read-only.").arg(shown);
    // Even when the nearest existing folder is writable, a requested folder missing below it is
    // reported, under its own full path.
    if (nearest.absoluteFilePath() != QFileInfo(folder).absoluteFilePath())
        return tr("The folder %1 does not exist.").arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
    return std::nullopt;
}

QString BinaryFolderProblem::ofWrite(const QString &folder, qint64 bytes, const QString &systemError)
{
    if (const std::optional<QString> problem = of(folder))
        return *problem;
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() < bytes)
        return tr("The disk that holds %1 is full.").arg(QDir::toNativeSeparators(folder));
    if (systemError.isEmpty())
        return tr("The file could not be written.");
    // Adds a closing full stop to the system text only when it lacks one.
    return systemError.endsWith(QLatin1Char('.')) ? systemError : systemError + QLatin1Char('.');
}
