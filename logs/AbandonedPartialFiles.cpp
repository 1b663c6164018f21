#include "AbandonedPartialFiles.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAbandonedPartialFiles, "Logs.AbandonedPartialFiles")

namespace abandonedpartialfiles {

namespace {

constexpr int kRandomDigits = 8;
// A writer makes its file and then locks it: a file younger than this may be one whose
// writer is between the two, and a test of the lock meanwhile would keep the writer
// from taking it.
constexpr time_t kYoungestAbandoned = 60;

bool isLowerHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A lock on the whole file; F_RDLCK to test for a writer, F_WRLCK to be one.
int lockWhole(int descriptor, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// Whether the open file begins as every MAT-file of an export does.
bool beginsAsAnExport(int descriptor)
{
    const QByteArray &expected = headerText();
    QByteArray start(expected.size(), '\0');
    return ::pread(descriptor, start.data(), size_t(start.size()), 0) == start.size() && start == expected;
}

// Removes the entry when it is a regular file of this user, written by an export, that
// no writer holds.
bool removeIfAbandoned(int folder, const char *name)
{
    const int descriptor = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return false;
    struct stat opened = {};
    struct stat named = {};
    bool removed = false;
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
        && opened.st_mtim.tv_sec < std::time(nullptr) - kYoungestAbandoned && beginsAsAnExport(descriptor)
        && lockWhole(descriptor, F_RDLCK) == 0
        // Still the file that was tested, not one put under its name meanwhile.
        && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
        && named.st_ino == opened.st_ino)
        removed = ::unlinkat(folder, name, 0) == 0;
    ::close(descriptor);
    if (removed)
        qCInfo(lcAbandonedPartialFiles) << "Removed" << QFile::decodeName(name)
                                        << "- the partial MAT-file of an export that was stopped midway";
    return removed;
}

} // namespace

const QByteArray &headerText()
{
    static const QByteArray text = QByteArrayLiteral("MATLAB 7.3 MAT-file, Created by: Halvora Lab");
    return text;
}

bool isPartialName(const QByteArray &fileName)
{
    static const QByteArray kind = QByteArrayLiteral(".mat.");
    static const QByteArray end = QByteArrayLiteral(".part");
    const qsizetype digitsAt = fileName.size() - end.size() - kRandomDigits;
    if (digitsAt - kind.size() < 1 || !fileName.endsWith(end)
        || fileName.mid(digitsAt - kind.size(), kind.size()) != kind)
        return false;
    for (qsizetype i = digitsAt; i < digitsAt + kRandomDigits; ++i) {
        if (!isLowerHexDigit(fileName.at(i)))
            return false;
    }
    return true;
}

int holdForWriter(int descriptor)
{
    return lockWhole(descriptor, F_WRLCK);
}

int removeFrom(const QString &folder)
{
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return 0;
    int removed = 0;
    const int descriptor = ::dirfd(listing);
    while (const dirent *entry = ::readdir(listing)) {
        // Names are compared as bytes: a name that is no UTF-8 text is one of ours too.
        if (isPartialName(QByteArray(entry->d_name)) && removeIfAbandoned(descriptor, entry->d_name))
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace abandonedpartialfiles
