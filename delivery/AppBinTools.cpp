/*
 * Turns a loaded ELF image into the upload image a board takes. It has a header, a table with one
 * record per segment, then each segment's bytes at the data offset its record names, with a CRC
 * per segment and one over the table. uploadImageSize() checks the image and computes the total
 * size, and buildUploadImage() writes only after that check passes. The bytes before the
 * ".appinfo" address are cut from the first segment, and the header records the cut. The
 * prepareBinary() overloads load the ELF from bytes or from a path and return the result in an
 * open QBuffer.
 */
#include "AppBinTools.h"

#include "ElfImage.h"
#include "ElfLoading.h"
#include "LinkCrc.h"
#include "UploadImageLayout.h"

#include <QDebug>
#include <QtEndian>

#include <elf.h>

#include <algorithm>

namespace {

namespace layout = upload_image;

// Says why, where the caller asked; nothing is what every refusal returns.
std::nullopt_t refuse(QString *error, const QString &reason)
{
    // Every refusal returns this, so a function returning an optional can write return
    // refuse(...).
    if (error)
        *error = reason;
    return std::nullopt;
}

void putU32(QByteArray &image, qsizetype at, quint32 value)
{
    // Writes four bytes little-endian; the caller keeps at + 4 within the image.
    qToLittleEndian(value, image.data() + at);
}

quint32 crcOf(const QByteArray &image, qsizetype from, qsizetype length)
{
    // Segment CRCs and the table CRC start from the same layout value.
    return computeCrc32(layout::kCrcStart, image.constData() + from, std::size_t(length));
}

// The bytes cut from the front of the first segment: the address of ".appinfo".
std::optional<uint64_t> appInfoCut(const ElfImage &elf, QString *error)
{
    const std::optional<ElfSection> appInfo = elf.section(".appinfo");
    // Without a .appinfo section, nothing is cut.
    if (!appInfo)
        return 0;
    // A NOBITS section occupies no file bytes, so only other types are checked against the file.
    // The check is written as size > fileSize - offset so that offset + size cannot overflow.
    if (appInfo->type != SHT_NOBITS
        && (appInfo->offset > uint64_t(elf.size()) || appInfo->size > uint64_t(elf.size()) - appInfo->offset)) {
        refuse(error, QStringLiteral("the section .appinfo (offset %1, size %2) runs past the end of the image")
                          .arg(appInfo->offset)
                          .arg(appInfo->size));
        return std::nullopt;
    }
    // first() is safe here: every caller has passed segmentsUsable(), so the list is not empty.
    const ElfSegment &first = elf.segments().first();
    // The address itself is the number of bytes cut, so it must fit both sizes of the first
    // segment. For example, address 0x200 against a file size of 0x100 is refused.
    if (appInfo->address > first.fileSize || appInfo->address > first.memorySize) {
        refuse(error, QStringLiteral("the .appinfo address 0x%1 cuts more than the first segment holds "
                                     "(file size %2, memory size %3)")
                          .arg(appInfo->address, 0, 16)
                          .arg(first.fileSize)
                          .arg(first.memorySize));
        return std::nullopt;
    }
    return appInfo->address;
}

// Every segment goes to the board as its bytes stand in the file, wherever they lie:
// a plain link puts the ELF headers at the front of the first segment, and they go too.
bool segmentsUsable(const ElfImage &elf, QString *error)
{
    const QList<ElfSegment> &segments = elf.segments();
    // One PT_LOAD segment is enough; segments of other types are still counted and copied.
    if (std::none_of(segments.begin(), segments.end(), [](const ElfSegment &s) { return s.type == PT_LOAD; })) {
        refuse(error, QStringLiteral("the image has no loadable segment"));
        return false;
    }
    return true;
}

// Loads the ELF image that starts headerLength bytes into the bytes of a file; why it
// cannot be loaded, or nothing.
QString loadImageOf(ElfImage &elf, const QByteArray &fileBytes, qint64 headerLength)
{
    // headerLength is how many bytes of the file come before the ELF image.
    if (headerLength < 0 || headerLength > fileBytes.size())
        return QStringLiteral("the image would start at %1, but the file holds %2 bytes")
            .arg(headerLength)
            .arg(fileBytes.size());
    // The size is checked before anything is parsed.
    if (fileBytes.size() - headerLength > ElfImage::kMaximumFileSize)
        return QStringLiteral("the image is larger than %1 bytes").arg(ElfImage::kMaximumFileSize);
    QString error;
    // The loader's own reason is kept when it gave one.
    if (!loadElfFromImageOrArchive(elf, fileBytes.sliced(headerLength), &error) && error.isEmpty())
        error = QStringLiteral("no ELF image");
    return error;
}

} // namespace

AppBinTools::AppBinTools(QObject *parent)
    : QObject(parent)
{
}

std::optional<qint64> AppBinTools::uploadImageSize(const ElfImage &elf, QString *error)
{
    if (!elf.isLoaded())
        return refuse(error, QStringLiteral("no ELF image is loaded"));
    if (!segmentsUsable(elf, error))
        return std::nullopt;
    const std::optional<uint64_t> cut = appInfoCut(elf, error);
    if (!cut)
        return std::nullopt;
    const QList<ElfSegment> &segments = elf.segments();
    // The board receives each segment's memory size, not its file size; the part with no file
    // bytes stays zero.
    const auto memorySize = [&](qsizetype i) { return segments[i].memorySize - (i == 0 ? *cut : 0); };
    qint64 imageSize = layout::kHeaderSize + layout::kRecordSize * qint64(segments.size());
    // Adding stops once the maximum is exceeded, and each term is clamped to the maximum plus one,
    // so huge 64-bit sizes cannot overflow the sum.
    for (qsizetype i = 0; i < segments.size() && imageSize <= layout::kMaximumSize; ++i)
        imageSize += qint64(std::min<uint64_t>(memorySize(i), layout::kMaximumSize + 1));
    if (imageSize > layout::kMaximumSize)
        return refuse(error, QStringLiteral("its upload image would be larger than %1 MiB, the most a board takes")
                                 .arg(layout::kMaximumSize / (1024 * 1024)));
    return imageSize;
}

QString AppBinTools::uploadImageProblem(const QByteArray &fileBytes, qint64 headerLength)
{
    ElfImage elf;
    QString error = loadImageOf(elf, fileBytes, headerLength);
    // A refusal that gave no reason still reports one.
    if (error.isEmpty() && !uploadImageSize(elf, &error) && error.isEmpty())
        error = QStringLiteral("no upload image can be built");
    return error;
}

std::optional<QByteArray> AppBinTools::buildUploadImage(const ElfImage &elf, const QString &baseVersion, quint32 flags,
                                                        QString *error)
{
    const std::optional<qint64> imageSize = uploadImageSize(elf, error);
    if (!imageSize)
        return std::nullopt;
    // Dereferencing is safe because uploadImageSize() has just computed the same cut without
    // refusing.
    const uint64_t cut = *appInfoCut(elf, error);
    const QList<ElfSegment> &segments = elf.segments();
    qDebug() << "Number of segments: " << segments.size();
    const auto memorySize = [&](qsizetype i) { return segments[i].memorySize - (i == 0 ? cut : 0); };
    const qint64 tableSize = layout::kRecordSize * qint64(segments.size());

    // The array is zero-filled, so bytes a segment's file part leaves uncovered, and unused header
    // bytes, stay zero.
    QByteArray image(*imageSize, '\0');
    qsizetype dataOffset = layout::kHeaderSize + tableSize;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const qsizetype size = qsizetype(memorySize(i));
        // The first segment's bytes are read past the cut; the others from their start.
        const QByteArrayView bytes = elf.segmentBytes(segments[i], i == 0 ? cut : 0);
        // Copies at most the segment's memory size, whether the file holds fewer bytes or more.
        std::copy_n(bytes.data(), std::min(bytes.size(), size), image.data() + dataOffset);
        const qsizetype record = layout::kHeaderSize + layout::kRecordSize * i;
        // The first segment's address moves forward by the cut, so its record names where its
        // remaining bytes belong.
        const uint64_t address = segments[i].virtualAddress + (i == 0 ? cut : 0);
        putU32(image, record + layout::record::kDataOffset, quint32(dataOffset));
        putU32(image, record + layout::record::kVirtualAddress, quint32(address));
        putU32(image, record + layout::record::kMemorySize, quint32(size));
        // The CRC covers the bytes just copied, so it has to follow the copy.
        putU32(image, record + layout::record::kDataCrc, crcOf(image, dataOffset, size));
        dataOffset += size;
    }

    putU32(image, layout::header::kFormat, layout::kFormat);
    // The version is cut to the field's size in UTF-8 bytes; a shorter one leaves the rest of the
    // field zero.
    const QByteArray version = baseVersion.toUtf8().left(layout::header::kBaseVersionSize);
    std::copy(version.begin(), version.end(), image.begin() + layout::header::kBaseVersion);
    putU32(image, layout::header::kFlags, flags);
    putU32(image, layout::header::kAppInfoCut, quint32(cut));
    putU32(image, layout::header::kSegmentCount, quint32(segments.size()));
    // This runs after every record is written; the header fields themselves are not covered.
    putU32(image, layout::header::kTableCrc, crcOf(image, layout::kHeaderSize, tableSize));
    return image;
}

QSharedPointer<QBuffer> AppBinTools::prepareBinary(const QByteArray &fileBytes, const QString &baseVersion,
                                                   quint32 flags, qint32 headerLength, QString *reason)
{
    QString ownError;
    // Writes into the caller's string when one was given, so a single code path serves both cases.
    QString &error = reason ? *reason : ownError;
    ElfImage elf;
    error = loadImageOf(elf, fileBytes, headerLength);
    if (!error.isEmpty()) {
        qWarning() << "The ELF image cannot be loaded:" << error;
        return {};
    }
    const std::optional<QByteArray> image = buildUploadImage(elf, baseVersion, flags, &error);
    if (!image) {
        qWarning() << "No upload image can be built:" << error;
        return {};
    }
    auto buffer = QSharedPointer<QBuffer>::create();
    // After the write the buffer's position is at its end; a reader has to seek back to the start.
    buffer->open(QIODevice::ReadWrite);
    buffer->write(*image);
    return buffer;
}

QSharedPointer<QBuffer> AppBinTools::prepareBinary(const QString &path, const QString &baseVersion, quint32 flags,
                                                   qint32 headerLength)
{
    ElfImage elf;
    // Any nonzero result counts as failure; this overload does not say why.
    if (loadElfFromFileOrArchive(elf, path, headerLength) != 0)
        return {};
    QString error;
    const std::optional<QByteArray> image = buildUploadImage(elf, baseVersion, flags, &error);
    if (!image) {
        qWarning() << "No upload image can be built from" << path << ":" << error;
        return {};
    }
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->open(QIODevice::ReadWrite);
    buffer->write(*image);
    return buffer;
}
