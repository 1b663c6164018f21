#pragma once

#include "DiskReservation.h"

#include <hdf5.h>
#include <matio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class TaskPool;

// Stores the large numeric fields of the structs in a MAT-file (version 7.3) that
// matio has written and closed, in place of the empty fields matio wrote for them.
// Each dataset is laid out as matio lays out a compressed numeric array: its type,
// its dimensions reversed, matio's chunk shape, deflate at matio's level and the
// "MATLAB_class" attribute. The chunks are compressed on the pool's threads and
// handed to HDF5 whole, instead of HDF5 compressing them one after the other.
class MatArrayWriter
{
public:
    struct Array
    {
        std::string variable; // the struct at the top of the file
        std::string field;
        matio_classes matClass;
        std::vector<std::size_t> dimensions; // MATLAB's, as for Mat_VarCreate
        std::span<const std::uint8_t> bytes; // column-major
    };

    // Opens the file; throws FileWriteError when it cannot.
    MatArrayWriter(const std::string &path, TaskPool &pool);
    ~MatArrayWriter();
    MatArrayWriter(const MatArrayWriter &) = delete;
    MatArrayWriter &operator=(const MatArrayWriter &) = delete;

    // Writes the arrays in order and calls written with the index of each once it is
    // in the file, and chunkWritten after each chunk (an exception it throws ends the
    // writing there). Arrays of the same bytes and dimensions are compressed once.
    // Every array's bytes must stay until it is written. Throws FileWriteError naming
    // the variable, and the system's reason, when HDF5 refuses an array.
    void write(const std::vector<Array> &arrays, const std::function<void(std::size_t)> &written,
               const std::function<void()> &chunkWritten = {});

    // Closes the file; throws FileWriteError with the system's reason on failure. A
    // file that is not closed, after any failure, is closed by the destructor as one
    // that is thrown away, so that HDF5 keeps nothing of it.
    void close();

private:
    // Before HDF5 is handed what it may have to write.
    void reserve(unsigned long long bytes, const Array &array);

    std::string m_path;
    hid_t m_file = H5I_INVALID_HID;
    TaskPool &m_pool;
    DiskReservation m_reservation;
};
