/*
 * Plans the walk of a data section as blocks of whole pages, reads each block's bytes, and decodes
 * the bitmap at the start of a record into sample offsets. planWalk cuts one stretch, or two when
 * the buffer has wrapped, through planStretch. readBlock fills a BlockBytes for one block and
 * falls back to page-by-page reads, so the bytes before a failing page are kept.
 * RecordShape::decode gives walkBlock each record's length and samples, and caches the last bitmap
 * in state the caller passes in.
 */
#include "WalkBlocks.h"

namespace logfile {

namespace {

constexpr std::uint64_t kPage = layout::kPageSize;

std::uint64_t pageBase(std::uint64_t position)
{
    // Rounds down to the start of the page: were kPage 4096, position 10000 would give 8192.
    return position - position % kPage;
}

// Cuts the stretch [start, stop) of the walk at page boundaries.
void planStretch(std::vector<WalkBlock> &blocks, std::uint64_t start, std::uint64_t stop, std::uint64_t regionEnd,
                 std::uint64_t pagesPerBlock)
{
    while (start < stop) {
        // A block ends at stop or after pagesPerBlock pages counted from start's page, whichever
        // comes first; with 2 pages per block, a start inside page 5 ends the block at the start
        // of page 7.
        const std::uint64_t next = std::min(stop, pageBase(start) + pagesPerBlock * kPage);
        // endByte is the end of the page holding next - 1, so a block ending exactly on a page
        // boundary claims no further page; the cap keeps the file's last, possibly short page
        // within the file.
        blocks.push_back({start, next, pageBase(start), std::min(regionEnd, pageBase(next - 1) + kPage)});
        // Each later block starts on a page boundary, since next is either stop or a page base.
        start = next;
    }
}

} // namespace

std::vector<WalkBlock> planWalk(const DataSection &section, std::uint64_t pagesPerBlock)
{
    // A count of zero would never advance start in planStretch, so it is raised to one.
    pagesPerBlock = std::max<std::uint64_t>(1, pagesPerBlock);
    const std::uint64_t regionEnd = section.fileSize();
    std::vector<WalkBlock> blocks;
    if (section.endOffset() < section.startOffset()) {
        // The buffer has wrapped: to the end of the file, then from the data start.
        planStretch(blocks, section.startOffset(), regionEnd, regionEnd, pagesPerBlock);
        // Both stretches cap their last page at the file size, which is also where the first
        // stretch ends.
        planStretch(blocks, section.dataStart(), section.endOffset(), regionEnd, pagesPerBlock);
    } else {
        // Equal start and end offsets give an empty stretch and no blocks.
        planStretch(blocks, section.startOffset(), section.endOffset(), regionEnd, pagesPerBlock);
    }
    return blocks;
}

void readBlock(const DataSection &section, const WalkBlock &block, BlockBytes &into)
{
    // Reset so that a reused BlockBytes keeps no failure from an earlier block.
    into.failure = nullptr;
    into.bytes.resize(block.endByte - block.firstByte);
    try {
        // One read for the whole block; the page-by-page reads run only when it throws.
        section.read(block.firstByte, into.bytes);
        return;
    } catch (...) {
        // The stream's failure, whatever it is; the pages before it are still walked.
    }
    // Page by page, as the iterator reads, to find the first page that fails.
    std::size_t read = 0;
    while (read < into.bytes.size()) {
        // The last chunk is shorter than a page when endByte was capped at the file size.
        const std::size_t length = std::min<std::size_t>(kPage, into.bytes.size() - read);
        try {
            section.read(block.firstByte + read, std::span(into.bytes).subspan(read, length));
        } catch (...) {
            // Kept so that walkBlock rethrows it at the first page that is missing.
            into.failure = std::current_exception();
            break;
        }
        read += length;
    }
    // Only the chunks read in full remain, so walkBlock finds a page missing exactly where the
    // read failed.
    into.bytes.resize(read);
}

RecordShape::RecordShape(const SignalList &signalList)
    : m_bitmapLength(layout::bitmapLength(signalList.size()))
{
    m_sampleSizes.reserve(signalList.size());
    for (const SignalRecord &signal : signalList)
        m_sampleSizes.push_back(signal.sampleSize);
}

std::size_t RecordShape::decode(const std::uint8_t *bitmap, std::vector<Sample> &samples,
                                std::vector<std::uint8_t> &lastBitmap, std::size_t &lastLength) const
{
    // On a match the samples are left as the previous decode filled them, so samples must be the
    // same vector that was passed with lastBitmap.
    if (lastBitmap.size() == m_bitmapLength && std::memcmp(lastBitmap.data(), bitmap, m_bitmapLength) == 0)
        return lastLength;
    lastBitmap.assign(bitmap, bitmap + m_bitmapLength);
    samples.clear();
    std::size_t length = m_bitmapLength;
    for (std::size_t i = 0; i < m_sampleSizes.size(); ++i) {
        // Bit 0 stands for no signal: signal i is bit i + 1, counted from the lowest bit of each
        // byte, so signal 6 is mask 0x80 of byte 0 and signal 7 is mask 0x01 of byte 1.
        const std::size_t bit = i + 1;
        if (bitmap[bit / 8] & (1u << (bit % 8))) {
            // Offsets start after the bitmap: with a 2-byte bitmap and signals 0 (4 bytes) and 2
            // (8 bytes) present, the offsets are 2 and 6 and the length is 14.
            samples.push_back({std::uint32_t(i), std::uint32_t(length)});
            length += m_sampleSizes[i];
        }
    }
    lastLength = length;
    return length;
}

} // namespace logfile
