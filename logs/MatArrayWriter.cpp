/*
 * Stores numeric arrays in a MAT-file that matio has already written, replacing matio's empty
 * fields with chunked, deflated HDF5 datasets. The constructor opens the file read-write under
 * matio's version bounds. write lays out every array in chunks and finds arrays that share their
 * bytes. It queues compression of each distinct array's chunks on the pool, then, array by array,
 * reserves disk room, creates the dataset and hands it the compressed chunks. close reserves room
 * for the last flush, closes the file and releases the reservation; a file still open at
 * destruction is closed with its writes sent to memory.
 */
#include "MatArrayWriter.h"

#include "ChunkCompression.h"
#include "ChunkedArray.h"
#include "FileWriteError.h"
#include "Hdf5FileRelease.h"
#include "Hdf5Handle.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// matio compresses its arrays at this level.
constexpr unsigned kMatioDeflateLevel = 9;

// Room for what HDF5 adds to a dataset or a chunk of its own: the object header, the
// attribute, the chunk index's nodes.
constexpr unsigned long long kMetadataReserve = 1ULL << 20;

// The class name written into the "MATLAB_class" attribute, and the native HDF5 type the array's
// bytes are stored as.
struct ClassOnFile
{
    const char *name;
    hid_t type;
};

// As matio names and stores the classes of numeric arrays.
ClassOnFile classOnFile(matio_classes matClass)
{
    switch (matClass) {
    case MAT_C_DOUBLE:
        return {"double", H5T_NATIVE_DOUBLE};
    case MAT_C_SINGLE:
        return {"single", H5T_NATIVE_FLOAT};
    case MAT_C_INT8:
        return {"int8", H5T_NATIVE_SCHAR};
    case MAT_C_UINT8:
        return {"uint8", H5T_NATIVE_UCHAR};
    case MAT_C_INT16:
        return {"int16", H5T_NATIVE_SHORT};
    case MAT_C_UINT16:
        return {"uint16", H5T_NATIVE_USHORT};
    case MAT_C_INT32:
        return {"int32", H5T_NATIVE_INT};
    case MAT_C_UINT32:
        return {"uint32", H5T_NATIVE_UINT};
    // Any other class throws invalid_argument, which write does not turn into a FileWriteError.
    default:
        throw std::invalid_argument("not a numeric class");
    }
}

// The message names the field and the variable; the cause is the one HDF5 reports for this file.
[[noreturn]] void refused(hid_t file, const MatArrayWriter::Array &array)
{
    throw FileWriteError("Could not write \"" + array.field + "\" of \"" + array.variable + "\" into the MAT-file",
                         hdf5release::causeOfFailure(file));
}

// A new dataset in place of matio's empty field, as matio makes a compressed numeric
// array.
hid_t createDataset(hid_t file, const MatArrayWriter::Array &array, const ChunkedArray &layout)
{
    const ClassOnFile onFile = classOnFile(array.matClass);
    const Hdf5Handle group(H5Gopen2(file, array.variable.c_str(), H5P_DEFAULT), H5Gclose);
    if (!group.valid())
        refused(file, array);
    // matio's placeholder of the same name is unlinked first, because H5Dcreate2 refuses a name
    // already taken; an error from H5Lexists counts as no link.
    if (H5Lexists(group, array.field.c_str(), H5P_DEFAULT) > 0
        && H5Ldelete(group, array.field.c_str(), H5P_DEFAULT) < 0)
        refused(file, array);
    const std::vector<hsize_t> dimensions(layout.dimensions().begin(), layout.dimensions().end());
    const std::vector<hsize_t> chunk(layout.chunk().begin(), layout.chunk().end());
    const Hdf5Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    const Hdf5Handle space(H5Screate_simple(int(dimensions.size()), dimensions.data(), nullptr), H5Sclose);
    const Hdf5Handle type(H5Tcopy(onFile.type), H5Tclose);
    if (!properties.valid() || !space.valid() || !type.valid()
        || H5Pset_chunk(properties, int(chunk.size()), chunk.data()) < 0
        || H5Pset_deflate(properties, kMatioDeflateLevel) < 0)
        refused(file, array);
    // Held in a handle so that a refusal further down closes it; release() hands it to the caller
    // only once the attribute is written.
    Hdf5Handle dataset(H5Dcreate2(group, array.field.c_str(), type, space, H5P_DEFAULT, properties, H5P_DEFAULT),
                       H5Dclose);
    const Hdf5Handle text(H5Tcopy(H5T_C_S1), H5Tclose);
    const Hdf5Handle scalar(H5Screate(H5S_SCALAR), H5Sclose);
    // A fixed-length string exactly as long as the name, with no terminator: "double" gives a
    // 6-byte type.
    if (!dataset.valid() || !text.valid() || !scalar.valid() || H5Tset_size(text, std::strlen(onFile.name)) < 0)
        refused(file, array);
    const Hdf5Handle attribute(H5Acreate2(dataset, "MATLAB_class", text, scalar, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    if (!attribute.valid() || H5Awrite(attribute, text, onFile.name) < 0)
        refused(file, array);
    return dataset.release();
}

void writeChunk(hid_t file, hid_t dataset, const MatArrayWriter::Array &array, const ChunkedArray &layout,
                std::size_t index, const fastdeflate::Compressed &compressed)
{
    const std::vector<hsize_t> origin = layout.origin(index);
    // Filter mask 0 tells HDF5 that every filter of the dataset, here deflate, was already applied
    // to these bytes; origin is the chunk's offset in element coordinates.
    if (H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, origin.data(), compressed.size, compressed.buffer.get()) < 0)
        refused(file, array);
}

} // namespace

MatArrayWriter::MatArrayWriter(const std::string &path, TaskPool &pool)
    : m_path(path)
    , m_pool(pool)
{
    // The bounds matio writes with, so that new objects are of the versions it uses.
    const Hdf5Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // When the property list cannot be made, m_file stays invalid and the throw below follows.
    if (access.valid() && H5Pset_libver_bounds(access, H5F_LIBVER_EARLIEST, H5F_LIBVER_V18) >= 0)
        m_file = H5Fopen(path.c_str(), H5F_ACC_RDWR, access);
    if (m_file < 0)
        throw FileWriteError("Could not write the MAT-file", hdf5release::causeOfFailure(H5I_INVALID_HID));
}

MatArrayWriter::~MatArrayWriter()
{
    // close() leaves m_file invalid, so a closed file is not touched again.
    if (m_file < 0)
        return;
    // Still open: writing failed and the file is deleted. Closing it must not fail.
    const hdf5release::FileTableLock lock;
    hdf5release::sendWritesToMemory(m_file);
    H5Fclose(m_file);
}

void MatArrayWriter::close()
{
    // When the last flush cannot have its space, the file stays open for the destructor
    // to throw away.
    if (const int refused = hdf5release::reserveSpace(m_file))
        throw FileWriteError("Could not write the MAT-file", refused);
    herr_t closed = 0;
    int error = 0;
    {
        const hdf5release::FileTableLock lock;
        closed = H5Fclose(m_file);
        error = closed < 0 ? hdf5release::causeOfFailure(H5I_INVALID_HID) : 0;
    }
    // Invalidated before any throw, since H5Fclose was already called and the destructor must not
    // close it a second time.
    m_file = H5I_INVALID_HID;
    if (closed < 0)
        throw FileWriteError("Could not write the MAT-file", error);
    // Opened only so the reservation can be released through a descriptor; a failed open hands it
    // -1.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    m_reservation.release(fd);
    if (fd >= 0)
        ::close(fd);
}

void MatArrayWriter::reserve(unsigned long long bytes, const Array &array)
{
    if (const int refused = m_reservation.ensure(m_file, bytes))
        throw FileWriteError("Could not write \"" + array.field + "\" of \"" + array.variable + "\" into the MAT-file",
                             refused);
}

void MatArrayWriter::write(const std::vector<Array> &arrays, const std::function<void(std::size_t)> &written,
                           const std::function<void()> &chunkWritten)
{
    std::vector<ChunkedArray> layouts;
    layouts.reserve(arrays.size());
    for (const Array &array : arrays)
        layouts.emplace_back(array.bytes, array.dimensions);
    // Each array's chunks come from the first array of the same contents; the
    // compressed chunks of one that is used again are kept for then.
    std::vector<std::size_t> source(arrays.size());
    std::vector<bool> usedAgain(arrays.size(), false);
    // An array may only point at an earlier array that is its own source, so every duplicate leads
    // straight to the first. Sameness means the same span start, size, dimensions and class, not
    // equal contents. For arrays A, B and A2 over A's bytes, source is {0, 1, 0} and usedAgain[0]
    // is true.
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        source[i] = i;
        for (std::size_t j = 0; j < i; ++j) {
            if (source[j] == j && arrays[j].bytes.data() == arrays[i].bytes.data()
                && arrays[j].bytes.size() == arrays[i].bytes.size() && arrays[j].dimensions == arrays[i].dimensions
                && arrays[j].matClass == arrays[i].matClass) {
                source[i] = j;
                usedAgain[j] = true;
                break;
            }
        }
    }
    // Jobs are queued array by array and chunk by chunk, skipping duplicates, which is the order
    // the loop below calls next().
    std::vector<ChunkCompression::Job> jobs;
    for (std::size_t i = 0; i < arrays.size(); ++i)
        if (source[i] == i)
            for (std::size_t chunk = 0; chunk < layouts[i].chunkCount(); ++chunk)
                jobs.push_back({&layouts[i], chunk});
    ChunkCompression compression(std::move(jobs), kMatioDeflateLevel, m_pool);

    // Filled only for arrays used again; a duplicate always follows its source, so its chunks are
    // kept before they are read.
    std::vector<std::vector<fastdeflate::Compressed>> kept(arrays.size());
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        // Each dataset reserves room for its metadata first, and each chunk reserves its
        // compressed size plus that room again.
        reserve(kMetadataReserve, arrays[i]);
        Hdf5Handle dataset(createDataset(m_file, arrays[i], layouts[i]), H5Dclose);
        for (std::size_t chunk = 0; chunk < layouts[i].chunkCount(); ++chunk) {
            if (source[i] != i) {
                reserve(kept[source[i]][chunk].size + kMetadataReserve, arrays[i]);
                writeChunk(m_file, dataset, arrays[i], layouts[i], chunk, kept[source[i]][chunk]);
                continue;
            }
            fastdeflate::Compressed compressed = compression.next();
            reserve(compressed.size + kMetadataReserve, arrays[i]);
            writeChunk(m_file, dataset, arrays[i], layouts[i], chunk, compressed);
            if (usedAgain[i])
                kept[i].push_back(std::move(compressed));
            // Called only for chunks compressed here, not for copies written from kept.
            if (chunkWritten)
                chunkWritten();
        }
        // Closed explicitly so that a failing close is reported as a refusal; release() stops the
        // handle from closing it again.
        if (H5Dclose(dataset.release()) < 0)
            refused(m_file, arrays[i]);
        written(i);
    }
}
