#include "ZipDirectoryExtent.h"

#include <QtEndian>

namespace {

// The classic end of central directory record.
namespace EndRecord {
constexpr quint32 kSignature = 0x06054b50;
constexpr qsizetype kSize = 22;
constexpr qsizetype kEntryCount = 10;
constexpr qsizetype kDirectorySize = 12;
constexpr qsizetype kDirectoryOffset = 16;
constexpr qsizetype kLongestComment = 0xffff;
} // namespace EndRecord

// The ZIP64 locator just before the classic record, and the ZIP64 record it points at.
namespace Zip64Locator {
constexpr quint32 kSignature = 0x07064b50;
constexpr qsizetype kSize = 20;
constexpr qsizetype kRecordOffset = 8;
} // namespace Zip64Locator

namespace Zip64EndRecord {
constexpr quint32 kSignature = 0x06064b50;
constexpr qsizetype kSize = 56;
constexpr qsizetype kEntryCount = 32;
constexpr qsizetype kDirectorySize = 40;
constexpr qsizetype kDirectoryOffset = 48;
} // namespace Zip64EndRecord

template<typename T>
T readAt(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<T>(bytes.data() + at);
}

bool fits(const ZipDirectoryExtent &extent, quint64 recordAt)
{
    return extent.directoryOffset <= recordAt && extent.directorySize <= recordAt - extent.directoryOffset;
}

// The ZIP64 record's extent when the locator before the classic record at `at` points
// at one.
std::optional<ZipDirectoryExtent> zip64Extent(QByteArrayView archive, qsizetype at)
{
    const qsizetype locatorAt = at - Zip64Locator::kSize;
    if (locatorAt < 0 || readAt<quint32>(archive, locatorAt) != Zip64Locator::kSignature)
        return std::nullopt;
    const quint64 recordAt = readAt<quint64>(archive, locatorAt + Zip64Locator::kRecordOffset);
    if (recordAt > quint64(locatorAt) || quint64(locatorAt) - recordAt < quint64(Zip64EndRecord::kSize))
        return std::nullopt;
    const qsizetype record = qsizetype(recordAt);
    if (readAt<quint32>(archive, record) != Zip64EndRecord::kSignature)
        return std::nullopt;
    ZipDirectoryExtent extent;
    extent.entryCount = readAt<quint64>(archive, record + Zip64EndRecord::kEntryCount);
    extent.directorySize = readAt<quint64>(archive, record + Zip64EndRecord::kDirectorySize);
    extent.directoryOffset = readAt<quint64>(archive, record + Zip64EndRecord::kDirectoryOffset);
    if (!fits(extent, recordAt))
        return std::nullopt;
    return extent;
}

} // namespace

std::optional<ZipDirectoryExtent> ZipDirectoryExtent::largestDeclared(QByteArrayView archive)
{
    std::optional<ZipDirectoryExtent> largest;
    const auto consider = [&largest](const ZipDirectoryExtent &extent) {
        if (!largest || extent.entryCount > largest->entryCount)
            largest = ZipDirectoryExtent{
                extent.entryCount, largest ? qMax(largest->directorySize, extent.directorySize) : extent.directorySize,
                extent.directoryOffset};
        else
            largest->directorySize = qMax(largest->directorySize, extent.directorySize);
    };
    // The record sits at the end, behind a comment of up to 64 KiB, which may hold the
    // record's signature too: every place it could stand is weighed.
    const qsizetype lowest = qMax<qsizetype>(0, archive.size() - EndRecord::kSize - EndRecord::kLongestComment);
    for (qsizetype at = archive.size() - EndRecord::kSize; at >= lowest; --at) {
        if (readAt<quint32>(archive, at) != EndRecord::kSignature)
            continue;
        // A record whose comment length disagrees with the archive's end is weighed too:
        // readers are lenient about it.
        ZipDirectoryExtent extent;
        extent.entryCount = readAt<quint16>(archive, at + EndRecord::kEntryCount);
        extent.directorySize = readAt<quint32>(archive, at + EndRecord::kDirectorySize);
        extent.directoryOffset = readAt<quint32>(archive, at + EndRecord::kDirectoryOffset);
        if (const std::optional<ZipDirectoryExtent> zip64 = zip64Extent(archive, at))
            consider(*zip64);
        if (fits(extent, quint64(at)))
            consider(extent);
    }
    return largest;
}
