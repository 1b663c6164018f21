/*
 * Reads and writes whole fixture files, and makes and recognises special files in a test's folder.
 * Each maker creates the parent folders first. Each check uses lstat, so a symbolic link is judged
 * as itself.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A write that stops short counts as a failure, just as a failed open does. A file left half
    // written stays on disk.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

namespace {

bool hasType(const QString &path, mode_t type)
{
    struct stat status = {};
    // Only the type bits of st_mode are compared, so the permission bits don't matter. A path that
    // does not exist gives false.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & S_IFMT) == type;
}

} // namespace

bool makeDeviceNode(const QString &path, QString *reason)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0)
        return true;
    if (reason)
        *reason = QStringLiteral("A device node cannot be made here (%1); it takes root outside a user namespace.")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool makeNamedPipe(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool isDeviceNode(const QString &path)
{
    return hasType(path, S_IFCHR);
}

bool isNamedPipe(const QString &path)
{
    return hasType(path, S_IFIFO);
}
