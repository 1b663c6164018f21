#pragma once

#include <hdf5.h>

// Keeps room reserved on the disk ahead of what HDF5 allocates in a file, so that none
// of its writes can fail for want of space. HDF5 1.10 does not come back from a write
// that fails: it keeps the cache entries it was writing, matio leaves objects open
// behind its own failed write, and at exit the library cannot be taken down ("HDF5:
// infinite loop closing library"). A disk without room refuses the reservation
// instead, before HDF5 has begun. Files of HDF5's default driver (sec2) only; on
// others, and on file systems that reserve nothing, writing goes on as before.
class DiskReservation
{
public:
    // Makes sure that `bytes` more can be allocated past the file's end of allocation;
    // 0, or the errno of the refusal (ENOSPC on a full disk).
    int ensure(hid_t file, unsigned long long bytes);

    // Gives back the blocks reserved past the end of the file, once HDF5 has closed it,
    // by setting the file's size again to what it is; fd is any writable descriptor of
    // the file.
    void release(int fd);

    // Reserves the file's first `bytes` through fd, a writable descriptor, without
    // changing its size: 0, or the errno of the refusal (ENOSPC on a full disk). A file
    // system that reserves nothing is let be (0). Truncating the file gives the blocks
    // back, as HDF5 does when it makes the file.
    static int reserve(int fd, unsigned long long bytes);

private:
    unsigned long long m_reservedEnd = 0;
};
