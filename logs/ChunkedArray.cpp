/*
 * Turns MATLAB's dimensions into HDF5's reversed order, derives the chunk shape and the chunks
 * along each dimension, and infers the element size from the byte count. origin maps a chunk
 * number to its first element's coordinates, and gather uses it either to return the chunk in
 * place or to copy it row by row into the caller's buffer.
 */
#include "ChunkedArray.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

ChunkedArray::ChunkedArray(std::span<const std::uint8_t> bytes, const std::vector<std::size_t> &dimensions)
    : m_bytes(bytes)
    , m_dimensions(dimensions.rbegin(), dimensions.rend())
    , m_chunk(chunkShape(m_dimensions))
{
    std::uint64_t elements = 1;
    for (std::size_t d = 0; d < m_dimensions.size(); ++d) {
        // Rounds up: a dimension of 100 with a side of 64 needs 2 chunks.
        m_chunksAlong.push_back((m_dimensions[d] + m_chunk[d] - 1) / m_chunk[d]);
        m_chunkCount *= std::size_t(m_chunksAlong.back());
        m_chunkElements *= std::size_t(m_chunk[d]);
        elements *= m_dimensions[d];
    }
    // Throws on a rank of zero, a zero dimension, or bytes that are no whole multiple of the
    // elements: 24 bytes over 2 by 3 give an element size of 4.
    if (m_dimensions.empty() || elements == 0 || bytes.size() % elements != 0)
        throw std::invalid_argument("the bytes do not fill the dimensions");
    m_elementSize = std::size_t(bytes.size() / elements);
}

std::vector<std::uint64_t> ChunkedArray::chunkShape(const std::vector<std::uint64_t> &dimensions)
{
    std::vector<std::uint64_t> chunk;
    std::uint64_t elements = 1;
    for (const std::uint64_t dimension : dimensions) {
        std::uint64_t side = 1;
        // The side is the largest power of two, from the room left down to 2, that the dimension
        // reaches; otherwise it is 1. Dimensions {1000, 3} give 512, then room 8 gives 2: chunk
        // {512, 2}.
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

std::vector<hsize_t> ChunkedArray::origin(std::size_t chunk) const
{
    std::vector<hsize_t> at(m_dimensions.size());
    for (std::size_t d = m_dimensions.size(); d-- > 0;) {
        // The last dimension varies fastest: with chunks along {2, 3}, chunk 4 lies at chunk
        // position (1, 1).
        at[d] = hsize_t(chunk % m_chunksAlong[d] * m_chunk[d]);
        chunk /= std::size_t(m_chunksAlong[d]);
    }
    return at;
}

std::span<const std::uint8_t> ChunkedArray::gather(std::size_t chunk, std::vector<std::uint8_t> &buffer) const
{
    const std::vector<hsize_t> at = origin(chunk);
    const std::size_t rank = m_dimensions.size();
    const std::size_t size = m_elementSize;
    bool partial = false;
    bool oneRun = true;
    for (std::size_t d = 0; d < rank; ++d) {
        // A chunk is partial when it runs past the array's end in any dimension.
        partial = partial || at[d] + m_chunk[d] > m_dimensions[d];
        // With every side but the last equal to 1, the chunk's elements lie contiguously in the
        // array.
        oneRun = oneRun && (d + 1 == rank || m_chunk[d] == 1);
    }
    // A whole chunk that is one run of the array is taken where it lies.
    if (oneRun && !partial) {
        std::uint64_t first = 0;
        for (std::size_t d = 0; d < rank; ++d)
            first = first * m_dimensions[d] + at[d];
        return m_bytes.subspan(std::size_t(first) * size, m_chunkElements * size);
    }
    buffer.resize(m_chunkElements * size);
    // Only partial chunks need the zeros; a whole chunk overwrites every byte.
    if (partial)
        std::fill(buffer.begin(), buffer.end(), std::uint8_t(0));
    // Elements copied per row, clipped where the last dimension ends.
    const auto run = std::size_t(std::min<std::uint64_t>(m_chunk[rank - 1], m_dimensions[rank - 1] - at[rank - 1]));
    // One run along the last dimension for every position in the others.
    std::vector<std::uint64_t> inner(rank, 0);
    // inner counts over the leading dimensions like an odometer, the last of them fastest.
    for (std::size_t row = 0; row < m_chunkElements / m_chunk[rank - 1]; ++row) {
        bool inside = true;
        std::uint64_t source = 0;
        std::uint64_t target = 0;
        for (std::size_t d = 0; d + 1 < rank; ++d) {
            inside = inside && at[d] + inner[d] < m_dimensions[d];
            source = source * m_dimensions[d] + at[d] + inner[d];
            target = target * m_chunk[d] + inner[d];
        }
        source = source * m_dimensions[rank - 1] + at[rank - 1];
        target *= m_chunk[rank - 1];
        // Rows whose leading coordinates fall outside the array stay zero.
        if (inside)
            std::memcpy(buffer.data() + target * size, m_bytes.data() + source * size, run * size);
        for (std::size_t d = rank - 1; d-- > 0;) {
            if (++inner[d] < m_chunk[d])
                break;
            inner[d] = 0;
        }
    }
    return buffer;
}
