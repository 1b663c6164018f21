#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// HDF5 compresses MAT-file (version 7.3) data with its deflate filter, through zlib.
// This makes libdeflate the implementation of that filter for the whole process: the
// data is the same zlib stream at the same level, which every HDF5 reader (h5py,
// MATLAB) takes as before, written several times faster. Reading goes through it too.
namespace fastdeflate {

// Registers the filter once; later calls do nothing. False when HDF5 refused it (the
// library's own deflate filter then stays in place).
bool registerForHdf5();

// A zlib stream in a buffer that may be larger than the stream.
struct Compressed
{
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t size = 0;

    std::span<const std::uint8_t> bytes() const { return {buffer.get(), size}; }
};

// The zlib stream of bytes at level 0 to 9, as the filter makes it of a chunk. Safe
// to call on several threads at once.
Compressed compress(std::span<const std::uint8_t> bytes, unsigned level);

} // namespace fastdeflate
