#include "DiskReservation.h"

#include "Hdf5FileRelease.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reserved at once past what a write needs, so that the disk is asked every few
// megabytes rather than at every write.
constexpr unsigned long long kReserveAhead = 4ULL << 20;

} // namespace

int DiskReservation::ensure(hid_t file, unsigned long long bytes)
{
    const int fd = hdf5release::descriptorOf(file);
    const unsigned long long end = hdf5release::endOfAllocation(file);
    if (fd < 0 || end == 0)
        return 0;
    const unsigned long long needed = end + bytes;
    if (needed <= m_reservedEnd)
        return 0;
    // From the first block: HDF5 allocates space that it writes only when its cache
    // is flushed. The size stays HDF5's to set (it truncates the file to its end).
    int refused = 0;
    for (const unsigned long long target : {needed + kReserveAhead, needed}) {
        refused = reserve(fd, target);
        if (refused == 0) {
            m_reservedEnd = target;
            return 0;
        }
        if (refused != ENOSPC && refused != EDQUOT)
            break;
    }
    return refused;
}

int DiskReservation::reserve(int fd, unsigned long long bytes)
{
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes)) == 0)
        return 0;
    const int error = errno;
    return error == EOPNOTSUPP || error == ENOSYS ? 0 : error;
}

void DiskReservation::release(int fd)
{
    struct stat file = {};
    if (fd < 0 || ::fstat(fd, &file) != 0 || m_reservedEnd <= static_cast<unsigned long long>(file.st_size))
        return;
    // Truncating the file to its own size gives back the blocks reserved past its end; a
    // hole punched there frees nothing on ext4, which keeps such blocks until the file's
    // size is set again.
    ::ftruncate(fd, file.st_size);
    m_reservedEnd = 0;
}
