/*
 * Opens and reads a file only once it has been checked as a regular file within a size bound: it
 * is checked by path before opening and again through the open descriptor, and the nonblocking
 * open means a pipe swapped in between never stalls it. read builds on open and reports every
 * refusal as a sentence for the user in Content, except a missing file, which carries only the
 * missing flag.
 */
#include "RegularFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regularfile {

namespace {

// Returns false so that each refusal in open is a single return statement.
bool refuse(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Rounds down to whole units: 1572864 shows as "1 MB", 2047 as "1 KB", 1000 as "1000 bytes".
QString largerThan(qint64 maximumSize)
{
    if (maximumSize >= (qint64(1) << 20))
        return QStringLiteral("%1 MB").arg(maximumSize >> 20);
    if (maximumSize >= 1024)
        return QStringLiteral("%1 KB").arg(maximumSize >> 10);
    return QStringLiteral("%1 bytes").arg(maximumSize);
}

} // namespace

QString kindOf(quint32 mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("no regular file");
}

bool open(QFile &file, const QString &path, qint64 maximumSize, QString *error, bool *missing)
{
    if (missing)
        *missing = false;
    const QString name = QFileInfo(path).fileName();
    if (path.isEmpty())
        return refuse(error, QStringLiteral("No file was named."));
    // A NUL would end the encoded C string early, so stat and open would act on a shorter path
    // than the one named.
    if (path.contains(QChar(0)))
        return refuse(error, QStringLiteral("The file name holds a NUL character."));
    const QByteArray encoded = QFile::encodeName(path);

    // Looked at before it is opened, and again once open (it may have been replaced
    // in between): opening a named pipe would wait for a writer.
    struct stat status = {};
    if (::stat(encoded.constData(), &status) != 0) {
        if (missing)
            *missing = errno == ENOENT;
        return refuse(error,
                      QStringLiteral("%1 cannot be read: %2").arg(name, QString::fromLocal8Bit(strerror(errno))));
    }
    if (!S_ISREG(status.st_mode))
        return refuse(error, QStringLiteral("%1 is %2, not a file.").arg(name, kindOf(status.st_mode)));
    if (status.st_size > maximumSize)
        return refuse(error, QStringLiteral("%1 is larger than %2.").arg(name, largerThan(maximumSize)));

    // O_NONBLOCK keeps open from waiting should a named pipe have taken the file's place since
    // stat; O_NOCTTY keeps a terminal from becoming this process's controlling one.
    const int descriptor = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return refuse(error,
                      QStringLiteral("%1 cannot be read: %2").arg(name, QString::fromLocal8Bit(strerror(errno))));
    // fstat checks what the descriptor actually holds, not whatever the path names now.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumSize) {
        ::close(descriptor);
        return refuse(error, QStringLiteral("%1 changed while it was opened.").arg(name));
    }
    file.setFileName(path);
    // With AutoCloseHandle the QFile closes the descriptor from here on; only a failed open leaves
    // it to be closed here.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return refuse(error, QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString()));
    }
    return true;
}

Content read(const QString &path, qint64 maximumSize)
{
    Content content;
    QFile file;
    if (!open(file, path, maximumSize, &content.error, &content.missing)) {
        // A missing file leaves read() false with an empty error, which callers treat as optional
        // rather than failed.
        if (content.missing)
            content.error.clear();
        return content;
    }
    // One byte more than its size tells a file that grew since it was looked at.
    content.bytes = file.read(qMin(file.size(), maximumSize) + 1);
    // Size 100 and bound 1000: up to 101 bytes are asked for, and receiving 101 means the file
    // grew. A file that reports size 0 yet holds bytes is refused the same way.
    if (content.bytes.size() > qMin(file.size(), maximumSize)) {
        content.bytes.clear();
        content.error = QStringLiteral("%1 changed while it was read.").arg(QFileInfo(path).fileName());
    } else if (file.error() != QFileDevice::NoError) {
        content.bytes.clear();
        content.error = QStringLiteral("%1 cannot be read: %2").arg(QFileInfo(path).fileName(), file.errorString());
    }
    return content;
}

} // namespace regularfile
