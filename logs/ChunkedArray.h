#pragma once

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A numeric array of a MAT-file (version 7.3) as HDF5 stores it: its dimensions
// reversed (HDF5's row-major order is then MATLAB's column-major order) and cut into
// the chunks matio cuts it into.
class ChunkedArray
{
public:
    // bytes: the elements in MATLAB's order, all of one size; dimensions: MATLAB's.
    // Throws std::invalid_argument when the bytes do not fill the dimensions.
    ChunkedArray(std::span<const std::uint8_t> bytes, const std::vector<std::size_t> &dimensions);

    // The chunk shape matio gives a compressed array of these HDF5 dimensions: at
    // most 4096 elements, each side a power of two, filled from the first dimension.
    static std::vector<std::uint64_t> chunkShape(const std::vector<std::uint64_t> &dimensions);

    const std::vector<std::uint64_t> &dimensions() const { return m_dimensions; }
    const std::vector<std::uint64_t> &chunk() const { return m_chunk; }
    std::size_t chunkCount() const { return m_chunkCount; }
    std::size_t chunkBytes() const { return m_chunkElements * m_elementSize; }

    // The element coordinates of the first element of a chunk; chunks count row-major.
    std::vector<hsize_t> origin(std::size_t chunk) const;
    // The chunk's elements in its own row-major order: in the array where they lie
    // there in one run, else in the buffer, which is reused from chunk to chunk. The
    // part outside the array is zero, as HDF5 fills it.
    std::span<const std::uint8_t> gather(std::size_t chunk, std::vector<std::uint8_t> &buffer) const;

private:
    std::span<const std::uint8_t> m_bytes;
    std::vector<std::uint64_t> m_dimensions;
    std::vector<std::uint64_t> m_chunk;
    std::vector<std::uint64_t> m_chunksAlong; // per dimension
    std::size_t m_chunkCount = 1;
    std::size_t m_chunkElements = 1;
    std::size_t m_elementSize = 0;
};
