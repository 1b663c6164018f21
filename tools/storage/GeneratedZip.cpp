#include "GeneratedZip.h"

#include <zlib.h>

#include <limits>

namespace {

constexpr quint64 kZeroBlock = 1024 * 1024;
constexpr quint32 kClassicLimit = std::numeric_limits<quint32>::max();

void put16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, quint16(value & 0xffff));
    put16(out, quint16(value >> 16));
}

void put64(QByteArray &out, quint64 value)
{
    put32(out, quint32(value & 0xffffffff));
    put32(out, quint32(value >> 32));
}

// Raw deflate of the bytes; a full flush leaves the stream byte-aligned with no
// history, so what follows may be repeated as it stands.
QByteArray deflated(const QByteArray &bytes, int flush)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size())) + 64), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, flush);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

struct Packed
{
    QByteArray data;
    quint32 crc = 0;
    quint64 size = 0;
};

Packed pack(const GeneratedZip::Entry &entry)
{
    Packed packed;
    if (entry.zeros == 0) {
        packed.data = deflated(entry.content, Z_FINISH);
        packed.crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.content.constData()),
                                   uInt(entry.content.size())));
        packed.size = quint64(entry.content.size());
        return packed;
    }
    const QByteArray block(qsizetype(kZeroBlock), '\0');
    const QByteArray packedBlock = deflated(block, Z_FULL_FLUSH);
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef *>(block.constData()), uInt(block.size()));
    const quint64 whole = entry.zeros / kZeroBlock;
    const QByteArray rest(qsizetype(entry.zeros % kZeroBlock), '\0');
    uLong crc = 0;
    packed.data.reserve(qsizetype(whole) * packedBlock.size() + 1024);
    for (quint64 i = 0; i < whole; ++i) {
        packed.data.append(packedBlock);
        crc = crc32_combine(crc, blockCrc, z_off_t(kZeroBlock));
    }
    packed.data.append(deflated(rest, Z_FINISH));
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef *>(rest.constData()), uInt(rest.size())),
                        z_off_t(rest.size()));
    packed.crc = quint32(crc);
    packed.size = entry.zeros;
    return packed;
}

} // namespace

namespace GeneratedZip {

QByteArray archive(const QList<Entry> &entries)
{
    QByteArray out;
    QByteArray directory;
    for (const Entry &entry : entries) {
        const Packed packed = pack(entry);
        const quint64 offset = quint64(out.size());
        const bool wide = packed.size >= kClassicLimit || quint64(packed.data.size()) >= kClassicLimit;
        const bool wideOffset = offset >= kClassicLimit;
        const bool folder = entry.name.endsWith('/');

        QByteArray localExtra;
        if (wide) {
            put16(localExtra, 0x0001);
            put16(localExtra, 16);
            put64(localExtra, packed.size);
            put64(localExtra, quint64(packed.data.size()));
        }
        put32(out, 0x04034b50);
        put16(out, wide ? 45 : 20);
        put16(out, 0x0800); // UTF-8 names
        put16(out, 8);      // deflated
        put32(out, 0);      // time and date
        put32(out, packed.crc);
        put32(out, wide ? kClassicLimit : quint32(packed.data.size()));
        put32(out, wide ? kClassicLimit : quint32(packed.size));
        put16(out, quint16(entry.name.size()));
        put16(out, quint16(localExtra.size()));
        out.append(entry.name);
        out.append(localExtra);
        out.append(packed.data);

        QByteArray centralExtra;
        if (wide || wideOffset) {
            put16(centralExtra, 0x0001);
            put16(centralExtra, quint16((wide ? 16 : 0) + (wideOffset ? 8 : 0)));
            if (wide) {
                put64(centralExtra, packed.size);
                put64(centralExtra, quint64(packed.data.size()));
            }
            if (wideOffset)
                put64(centralExtra, offset);
        }
        put32(directory, 0x02014b50);
        put16(directory, 0x0300 | 45); // made on Unix
        put16(directory, wide || wideOffset ? 45 : 20);
        put16(directory, 0x0800);
        put16(directory, 8);
        put32(directory, 0);
        put32(directory, packed.crc);
        put32(directory, wide ? kClassicLimit : quint32(packed.data.size()));
        put32(directory, wide ? kClassicLimit : quint32(packed.size));
        put16(directory, quint16(entry.name.size()));
        put16(directory, quint16(centralExtra.size()));
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, (folder ? 0040755u : 0100644u) << 16);
        put32(directory, wideOffset ? kClassicLimit : quint32(offset));
        directory.append(entry.name);
        directory.append(centralExtra);
    }

    const quint64 directoryOffset = quint64(out.size());
    const quint64 count = quint64(entries.size());
    out.append(directory);
    const bool wideEnd = count >= 0xffff || directoryOffset >= kClassicLimit
                         || quint64(directory.size()) >= kClassicLimit;
    if (wideEnd) {
        const quint64 endOffset = quint64(out.size());
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, quint64(directory.size()));
        put64(out, directoryOffset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, endOffset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, wideEnd ? 0xffff : quint16(count));
    put16(out, wideEnd ? 0xffff : quint16(count));
    put32(out, wideEnd ? kClassicLimit : quint32(directory.size()));
    put32(out, wideEnd ? kClassicLimit : quint32(directoryOffset));
    put16(out, 0);
    return out;
}

} // namespace GeneratedZip
