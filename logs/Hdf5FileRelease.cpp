/*
 * Reaches below HDF5's API to the file descriptor of its sec2 driver, for a file that is about to
 * be closed. The descriptor lets the code reserve disk blocks up to the file's end of allocation
 * or point its writes at an in-memory file. Other helpers recover the errno of a failed write,
 * close objects left open in a file and find an open file by its name under a process-wide mutex.
 * descriptorOf gates the descriptor-level calls: each one does nothing when it gives -1.
 */
#include "Hdf5FileRelease.h"

#include "Hdf5Handle.h"

#include <cerrno>
#include <charconv>
#include <mutex>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace hdf5release {

namespace {

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
std::mutex &fileTable()
{
    static std::mutex lock;
    return lock;
}

// HDF5 writes the errno of a failed system call into the error's description.
herr_t findErrno(unsigned, const H5E_error2_t *error, void *found)
{
    constexpr std::string_view label = "errno = ";
    const std::string_view description = error->desc ? error->desc : "";
    // Parses the decimal number after the label; a description like "... errno = 28, ..." stores
    // 28, because from_chars stops at the comma. A missing label, bad digits or a value of 0 or
    // below leave found untouched and let the walk go on.
    const auto at = description.find(label);
    if (at == std::string_view::npos)
        return 0;
    int value = 0;
    const char *digits = description.data() + at + label.size();
    const auto [end, failure] = std::from_chars(digits, description.data() + description.size(), value);
    if (failure != std::errc() || value <= 0)
        return 0;
    *static_cast<int *>(found) = value;
    return 1; // the innermost is enough
}

} // namespace

int descriptorOf(hid_t file)
{
    const Hdf5Handle access(H5Fget_access_plist(file), H5Pclose);
    if (!access.valid() || H5Pget_driver(access) != H5FD_SEC2)
        return -1;
    void *handle = nullptr;
    if (H5Fget_vfd_handle(file, access, &handle) < 0 || !handle)
        return -1;
    // For sec2 the handle points at the driver's int descriptor, so it is read through that
    // pointer.
    return *static_cast<int *>(handle);
}

unsigned long long endOfAllocation(hid_t file)
{
    haddr_t end = 0;
    return H5Fget_eoa(file, &end) < 0 ? 0 : end;
}

int causeOfFailure(hid_t file)
{
    int recorded = 0;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, findErrno, &recorded);
    if (recorded != 0)
        return recorded;
    // Only with a valid id: the file's allocation is tried again to learn whether the disk refuses
    // it.
    return file >= 0 ? reserveSpace(file) : 0;
}

int reserveSpace(hid_t file)
{
    const int fd = descriptorOf(file);
    haddr_t end = 0;
    if (fd < 0 || H5Fget_eoa(file, &end) < 0 || end == 0)
        return 0;
    // The size stays HDF5's to set: it truncates the file to its end of allocation.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(end)) == 0)
        return 0;
    const int error = errno;
    // These two mean the file system cannot reserve blocks at all, not that space is short.
    return error == EOPNOTSUPP || error == ENOSYS ? 0 : error;
}

void sendWritesToMemory(hid_t file)
{
    const int fd = descriptorOf(file);
    if (fd < 0)
        return;
    const int memory = ::memfd_create("discarded MAT-file", MFD_CLOEXEC);
    if (memory < 0)
        return;
    ::dup2(memory, fd); // HDF5 closes fd, and with it the memory
    ::close(memory);
}

void closeOpenObjects(hid_t file)
{
    if (file < 0)
        return;
    constexpr unsigned objects = H5F_OBJ_DATASET | H5F_OBJ_GROUP | H5F_OBJ_DATATYPE | H5F_OBJ_ATTR | H5F_OBJ_LOCAL;
    const ssize_t count = H5Fget_obj_count(file, objects);
    if (count <= 0)
        return;
    // Pre-filled with invalid ids; only the listed count is walked, which may be fewer than
    // counted.
    std::vector<hid_t> open(std::size_t(count), H5I_INVALID_HID);
    const ssize_t listed = H5Fget_obj_ids(file, objects, open.size(), open.data());
    for (ssize_t i = 0; i < listed; ++i) {
        const hid_t object = open[std::size_t(i)];
        switch (H5Iget_type(object)) {
        case H5I_DATASET:
            H5Dclose(object);
            break;
        case H5I_GROUP:
            H5Gclose(object);
            break;
        case H5I_DATATYPE:
            H5Tclose(object);
            break;
        case H5I_ATTR:
            H5Aclose(object);
            break;
        default:
            break;
        }
    }
}

FileTableLock::FileTableLock()
{
    fileTable().lock();
}

FileTableLock::~FileTableLock()
{
    fileTable().unlock();
}

hid_t openFileNamed(const std::string &name)
{
    const ssize_t count = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE);
    if (count <= 0)
        return H5I_INVALID_HID;
    std::vector<hid_t> files(std::size_t(count), H5I_INVALID_HID);
    const ssize_t listed = H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_FILE, files.size(), files.data());
    for (ssize_t i = 0; i < listed; ++i) {
        // A call with a null buffer gives the name's length, so names of another length are
        // skipped without copying.
        const ssize_t length = H5Fget_name(files[std::size_t(i)], nullptr, 0);
        if (length != ssize_t(name.size()))
            continue;
        std::string opened(std::size_t(length) + 1, '\0');
        // The extra byte holds the terminator written by the second call; the compare covers only
        // the name's characters.
        if (H5Fget_name(files[std::size_t(i)], opened.data(), opened.size()) == length
            && opened.compare(0, std::size_t(length), name) == 0)
            return files[std::size_t(i)];
    }
    return H5I_INVALID_HID;
}

} // namespace hdf5release
