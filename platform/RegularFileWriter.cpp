#include "RegularFileWriter.h"

#include "RegularFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace regularfile {

namespace {

bool failWith(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// Whether a regular file or nothing stands at path itself (a link is not followed).
bool holdsRegularFileOrNothing(const QString &path, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return true;
        return failWith(error, QStringLiteral("%1 cannot be written: %2").arg(name, systemError(errno)));
    }
    if (S_ISLNK(status.st_mode))
        return failWith(error, QStringLiteral("%1 was replaced by a link while it was written.").arg(name));
    if (!S_ISREG(status.st_mode))
        return failWith(error, QStringLiteral("%1 is %2, not a file.").arg(name, kindOf(status.st_mode)));
    return true;
}

} // namespace

QString writeTarget(const QString &path, QString *error)
{
    const auto refused = [error](const QString &reason) {
        failWith(error, reason);
        return QString();
    };
    if (path.isEmpty())
        return refused(QStringLiteral("No file was named."));
    if (path.contains(QChar(0)))
        return refused(QStringLiteral("The file name holds a NUL character."));
    const QString name = QFileInfo(path).fileName();
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(encoded.constData(), &status) != 0) {
        if (errno == ENOENT)
            return path;
        return refused(QStringLiteral("%1 cannot be written: %2").arg(name, systemError(errno)));
    }
    if (!S_ISLNK(status.st_mode)) {
        if (!S_ISREG(status.st_mode))
            return refused(QStringLiteral("%1 is %2, not a file.").arg(name, kindOf(status.st_mode)));
        return path;
    }
    // A link is followed to what it leads to: only a regular file there is written.
    if (::stat(encoded.constData(), &status) != 0)
        return refused(QStringLiteral("%1 is a link that leads to no file (%2).").arg(name, systemError(errno)));
    if (!S_ISREG(status.st_mode))
        return refused(QStringLiteral("%1 is a link to %2, not to a file.").arg(name, kindOf(status.st_mode)));
    return QFileInfo(path).canonicalFilePath();
}

bool openForWriting(QSaveFile &file, const QString &path, QString *error)
{
    const QString target = writeTarget(path, error);
    if (target.isEmpty())
        return false;
    file.setFileName(target);
    // Never written in place: the place may be taken by something else meanwhile.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(error,
                        QStringLiteral("%1 cannot be written: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    return true;
}

bool commit(QSaveFile &file, QString *error)
{
    // What the buffer still holds is written here: a write that fails now (a full disk)
    // must keep the file out of its place, which QSaveFile's commit alone does not: it
    // would put the short file there.
    errno = 0;
    if (!file.flush()) {
        // The system's cause ("No space left on device"): QSaveFile's text loses it.
        const int cause = errno;
        const QString reason = cause != 0 ? QString::fromLocal8Bit(std::strerror(cause)) : file.errorString();
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return failWith(error,
                        QStringLiteral("%1 cannot be written: %2").arg(QFileInfo(file.fileName()).fileName(), reason));
    }
    if (!holdsRegularFileOrNothing(file.fileName(), error)) {
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return false;
    }
    if (!file.commit())
        return failWith(
            error,
            QStringLiteral("%1 cannot be written: %2").arg(QFileInfo(file.fileName()).fileName(), file.errorString()));
    return true;
}

bool write(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file;
    if (!openForWriting(file, path, error))
        return false;
    // A write the disk takes only part of says nothing; the write of the rest says why.
    qint64 written = 0;
    for (qint64 part = 0; written < bytes.size(); written += part) {
        part = file.write(bytes.constData() + written, bytes.size() - written);
        if (part <= 0)
            break;
    }
    if (written != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        return failWith(error, QStringLiteral("%1 cannot be written: %2").arg(QFileInfo(path).fileName(), reason));
    }
    return commit(file, error);
}

} // namespace regularfile
