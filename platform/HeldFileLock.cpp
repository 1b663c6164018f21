/*
 * Holds a claim as an exclusive flock on a lock file that tryLock creates, and keeps the
 * descriptor open for as long as the claim lasts. tryLock opens the path and checks that it names
 * a regular file. It then locks the file without waiting and confirms that the path still names
 * the file it locked. When a leaving holder removed the file in between, it tries again. unlock
 * removes the file before it closes the descriptor, and the destructor calls it.
 */
#include "HeldFileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

HeldFileLock::HeldFileLock(QString path)
    : m_path(std::move(path))
{
}

HeldFileLock::~HeldFileLock()
{
    unlock();
}

HeldFileLock::Outcome HeldFileLock::tryLock(QString *error)
{
    // A second call while the claim is held changes nothing and reports the claim as taken.
    if (isLocked())
        return Outcome::Taken;
    const QByteArray encoded = QFile::encodeName(m_path);
    // fail reads errno when it runs, so each path that closes a descriptor first puts the cause
    // back into errno.
    const auto fail = [error] {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return Outcome::Failed;
    };
    // A holder that lets go removes the file; one that opened it just before then
    // holds a file no longer there, and opens it again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_NOFOLLOW refuses a link at the path, and mode 0600 limits a newly created file to its
        // owner.
        const int descriptor = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                                      0600);
        if (descriptor < 0)
            return fail();
        struct stat held = {};
        if (::fstat(descriptor, &held) != 0) {
            const int cause = errno;
            ::close(descriptor);
            errno = cause;
            return fail();
        }
        if (!S_ISREG(held.st_mode)) {
            ::close(descriptor);
            if (error)
                *error = QStringLiteral("the lock file %1 is no regular file").arg(m_path);
            return Outcome::Failed;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int cause = errno;
            ::close(descriptor);
            // EWOULDBLOCK means another open file holds the lock, which is a claim elsewhere and
            // not a system error.
            if (cause == EWOULDBLOCK)
                return Outcome::HeldElsewhere;
            errno = cause;
            return fail();
        }
        struct stat there = {};
        // The claim holds only if the path still names the very file that was locked, with the
        // same device and inode.
        if (::stat(encoded.constData(), &there) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino) {
            m_descriptor = descriptor;
            return Outcome::Taken;
        }
        ::close(descriptor);
    }
    // Eight rounds lost to removals are reported as EAGAIN.
    errno = EAGAIN;
    return fail();
}

void HeldFileLock::unlock()
{
    if (!isLocked())
        return;
    // Removed while still held, so that nobody takes the file on its way out.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_descriptor);
    // After this, isLocked is false, so a second unlock or the destructor does nothing.
    m_descriptor = -1;
}
