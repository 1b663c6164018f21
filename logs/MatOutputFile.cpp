#include "MatOutputFile.h"

#include "AbandonedPartialFiles.h"
#include "FileHolders.h"
#include "FileWriteError.h"
#include "Hdf5FileRelease.h"
#include "NumberedName.h"
#include "PartialFileRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <matio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The MAT header's text of every export.
constexpr char kHeaderText[] = "MATLAB 7.3 MAT-file, Created by: Halvora Lab";

// Makes a new, empty file of a unique name beside the file name in the folder and
// returns its name; empty when none can be made. The file is made as any new file of
// the user is (0666 under the umask), so that the MAT-file has the permissions the
// user expects of it. It stays open at `held`, locked as its writer's until that closes,
// and is noted in `record` from before it is made.
QString reserveTemporaryFile(int folder, const QString &fileName, int *held, std::unique_ptr<PartialFileRecord> *record)
{
    const QString recordFolder = PartialFileRecord::standardFolder();
    // ".<8 hex>.part" after the name, which is cut to leave room for it.
    constexpr qsizetype PartialSuffixBytes = 14;
    const QString kept = numberedname::fitted(fileName, PartialSuffixBytes);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString name =
            kept + QStringLiteral(".%1.part").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray encoded = QFile::encodeName(name);
        *record = std::make_unique<PartialFileRecord>(recordFolder, folder, encoded);
        const int fd = ::openat(folder, encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (const int refused = fileholders::holdForWriter(fd)) {
                ::unlinkat(folder, encoded.constData(), 0);
                ::close(fd);
                record->reset();
                errno = refused;
                break;
            }
            (*record)->identify(fd);
            *held = fd;
            return name;
        }
        const int cause = errno;
        record->reset();
        errno = cause;
        if (errno != EEXIST)
            break;
    }
    return QString();
}

// Gives the file of that name in the folder the path to, unless something is there
// already (EEXIST); 0, or the errno of the refusal. A file system that cannot rename
// without replacing gets a second link and loses the first instead.
int placeWithoutReplacing(int folder, const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(folder, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(folder, source.constData(), AT_FDCWD, target.constData(), 0) != 0)
        return errno;
    ::unlinkat(folder, source.constData(), 0);
    return 0;
}

} // namespace

MatOutputFile::MatOutputFile(const std::string &path)
    : m_claim(QString::fromStdString(path))
{
    if (path.empty())
        throw std::runtime_error("Could not open file");
    // Beside the final name, so that the final rename stays on one file system. The
    // folder is held open: should it be moved away meanwhile, the temporary file is
    // still found there and removed.
    const QFileInfo target(m_claim.path());
    const QString folderPath = target.absolutePath();
    m_folder = ::open(QFile::encodeName(folderPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // What an export killed midway left here goes before this one adds its own.
    if (m_folder >= 0)
        abandonedpartialfiles::removeFrom(m_folder, folderPath, PartialFileRecord::standardFolder());
    const QString temporaryName = m_folder >= 0 ? reserveTemporaryFile(m_folder, target.fileName(), &m_held, &m_record)
                                                : QString();
    const int cause = errno;
    // The folder is what failed, not the log: the user is told which one, and why.
    const std::string folder = folderPath.toStdString();
    if (temporaryName.isEmpty()) {
        closeFolder();
        throw FileWriteError("Could not write into the folder " + folder, cause);
    }
    m_temporaryName = temporaryName;
    m_temporaryPath = folderPath + QLatin1Char('/') + temporaryName;

    // matio makes the file through HDF5, which cannot take back a file whose first
    // write failed (and matio goes on with it): the room its first write reserves is
    // asked for first, and a disk without it refuses the export before HDF5 has begun.
    // HDF5 gives the blocks back as it makes the file, and takes what it writes of
    // them at once.
    if (const int refused = DiskReservation::reserve(m_held, m_writeReserve)) {
        discard();
        closeFolder();
        throw FileWriteError("Could not make a MAT-file in the folder " + folder, refused);
    }
    m_mat = Mat_CreateVer(QFile::encodeName(m_temporaryPath).constData(), kHeaderText, MAT_FT_MAT73);
    if (!m_mat || !isOpen()) {
        const int failed = failureCause();
        discard();
        closeFolder();
        throw FileWriteError("Could not make a MAT-file in the folder " + folder, failed);
    }
}

bool MatOutputFile::isOpen() const
{
    const hdf5release::FileTableLock lock;
    return hdf5release::openFileNamed(QFile::encodeName(m_temporaryPath).toStdString()) >= 0;
}

MatOutputFile::~MatOutputFile()
{
    if (!m_committed)
        discard();
    closeFolder();
}

void MatOutputFile::closeFolder()
{
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
    if (m_held >= 0)
        ::close(m_held);
    m_held = -1;
}

void MatOutputFile::discard()
{
    if (m_mat) {
        // The file goes: what matio's close still writes goes to memory, so that the
        // close cannot fail and leave HDF5 holding a half-closed file, and what matio
        // left open after a failed write is closed, so that the file does not stay open
        // behind it.
        const hdf5release::FileTableLock lock;
        const hid_t file = hdf5release::openFileNamed(QFile::encodeName(m_temporaryPath).toStdString());
        hdf5release::sendWritesToMemory(file);
        hdf5release::closeOpenObjects(file);
        Mat_Close(m_mat);
    }
    m_mat = nullptr;
    ::unlinkat(m_folder, QFile::encodeName(m_temporaryName).constData(), 0);
    m_record.reset();
}

void MatOutputFile::write(matvar_t *variable, bool compressed, const std::string &failure)
{
    // matio leaves HDF5 objects open behind a write that fails: the room is reserved
    // first, and a disk without it refuses the write before matio has begun.
    const std::string name = QFile::encodeName(m_temporaryPath).toStdString();
    unsigned long long before = 0;
    {
        const hdf5release::FileTableLock lock;
        const hid_t file = hdf5release::openFileNamed(name);
        if (file >= 0) {
            before = hdf5release::endOfAllocation(file);
            if (const int refused = m_reservation.ensure(file, m_writeReserve))
                throw FileWriteError(failure, refused);
        }
    }
    if (Mat_VarWrite(m_mat, variable, compressed ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE) != MATIO_E_NO_ERROR)
        throw FileWriteError(failure, failureCause());
    const hdf5release::FileTableLock lock;
    const hid_t file = hdf5release::openFileNamed(name);
    const unsigned long long after = file >= 0 ? hdf5release::endOfAllocation(file) : before;
    if (after > before)
        m_writeReserve = std::max(m_writeReserve, 2 * (after - before));
}

int MatOutputFile::failureCause() const
{
    const hdf5release::FileTableLock lock;
    return hdf5release::causeOfFailure(
        m_mat ? hdf5release::openFileNamed(QFile::encodeName(m_temporaryPath).toStdString()) : H5I_INVALID_HID);
}

void MatOutputFile::closeMatio()
{
    if (!m_mat)
        return;
    int closed = MATIO_E_NO_ERROR;
    int error = 0;
    {
        const hdf5release::FileTableLock lock;
        // When matio's last flush cannot have its space, the file stays open for discard().
        const hid_t file = hdf5release::openFileNamed(QFile::encodeName(m_temporaryPath).toStdString());
        if (const int refused = file >= 0 ? hdf5release::reserveSpace(file) : 0)
            throw FileWriteError("Could not write the MAT-file", refused);
        closed = Mat_Close(m_mat);
        error = closed != MATIO_E_NO_ERROR ? hdf5release::causeOfFailure(H5I_INVALID_HID) : 0;
    }
    m_mat = nullptr;
    if (closed != MATIO_E_NO_ERROR)
        throw FileWriteError("Could not write the MAT-file", error);
    m_reservation.release(m_held);
    if (const int cause = pathFailure())
        throw FileWriteError("Could not write the MAT-file", cause);
}

int MatOutputFile::pathFailure() const
{
    struct stat held = {};
    struct stat named = {};
    if (::fstatat(m_folder, QFile::encodeName(m_temporaryName).constData(), &held, 0) != 0
        || ::stat(QFile::encodeName(m_temporaryPath).constData(), &named) != 0)
        return errno;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 0 : ENOENT;
}

void MatOutputFile::commit()
{
    closeMatio();
    const QFileInfo target(m_claim.path());
    for (int number = 1; number <= numberedname::lastNumber; ++number) {
        const QString path = target.dir().filePath(numberedname::of(target.fileName(), number));
        const int error = placeWithoutReplacing(m_folder, m_temporaryName, path);
        if (error == EEXIST)
            continue;
        if (error != 0)
            throw FileWriteError("Could not write the MAT-file", error);
        m_writtenPath = path;
        m_committed = true;
        m_record.reset();
        return;
    }
    throw FileWriteError("Could not name the MAT-file in the folder " + target.absolutePath().toStdString() + ": \""
                             + target.fileName().toStdString() + "\" and the numbered names up to \""
                             + numberedname::of(target.fileName(), numberedname::lastNumber).toStdString()
                             + "\" are taken",
                         0);
}
