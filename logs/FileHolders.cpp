#include "FileHolders.h"

#include <QByteArray>

#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileholders {

namespace {

int lockWhole(int descriptor, int command, struct flock *lock)
{
    lock->l_whence = SEEK_SET;
    lock->l_start = 0;
    lock->l_len = 0;
    return ::fcntl(descriptor, command, lock) == 0 ? 0 : errno;
}

bool isDecimal(const char *name)
{
    if (!*name)
        return false;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// Whether a process other than this one has the file open: a writer that takes no lock
// is seen only so. Processes of other users are not seen (their files are not ours).
bool isOpenInAnotherProcess(const struct stat &file)
{
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return true;
    const QByteArray self = QByteArray::number(::getpid());
    bool open = false;
    while (!open) {
        const dirent *process = ::readdir(processes);
        if (!process)
            break;
        if (!isDecimal(process->d_name) || self == process->d_name)
            continue;
        const int descriptors = ::openat(::dirfd(processes), (QByteArray(process->d_name) + "/fd").constData(),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptors < 0)
            continue;
        DIR *listing = ::fdopendir(descriptors);
        if (!listing) {
            ::close(descriptors);
            continue;
        }
        while (const dirent *entry = ::readdir(listing)) {
            struct stat held = {};
            if (isDecimal(entry->d_name) && ::fstatat(::dirfd(listing), entry->d_name, &held, 0) == 0
                && held.st_dev == file.st_dev && held.st_ino == file.st_ino) {
                open = true;
                break;
            }
        }
        ::closedir(listing);
    }
    ::closedir(processes);
    return open;
}

} // namespace

int holdForWriter(int descriptor)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    return lockWhole(descriptor, F_OFD_SETLK, &lock);
}

bool isHeldElsewhere(int descriptor)
{
    // A read lock keeps writers from locking it meanwhile; it fails where one holds it.
    struct flock shared = {};
    shared.l_type = F_RDLCK;
    if (lockWhole(descriptor, F_OFD_SETLK, &shared) != 0)
        return true;
    // Readers that lock are seen by the lock a writer would take.
    struct flock wanted = {};
    wanted.l_type = F_WRLCK;
    if (lockWhole(descriptor, F_OFD_GETLK, &wanted) != 0 || wanted.l_type != F_UNLCK)
        return true;
    // flock's locks are apart from the others: a flock of the file's own is taken too.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        return true;
    struct stat file = {};
    return ::fstat(descriptor, &file) != 0 || isOpenInAnotherProcess(file);
}

} // namespace fileholders
