#pragma once

#include "DataSection.h"
#include "FileFormatException.h"
#include "LogFileLayout.h"
#include "SignalRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

// The walk of the data region (see RecordIterator) cut into blocks that can be
// walked apart, on several threads and in any order.
//
// Records never cross a page boundary, so the walk enters every page at its first
// byte, except where it starts: at the oldest record, and at the data start after
// the wrap. A block that starts on a page boundary therefore starts where the walk
// would come to it, and the blocks of one stretch of the walk together visit the
// records the iterator visits, in the same order, with the same failures.
namespace logfile {

struct WalkBlock
{
    std::uint64_t start = 0; // the first position of the walk in the block
    std::uint64_t stop = 0;  // records start before this position
    std::uint64_t firstByte = 0;
    std::uint64_t endByte = 0; // the bytes that the block's records may occupy, whole pages
};

// The blocks of the walk of the section, in the order of the walk, each at most
// pagesPerBlock pages long.
std::vector<WalkBlock> planWalk(const DataSection &section, std::uint64_t pagesPerBlock);

// The bytes of a block from its first byte on. Fewer than the block has when the
// stream failed: the walk then raises the stream's exception at the first page that
// is missing, where the iterator would have raised it.
struct BlockBytes
{
    std::vector<std::uint8_t> bytes;
    std::exception_ptr failure;
};

// Reads the block through the section's stream into the bytes.
void readBlock(const DataSection &section, const WalkBlock &block, BlockBytes &into);

// How the records of a log are made up: a presence bitmap, then the samples of the
// signals present in signal order.
class RecordShape
{
public:
    explicit RecordShape(const SignalList &signalList);

    struct Sample
    {
        std::uint32_t signal;
        std::uint32_t offset; // in the record
    };

    std::size_t bitmapLength() const { return m_bitmapLength; }

    // Decodes the bitmap at the start of a record into the samples present and
    // returns the record's length. Consecutive records mostly have the same bitmap:
    // the last one decoded is kept, with its samples.
    std::size_t decode(const std::uint8_t *bitmap, std::vector<Sample> &samples, std::vector<std::uint8_t> &lastBitmap,
                       std::size_t &lastLength) const;

private:
    std::vector<std::uint16_t> m_sampleSizes;
    std::size_t m_bitmapLength;
};

// Walks the records of the block, calling visit(record bytes, samples present) for
// each. Raises FileFormatException where the iterator does, and the stream's failure
// at a page that could not be read.
template<typename Visit>
void walkBlock(const WalkBlock &block, const BlockBytes &bytes, const RecordShape &shape, std::uint64_t regionEnd,
               Visit &&visit)
{
    std::vector<RecordShape::Sample> samples;
    std::vector<std::uint8_t> lastBitmap;
    std::size_t lastLength = 0;
    std::uint64_t position = block.start;
    while (position < block.stop) {
        const std::uint64_t base = position - position % layout::kPageSize;
        const auto pageLoaded = std::size_t(std::min<std::uint64_t>(layout::kPageSize, regionEnd - base));
        if (base - block.firstByte + pageLoaded > bytes.bytes.size()) {
            if (bytes.failure)
                std::rethrow_exception(bytes.failure);
            throw FileFormatException("Unexpected end of file");
        }
        const std::uint8_t *page = bytes.bytes.data() + (base - block.firstByte);
        const auto offset = std::size_t(position - base);
        // Bytes behind the end of the file read as filler.
        if (offset >= pageLoaded || (page[offset] & layout::kFillerBit)) {
            position = base + layout::kPageSize;
            continue;
        }
        const auto check = [&](std::size_t length) {
            if (offset + length > layout::kPageSize)
                throw FileFormatException("Malformed record");
            if (offset + length > pageLoaded)
                throw FileFormatException("Unexpected end of file");
        };
        check(shape.bitmapLength());
        const std::size_t length = shape.decode(page + offset, samples, lastBitmap, lastLength);
        check(length);
        visit(std::span<const std::uint8_t>(page + offset, length), samples);
        position += length;
    }
}

} // namespace logfile
