/*
 * Serialises a Fixture into the bytes of a log file: a header, metadata and signal list, then a
 * 16-byte data header holding the record start, end and a third offset, then the data region. In
 * the current format each of these blocks ends with a CRC over its own bytes. build places each
 * record, a presence bitmap followed by the present samples, so that none crosses a 4096-byte
 * page; it pads skipped tails with filler, can wrap around a bounded region, and lists positions
 * and consumed counts for tests. buildUniform lays out equal-length records arithmetically for
 * large files. legacy switches to an 8-byte header, no metadata, a signal list without CRC and
 * section-relative data offsets.
 */
#include "HlfFixture.h"

#include "LinkCrc.h"

#include <cstring>
#include <stdexcept>

namespace hlf {

namespace {
constexpr std::uint64_t kPage = 4096;
constexpr char kFiller = 0x01;
constexpr char kUnused = char(0xEE); // bit 0 clear: read as a record if the walk strayed here

void appendU16(QByteArray &bytes, std::uint16_t value)
{
    bytes.append(char(value & 0xFF)).append(char(value >> 8));
}
void appendU32(QByteArray &bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}
void appendF32(QByteArray &bytes, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    appendU32(bytes, bits);
}
void appendCrc(QByteArray &bytes, qsizetype from)
{
    // Appends, little-endian, the CRC of everything from from to the current end; with from 0 it
    // covers the whole block built so far.
    appendU32(bytes, crc(bytes, from, bytes.size() - from));
}
std::uint64_t nextBoundary(std::uint64_t position)
{
    // Always strictly after position: 4095 gives 4096, and 4096 gives 8192.
    return position - position % kPage + kPage;
}
} // namespace

std::uint32_t crc(const QByteArray &bytes, qsizetype from, qsizetype length)
{
    return computeCrc32(0xFFFFFFFFu, bytes.constData() + from, std::size_t(length));
}

void putU16(QByteArray &bytes, qsizetype offset, std::uint16_t value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}

void putU32(QByteArray &bytes, qsizetype offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

std::uint32_t u32At(const QByteArray &bytes, qsizetype offset)
{
    std::uint32_t value = 0;
    // Little-endian read that shifts in the highest byte first: bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[offset + i]);
    return value;
}

QByteArray Fixture::headerBytes(std::uint64_t dataSectionOffset) const
{
    QByteArray bytes;
    if (legacy) {
        bytes.append("L33T");
        appendU32(bytes, std::uint32_t(dataSectionOffset));
        return bytes;
    }
    bytes.append(char(version)).append("FLH");
    appendU32(bytes, std::uint32_t(dataSectionOffset));
    // Signal list offset, which is the 20-byte header plus the metadata block; metadataBytes is
    // built again here only to get its size.
    appendU32(bytes, 20 + std::uint32_t(metadataBytes().size())); // signal list follows the metadata
    // Metadata offset, directly behind the 20-byte header.
    appendU32(bytes, 20);
    appendCrc(bytes, 0);
    return bytes;
}

QByteArray Fixture::metadataBytes() const
{
    QByteArray bytes;
    if (legacy)
        return bytes;
    appendU16(bytes, std::uint16_t(metadata.size()));
    for (const auto &[key, value] : metadata) {
        appendU16(bytes, std::uint16_t(key.size()));
        bytes.append(key.data(), qsizetype(key.size()));
        appendU16(bytes, std::uint16_t(value.size()));
        bytes.append(value.data(), qsizetype(value.size()));
    }
    appendCrc(bytes, 0);
    return bytes;
}

QByteArray Fixture::signalListBytes() const
{
    QByteArray bytes;
    if (legacy)
        appendU32(bytes, std::uint32_t(signalRecords.size()));
    else
        appendU16(bytes, std::uint16_t(signalRecords.size()));
    for (const Signal &signal : signalRecords) {
        if (legacy)
            appendU16(bytes, 0xBEEF);
        appendU16(bytes, signal.type);
        appendU16(bytes, signal.flags);
        appendF32(bytes, signal.startT);
        appendF32(bytes, signal.stopT);
        appendF32(bytes, signal.stepT);
        appendF32(bytes, signal.sampleTime);
        appendU16(bytes, signal.sampleSize);
        // The dimension count is one byte, followed by one 16-bit value per dimension.
        bytes.append(char(signal.dimensions.size()));
        for (std::uint16_t dimension : signal.dimensions)
            appendU16(bytes, dimension);
        // Written in the order name, blockName, label: null-terminated in legacy files,
        // length-prefixed otherwise.
        for (const std::string *text : {&signal.name, &signal.blockName, &signal.label}) {
            if (legacy) {
                bytes.append(text->data(), qsizetype(text->size())).append('\0');
            } else {
                appendU16(bytes, std::uint16_t(text->size()));
                bytes.append(text->data(), qsizetype(text->size()));
            }
        }
    }
    if (!legacy)
        appendCrc(bytes, 0);
    return bytes;
}

QByteArray Fixture::dataHeaderBytes(std::uint64_t dataSectionOffset, std::uint64_t start, std::uint64_t end) const
{
    // Legacy files store start and end relative to the data section, current ones as absolute file
    // offsets; with dataSectionOffset 300 and start 316, a legacy file stores 16.
    const std::uint64_t base = legacy ? dataSectionOffset : 0;
    QByteArray bytes;
    appendU32(bytes, std::uint32_t(start - base));
    appendU32(bytes, std::uint32_t(end - base));
    appendU32(bytes, thirdOffset);
    appendCrc(bytes, 0);
    return bytes;
}

Built Fixture::build() const
{
    Built built;
    const QByteArray meta = metadataBytes();
    const QByteArray list = signalListBytes();
    // A legacy file has no metadata block, so its metadata offset stays 0 and the signal list
    // follows the 8-byte header directly.
    const std::uint64_t headerSize = legacy ? 8 : 20;
    built.metadataOffset = legacy ? 0 : headerSize;
    built.signalListOffset = headerSize + std::uint64_t(meta.size());
    built.dataSectionOffset = built.signalListOffset + std::uint64_t(list.size());
    // The 16-byte data header sits at dataSectionOffset, and the first record goes startOffset
    // bytes behind its end.
    built.dataStart = built.dataSectionOffset + 16;
    built.start = built.dataStart + startOffset;

    const bool bounded = regionSize > 0;
    const std::uint64_t regionEnd = bounded ? built.dataStart + regionSize : UINT64_MAX;
    // A bounded region starts as regionSize unused bytes; an unbounded one starts as the
    // startOffset bytes before the first record and grows through fill.
    QByteArray region(qsizetype(bounded ? regionSize : startOffset), kUnused);
    const auto at = [&](std::uint64_t position) -> qsizetype { return qsizetype(position - built.dataStart); };
    const auto fill = [&](std::uint64_t from, std::uint64_t to, char value) {
        // Grows the region with unused bytes up to the end of what is being filled.
        if (at(to) > region.size())
            region.resize(at(to), kUnused);
        for (std::uint64_t p = from; p < to; ++p)
            region[at(p)] = value;
    };

    std::uint64_t position = built.start;
    std::uint64_t consumed = 0;
    bool wrapped = false;
    // Pads with filler up to the page boundary, or to the region end if that comes first, but
    // counts the whole skip up to the boundary as consumed.
    const auto skipToBoundary = [&] {
        const std::uint64_t boundary = nextBoundary(position);
        fill(position, std::min(boundary, regionEnd), kFiller);
        consumed += boundary - position;
        position = boundary;
    };
    const auto wrapIfAtEnd = [&] {
        // An unbounded region never wraps, because its regionEnd is UINT64_MAX.
        if (position >= regionEnd) {
            position = built.dataStart;
            wrapped = true;
        }
    };

    for (const Record &record : records) {
        // bitmapLength covers bits 0 to the signal count: 2 signals or 7 take one byte, 8 take
        // two.
        QByteArray bytes(qsizetype(bitmapLength()), '\0');
        for (const auto &[index, sample] : record.samples) {
            // Signal index i uses bit i+1 and bit 0 stays clear: index 0 sets 0x02 in byte 0, and
            // index 7 sets 0x01 in byte 1.
            const int bit = index + 1;
            bytes[bit / 8] = char(bytes[bit / 8] | (1 << (bit % 8)));
        }
        if (record.strayBits)
            bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] | 0x80);
        // Samples follow the bitmap in ascending signal index, the order std::map iterates in.
        for (const auto &[index, sample] : record.samples)
            bytes.append(sample);

        if (record.fillerBefore) {
            skipToBoundary();
            wrapIfAtEnd();
        }
        // A record that would cross the page boundary or the region end moves past the boundary
        // instead; at 4090 a 10-byte record moves to 4096 and 6 filler bytes are consumed, while
        // one at 4086 still fits.
        if (position + std::uint64_t(bytes.size()) > std::min(nextBoundary(position), regionEnd)) {
            skipToBoundary();
            wrapIfAtEnd();
        }
        // After a wrap, a record must end at or before start, where the first record lies, so it
        // never overwrites it.
        if (wrapped && position + std::uint64_t(bytes.size()) > built.start)
            throw std::logic_error("the records do not fit into the region");
        built.recordPositions.push_back(position);
        built.consumedBefore.push_back(consumed);
        // Zeroing first grows the region as needed; the copy then overwrites those zeros.
        fill(position, position + std::uint64_t(bytes.size()), 0);
        std::copy(bytes.begin(), bytes.end(), region.begin() + at(position));
        position += std::uint64_t(bytes.size());
        consumed += std::uint64_t(bytes.size());
        wrapIfAtEnd();
    }
    built.end = position;
    built.consumedAtEnd = consumed;

    // The data header receives the final start and end only here, after the whole walk.
    built.bytes = headerBytes(built.dataSectionOffset) + meta + list
                  + dataHeaderBytes(built.dataSectionOffset, built.start, built.end) + region;
    return built;
}

Built Fixture::buildUniform(std::uint64_t count,
                            const std::function<void(std::uint64_t record, std::uint8_t *samples)> &fill) const
{
    Built built;
    const QByteArray meta = metadataBytes();
    const QByteArray list = signalListBytes();
    const std::uint64_t headerSize = legacy ? 8 : 20;
    built.metadataOffset = legacy ? 0 : headerSize;
    built.signalListOffset = headerSize + std::uint64_t(meta.size());
    built.dataSectionOffset = built.signalListOffset + std::uint64_t(list.size());
    built.dataStart = built.dataSectionOffset + 16;
    built.start = built.dataStart + startOffset;

    std::uint64_t samplesLength = 0;
    for (const Signal &signal : signalRecords)
        samplesLength += signal.sampleSize;
    const std::uint64_t length = bitmapLength() + samplesLength;
    // All records share one length, the bitmap plus every sample; one longer than a page could
    // never avoid crossing a boundary.
    if (length > kPage)
        throw std::logic_error("records longer than a page");
    QByteArray bitmap(qsizetype(bitmapLength()), '\0');
    // Bits 1 to the signal count are set, so 2 signals give 0x06.
    for (std::size_t bit = 1; bit <= signalRecords.size(); ++bit)
        bitmap[qsizetype(bit / 8)] = char(bitmap[qsizetype(bit / 8)] | (1 << (bit % 8)));

    // Lay the records out first, then write them into a buffer of the final size.
    std::uint64_t end = built.start;
    // The first pass computes only the end, jumping to the next boundary whenever a record would
    // cross it, so the buffer can be sized once.
    for (std::uint64_t r = 0; r < count; ++r) {
        if (end + length > nextBoundary(end))
            end = nextBoundary(end);
        end += length;
    }
    built.end = end;
    // Counts every byte from start to end, filler included, as build counts them when nothing
    // wraps.
    built.consumedAtEnd = end - built.start;

    const QByteArray head = headerBytes(built.dataSectionOffset) + meta + list
                            + dataHeaderBytes(built.dataSectionOffset, built.start, built.end);
    // The file ends at the last record, and the bytes between dataStart and start stay kUnused.
    built.bytes = QByteArray(qsizetype(end), kUnused);
    std::copy(head.begin(), head.end(), built.bytes.begin());
    auto *bytes = reinterpret_cast<std::uint8_t *>(built.bytes.data());
    std::uint64_t position = built.start;
    for (std::uint64_t r = 0; r < count; ++r) {
        // Repeats the first pass's boundary test, so the positions written here end exactly at
        // built.end.
        if (position + length > nextBoundary(position)) {
            std::memset(bytes + position, kFiller, nextBoundary(position) - position);
            position = nextBoundary(position);
        }
        std::memcpy(bytes + position, bitmap.constData(), std::size_t(bitmap.size()));
        // The callback writes the samples just past the bitmap, samplesLength bytes in signal
        // order.
        fill(r, bytes + position + bitmap.size());
        position += length;
    }
    return built;
}

} // namespace hlf
