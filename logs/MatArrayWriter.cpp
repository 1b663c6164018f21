#include "MatArrayWriter.h"

#include "FastDeflate.h"
#include "TaskPool.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <stdexcept>
#include <utility>

namespace {

// matio compresses its arrays at this level.
constexpr unsigned kMatioDeflateLevel = 9;
// Batches of chunks compressed ahead of the one HDF5 stores, per thread of the pool.
constexpr std::size_t kBatchesAheadPerThread = 3;
constexpr std::size_t kBatchBytes = std::size_t(256) << 10;

// Closes an HDF5 object when it goes.
class Handle
{
public:
    Handle(hid_t id, herr_t (*close)(hid_t))
        : m_id(id)
        , m_close(close)
    {
    }
    ~Handle()
    {
        if (m_id >= 0)
            m_close(m_id);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool valid() const { return m_id >= 0; }
    // Hands the object over to the caller, who closes it.
    hid_t release() { return std::exchange(m_id, H5I_INVALID_HID); }
    operator hid_t() const { return m_id; }

private:
    hid_t m_id;
    herr_t (*m_close)(hid_t);
};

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
    default:
        throw std::invalid_argument("not a numeric class");
    }
}

// An array as HDF5 stores it: the dimensions reversed (its row-major order is
// MATLAB's column-major order) and cut into chunks.
struct ChunkedLayout
{
    std::span<const std::uint8_t> bytes;
    std::size_t elementSize = 0;
    std::vector<std::uint64_t> dimensions;
    std::vector<std::uint64_t> chunk;
    std::vector<std::uint64_t> chunksAlong; // per dimension
    std::size_t chunkCount = 1;

    explicit ChunkedLayout(const MatArrayWriter::Array &array)
        : bytes(array.bytes)
        , dimensions(array.dimensions.rbegin(), array.dimensions.rend())
        , chunk(MatArrayWriter::chunkShape(dimensions))
    {
        std::uint64_t elements = 1;
        for (std::size_t d = 0; d < dimensions.size(); ++d) {
            chunksAlong.push_back((dimensions[d] + chunk[d] - 1) / chunk[d]);
            chunkCount *= std::size_t(chunksAlong.back());
            elements *= dimensions[d];
        }
        if (elements == 0 || bytes.size() % elements != 0)
            throw std::invalid_argument("the bytes do not fill the dimensions");
        elementSize = std::size_t(bytes.size() / elements);
    }

    std::size_t chunkBytes() const
    {
        std::size_t elements = 1;
        for (const std::uint64_t side : chunk)
            elements *= std::size_t(side);
        return elements * elementSize;
    }

    // The element coordinates of the chunk's first element; chunks run row-major.
    std::vector<hsize_t> origin(std::size_t index) const
    {
        std::vector<hsize_t> at(dimensions.size());
        for (std::size_t d = dimensions.size(); d-- > 0;) {
            at[d] = hsize_t(index % chunksAlong[d] * chunk[d]);
            index /= std::size_t(chunksAlong[d]);
        }
        return at;
    }

    // The chunk's elements in its own row-major order; the part outside the array is
    // zero, as HDF5 fills it. The buffer is reused from chunk to chunk.
    std::span<const std::uint8_t> gather(std::size_t index, std::vector<std::uint8_t> &out) const
    {
        const std::vector<hsize_t> at = origin(index);
        const std::size_t rank = dimensions.size();
        std::size_t chunkElements = 1;
        for (const std::uint64_t side : chunk)
            chunkElements *= std::size_t(side);
        out.resize(chunkElements * elementSize);
        bool partial = false;
        for (std::size_t d = 0; d < rank; ++d)
            partial = partial || at[d] + chunk[d] > dimensions[d];
        if (partial)
            std::fill(out.begin(), out.end(), std::uint8_t(0));
        const std::size_t run = std::size_t(std::min<std::uint64_t>(chunk[rank - 1],
                                                                    dimensions[rank - 1] - at[rank - 1]));
        // One run along the last dimension for every position in the others.
        std::vector<std::uint64_t> inner(rank, 0);
        for (std::size_t row = 0; row < chunkElements / chunk[rank - 1]; ++row) {
            bool inside = true;
            std::uint64_t source = 0;
            std::uint64_t target = 0;
            for (std::size_t d = 0; d + 1 < rank; ++d) {
                inside = inside && at[d] + inner[d] < dimensions[d];
                source = source * dimensions[d] + at[d] + inner[d];
                target = target * chunk[d] + inner[d];
            }
            source = source * dimensions[rank - 1] + at[rank - 1];
            target *= chunk[rank - 1];
            if (inside)
                std::memcpy(out.data() + target * elementSize, bytes.data() + source * elementSize, run * elementSize);
            for (std::size_t d = rank - 1; d-- > 0;) {
                if (++inner[d] < chunk[d])
                    break;
                inner[d] = 0;
            }
        }
        return out;
    }
};

[[noreturn]] void refused(const MatArrayWriter::Array &array)
{
    throw std::runtime_error("Could not write \"" + array.field + "\" of \"" + array.variable + "\" into the MAT-file");
}

// A new dataset in place of matio's empty field, as matio makes a compressed numeric
// array.
hid_t createDataset(hid_t file, const MatArrayWriter::Array &array, const ChunkedLayout &layout)
{
    const ClassOnFile onFile = classOnFile(array.matClass);
    const Handle group(H5Gopen2(file, array.variable.c_str(), H5P_DEFAULT), H5Gclose);
    if (!group.valid())
        refused(array);
    if (H5Lexists(group, array.field.c_str(), H5P_DEFAULT) > 0
        && H5Ldelete(group, array.field.c_str(), H5P_DEFAULT) < 0)
        refused(array);
    const std::vector<hsize_t> dimensions(layout.dimensions.begin(), layout.dimensions.end());
    const std::vector<hsize_t> chunk(layout.chunk.begin(), layout.chunk.end());
    const Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    const Handle space(H5Screate_simple(int(dimensions.size()), dimensions.data(), nullptr), H5Sclose);
    const Handle type(H5Tcopy(onFile.type), H5Tclose);
    if (!properties.valid() || !space.valid() || !type.valid()
        || H5Pset_chunk(properties, int(chunk.size()), chunk.data()) < 0
        || H5Pset_deflate(properties, kMatioDeflateLevel) < 0)
        refused(array);
    Handle dataset(H5Dcreate2(group, array.field.c_str(), type, space, H5P_DEFAULT, properties, H5P_DEFAULT), H5Dclose);
    const Handle text(H5Tcopy(H5T_C_S1), H5Tclose);
    const Handle scalar(H5Screate(H5S_SCALAR), H5Sclose);
    if (!dataset.valid() || !text.valid() || !scalar.valid() || H5Tset_size(text, std::strlen(onFile.name)) < 0)
        refused(array);
    const Handle attribute(H5Acreate2(dataset, "MATLAB_class", text, scalar, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    if (!attribute.valid() || H5Awrite(attribute, text, onFile.name) < 0)
        refused(array);
    return dataset.release();
}

void writeChunk(hid_t dataset, const MatArrayWriter::Array &array, const ChunkedLayout &layout, std::size_t index,
                const std::vector<std::uint8_t> &compressed)
{
    const std::vector<hsize_t> origin = layout.origin(index);
    if (H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, origin.data(), compressed.size(), compressed.data()) < 0)
        refused(array);
}

} // namespace

std::vector<std::uint64_t> MatArrayWriter::chunkShape(const std::vector<std::uint64_t> &dimensions)
{
    std::vector<std::uint64_t> chunk;
    std::uint64_t elements = 1;
    for (const std::uint64_t dimension : dimensions) {
        std::uint64_t side = 1;
        for (std::uint64_t candidate = 4096 / elements; candidate > 1; candidate >>= 1) {
            if (dimension >= candidate) {
                side = candidate;
                break;
            }
        }
        chunk.push_back(side);
        elements *= side;
    }
    return chunk;
}

MatArrayWriter::MatArrayWriter(const std::string &path, TaskPool &pool)
    : m_pool(pool)
{
    // The bounds matio writes with, so that new objects are of the versions it uses.
    const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (access.valid() && H5Pset_libver_bounds(access, H5F_LIBVER_EARLIEST, H5F_LIBVER_V18) >= 0)
        m_file = H5Fopen(path.c_str(), H5F_ACC_RDWR, access);
    if (m_file < 0)
        throw std::runtime_error("Could not write file");
}

MatArrayWriter::~MatArrayWriter()
{
    if (m_file >= 0)
        H5Fclose(m_file);
}

void MatArrayWriter::close()
{
    const herr_t closed = H5Fclose(m_file);
    m_file = H5I_INVALID_HID;
    if (closed < 0)
        throw std::runtime_error("Could not write file");
}

void MatArrayWriter::write(const std::vector<Array> &arrays, const std::function<void(std::size_t)> &written)
{
    std::vector<ChunkedLayout> layouts;
    layouts.reserve(arrays.size());
    for (const Array &array : arrays)
        layouts.emplace_back(array);
    // Each array's chunks come from the first array of the same contents; the
    // compressed chunks of one that is used again are kept for then.
    std::vector<std::size_t> source(arrays.size());
    std::vector<bool> usedAgain(arrays.size(), false);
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
    struct Job
    {
        std::size_t array;
        std::size_t chunk;
    };
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < arrays.size(); ++i)
        if (source[i] == i)
            for (std::size_t chunk = 0; chunk < layouts[i].chunkCount; ++chunk)
                jobs.push_back({i, chunk});

    // The chunks go to the pool in batches of about kBatchBytes: a task per chunk
    // would cost the writer a thread wake-up for every one.
    std::vector<std::size_t> batchEnds;
    std::size_t batchBytes = 0;
    for (std::size_t job = 0; job < jobs.size(); ++job) {
        batchBytes += layouts[jobs[job].array].chunkBytes();
        if (batchBytes >= kBatchBytes || job + 1 == jobs.size()) {
            batchEnds.push_back(job + 1);
            batchBytes = 0;
        }
    }
    using Batch = std::vector<std::vector<std::uint8_t>>;
    const std::size_t ahead = kBatchesAheadPerThread * m_pool.size();
    std::deque<std::future<Batch>> compressing;
    const WaitForAll waitForCompression(compressing);
    std::size_t nextBatch = 0;
    Batch batch;
    std::size_t taken = 0;
    const auto nextCompressed = [&] {
        if (taken == batch.size()) {
            while (nextBatch < batchEnds.size() && compressing.size() < ahead) {
                const std::size_t first = nextBatch == 0 ? 0 : batchEnds[nextBatch - 1];
                const std::size_t end = batchEnds[nextBatch++];
                compressing.push_back(m_pool.submit([&layouts, &jobs, first, end] {
                    std::vector<std::uint8_t> chunk;
                    Batch compressed;
                    for (std::size_t job = first; job < end; ++job)
                        compressed.push_back(fastdeflate::compress(
                            layouts[jobs[job].array].gather(jobs[job].chunk, chunk), kMatioDeflateLevel));
                    return compressed;
                }));
            }
            batch = compressing.front().get();
            compressing.pop_front();
            taken = 0;
        }
        return std::move(batch[taken++]);
    };

    std::vector<std::vector<std::vector<std::uint8_t>>> kept(arrays.size());
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        Handle dataset(createDataset(m_file, arrays[i], layouts[i]), H5Dclose);
        for (std::size_t chunk = 0; chunk < layouts[i].chunkCount; ++chunk) {
            if (source[i] != i) {
                writeChunk(dataset, arrays[i], layouts[i], chunk, kept[source[i]][chunk]);
                continue;
            }
            std::vector<std::uint8_t> compressed = nextCompressed();
            writeChunk(dataset, arrays[i], layouts[i], chunk, compressed);
            if (usedAgain[i])
                kept[i].push_back(std::move(compressed));
        }
        if (H5Dclose(dataset.release()) < 0)
            refused(arrays[i]);
        written(i);
    }
}
