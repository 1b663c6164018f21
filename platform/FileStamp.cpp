/*
 * Reads the stamp of the file with stat, which follows links, and turns each time into
 * nanoseconds; a failed stat gives nothing.
 */
#include "FileStamp.h"

#include <QFile>

#include <sys/stat.h>

std::optional<FileStamp> fileStampOf(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // For example, 1 s and 500000200 ns give 1'500'000'200.
    const auto nanoseconds = [](const timespec &time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return FileStamp{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}
