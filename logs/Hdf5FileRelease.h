#pragma once

#include <hdf5.h>

#include <string>

// HDF5 1.10 cannot take back a file whose closing failed: a failed flush leaves the
// file's metadata cache unable to flush again, and a failed H5Fclose frees the file but
// keeps its id registered, so that the library's exit handler closes it a second time
// and the process dies at exit. A file is therefore closed only once its last flush
// cannot fail for want of space (reserveSpace), or after its writes were sent to
// memory because it is thrown away (sendWritesToMemory). Both work on files of HDF5's
// default driver (sec2), which matio and MatArrayWriter use; other files are let be.
namespace hdf5release {

// Reserves on the disk the blocks of the file up to its end of allocation, where the
// flush of its cached metadata writes; returns 0, or the errno of the refusal
// (ENOSPC on a full disk). A file system that reserves nothing is let be (0).
int reserveSpace(hid_t file);

// The descriptor HDF5's sec2 driver writes the file through; -1 for another driver.
int descriptorOf(hid_t file);

// The file's end of allocation in bytes; 0 when HDF5 does not tell.
unsigned long long endOfAllocation(hid_t file);

// Why a write of the file failed, as an errno: the one HDF5 recorded for the failed
// system call while its error stack still holds it, else the refusal of reserveSpace
// (ENOSPC on a full disk); 0 when neither tells. errno itself is no witness: HDF5 makes
// other calls before it returns.
int causeOfFailure(hid_t file);

// Points the file's descriptor at an anonymous file in memory: what HDF5 still writes
// while closing goes there and cannot fail, and the file on the disk stays as it
// was. For a file that is to be deleted.
void sendWritesToMemory(hid_t file);

// Closes every object of the file that is still open (a dataset, group, named type
// or attribute that matio left open when a write failed), so that closing the file
// then closes it for good instead of leaving it open behind them. For a file that is
// to be deleted, after sendWritesToMemory.
void closeOpenObjects(hid_t file);

// Held around every close of an HDF5 file that the conversions open, and around every
// use of openFileNamed's result: a file found by its name could otherwise be closed by
// another thread's conversion before it is used, and HDF5 would be handed an id that
// names no file any more (it prints a diagnostic for each).
class FileTableLock
{
public:
    FileTableLock();
    ~FileTableLock();
    FileTableLock(const FileTableLock &) = delete;
    FileTableLock &operator=(const FileTableLock &) = delete;
};

// The open HDF5 file of this name, as it was opened (matio's own, which it does not
// hand out); H5I_INVALID_HID when there is none. Only under a FileTableLock.
hid_t openFileNamed(const std::string &name);

} // namespace hdf5release
