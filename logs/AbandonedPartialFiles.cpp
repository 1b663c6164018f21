#include "AbandonedPartialFiles.h"

#include "FileHolders.h"
#include "PartialFileRecord.h"

#include <QFile>
#include <QLoggingCategory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAbandonedPartialFiles, "Logs.AbandonedPartialFiles")

namespace abandonedpartialfiles {

namespace {

enum class Outcome { Removed, Held, Gone };

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file open at `descriptor` is the one the export noted, as it left it.
bool isTheNotedFile(int descriptor, const PartialFileRecord::Identity &noted)
{
    const std::optional<PartialFileRecord::Identity> now = PartialFileRecord::identityOf(descriptor);
    struct stat status = {};
    if (!now || ::fstat(descriptor, &status) != 0)
        return false;
    // A birth time is compared where both were kept: a file made since under the same
    // inode number is another file.
    const bool sameBirth = !noted.bornNs || !now->bornNs || noted.bornNs == now->bornNs;
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1
           && now->device == noted.device && now->inode == noted.inode && now->mode == noted.mode && sameBirth;
}

// Removes the noted file from the folder when it is still the one its export made and
// nobody holds it.
Outcome removeNoted(int folder, const QByteArray &name, const PartialFileRecord::Identity &noted)
{
    const int descriptor = ::openat(folder, name.constData(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return Outcome::Gone;
    Outcome outcome = Outcome::Gone;
    struct stat opened = {};
    struct stat named = {};
    if (isTheNotedFile(descriptor, noted)) {
        if (fileholders::isHeldElsewhere(descriptor))
            outcome = Outcome::Held;
        // Still the file that was tested, not one put under its name meanwhile.
        else if (::fstat(descriptor, &opened) == 0
                 && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named)
                 && ::unlinkat(folder, name.constData(), 0) == 0)
            outcome = Outcome::Removed;
    }
    ::close(descriptor);
    return outcome;
}

// Acts on one note in the notes' folder: a note whose writer is gone is read, and the
// file it names in this folder removed.
int takeNote(int notes, const char *noteName, int folder, const QString &folderPath)
{
    const QByteArray name(noteName);
    const bool unfinished = PartialFileRecord::isUnfinishedRecordName(name);
    if (!unfinished && !PartialFileRecord::isRecordName(name))
        return 0;
    const int descriptor = ::openat(notes, noteName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return 0;
    int removed = 0;
    struct stat opened = {};
    struct stat named = {};
    // A writer holds its note for as long as it lives.
    if (fileholders::holdForWriter(descriptor) == 0 && ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)
        && ::fstatat(notes, noteName, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named)) {
        QByteArray text(PartialFileRecord::MaximumSize + 1, '\0');
        const ssize_t length = unfinished ? 0 : ::pread(descriptor, text.data(), size_t(text.size()), 0);
        const std::optional<PartialFileRecord::Content> note = length > 0 ? PartialFileRecord::parse(text.left(length))
                                                                          : std::nullopt;
        struct stat here = {};
        const bool ofThisFolder = note && ::fstat(folder, &here) == 0 && note->folderDevice == here.st_dev
                                  && note->folderInode == here.st_ino;
        Outcome outcome = Outcome::Gone;
        if (ofThisFolder && note->file) {
            outcome = removeNoted(folder, note->name, *note->file);
            if (outcome == Outcome::Removed) {
                ++removed;
                qCInfo(lcAbandonedPartialFiles).noquote()
                    << "Removed" << folderPath + QLatin1Char('/') + QFile::decodeName(note->name)
                    << "- the partial MAT-file of an export that was stopped midway";
            } else if (outcome == Outcome::Held) {
                qCInfo(lcAbandonedPartialFiles).noquote()
                    << "Left" << folderPath + QLatin1Char('/') + QFile::decodeName(note->name)
                    << "- the partial MAT-file of an export that was stopped midway, held open by another program";
            }
        }
        // A note of another folder waits for an export into it; one that names nothing
        // (unreadable, or its export ended before it made its file) goes.
        if ((!note || ofThisFolder) && outcome != Outcome::Held)
            ::unlinkat(notes, noteName, 0);
    }
    ::close(descriptor);
    return removed;
}

} // namespace

int removeFrom(int folder, const QString &folderPath, const QString &recordFolder)
{
    if (recordFolder.isEmpty())
        return 0;
    DIR *listing = ::opendir(QFile::encodeName(recordFolder).constData());
    if (!listing)
        return 0;
    const int notes = ::dirfd(listing);
    int removed = 0;
    while (const dirent *entry = ::readdir(listing))
        removed += takeNote(notes, entry->d_name, folder, folderPath);
    ::closedir(listing);
    return removed;
}

} // namespace abandonedpartialfiles
