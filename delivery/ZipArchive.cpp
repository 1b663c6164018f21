/*
 * Reads a ZIP archive held in memory through libzip. openBuffer wraps the caller's bytes in a
 * read-only source that is opened with a consistency check, and it turns libzip's refusal into
 * words for the user. listEntries describes each entry from libzip's stat data. readEntryToStream
 * copies one entry to a stream in chunks and holds its length to the size the entry declares.
 * Failures come back as the negative codes below, each with a reason when asked for.
 */
#include "ZipArchive.h"

#include <QIODevice>

#include <zip.h>

#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

// The failure codes of readEntryToStream: 0 is success, so every failure is below zero.
enum ReadError {
    CannotOpenEntry = -1,
    CannotReadEntry = -2,
    CannotWriteOutput = -3,
    SizeMismatch = -4,
    BadChunkSize = -5,
};

// Unix tools store the file mode in the upper 16 bits of the external attributes; a mode of type
// link means the entry's data is the link's target. A failed query counts as no link.
bool madeFromSymbolicLink(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Why libzip refused the archive, as the user is told.
QString openFailure(const zip_error_t &error)
{
    // Three codes get plain wording; any other code uses libzip's own message.
    switch (zip_error_code_zip(&error)) {
    case ZIP_ER_EXISTS:
        return QStringLiteral("it names an entry twice");
    case ZIP_ER_NOZIP:
        return QStringLiteral("it is no ZIP archive");
    case ZIP_ER_INCONS:
        return QStringLiteral("its directory does not match its entries");
    default:
        return QString::fromUtf8(zip_error_strerror(const_cast<zip_error_t *>(&error)));
    }
}

} // namespace

ZipArchive::ZipArchive(zip *archive)
    : m_archive(archive)
{
}

ZipArchive::~ZipArchive()
{
    // Discards rather than writes back: the archive is only ever read.
    zip_discard(m_archive);
}

std::unique_ptr<ZipArchive> ZipArchive::openBuffer(const void *data, qint64 size, OpenMode mode, QString *reason)
{
    Q_UNUSED(mode); // Only reading is offered.
    zip_error_t error;
    zip_error_init(&error);
    // A negative size never reaches libzip: source and archive stay null, and the failure path
    // below runs.
    zip_source_t *source = size >= 0 ? zip_source_buffer_create(data, zip_uint64_t(size), 0, &error) : nullptr;
    // ZIP_CHECKCONS has libzip compare the directory with the entries, which is where
    // ZIP_ER_INCONS comes from.
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        std::fprintf(stderr, "can't open zip from source: %s\n", zip_error_strerror(&error));
        if (reason)
            *reason = openFailure(error);
        // A source whose open failed is still the caller's to free; on success the archive holds
        // it until zip_discard.
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return nullptr;
    }
    zip_error_fini(&error);
    return std::unique_ptr<ZipArchive>(new ZipArchive(archive));
}

qint64 ZipArchive::entryCount() const
{
    return qint64(zip_get_num_entries(m_archive, 0));
}

QList<ZipEntry> ZipArchive::listEntries() const
{
    QList<ZipEntry> entries;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Entries libzip cannot stat, or that have no name, are skipped, so the list may be
        // shorter than entryCount.
        if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            continue;
        ZipEntry entry;
        entry.name = QByteArray(stat.name);
        entry.index = stat.index;
        entry.modificationTime = stat.mtime;
        entry.compressionMethod = stat.comp_method;
        entry.encryptionMethod = stat.encryption_method;
        entry.size = stat.size;
        entry.compressedSize = stat.comp_size;
        entry.crc = stat.crc;
        entry.isSymbolicLink = madeFromSymbolicLink(m_archive, stat.index);
        entries.append(entry);
    }
    return entries;
}

int ZipArchive::readEntryToStream(const ZipEntry &entry, QIODevice &output, qint64 chunkSize, QString *reason) const
{
    const auto fail = [reason](int code, const QString &why) {
        if (reason)
            *reason = why;
        return code;
    };
    if (chunkSize <= 0)
        return fail(BadChunkSize, QStringLiteral("no piece size to read it in"));
    zip_file_t *file = zip_fopen_index(m_archive, entry.index, 0);
    if (!file) {
        return fail(CannotOpenEntry, QStringLiteral("it cannot be opened: %1")
                                         .arg(QString::fromUtf8(zip_error_strerror(zip_get_error(m_archive)))));
    }
    // The buffer holds the smaller of chunkSize and the entry's size, but never less than one
    // byte. A 10-byte entry gets 10 bytes, and an empty entry gets 1, so the first read returns 0
    // and ends the loop.
    std::vector<char> buffer(std::size_t(qMin<quint64>(quint64(chunkSize), qMax<quint64>(entry.size, 1))));
    quint64 total = 0;
    int result = 0;
    QString why;
    for (;;) {
        const zip_int64_t read = zip_fread(file, buffer.data(), buffer.size());
        if (read < 0) {
            result = CannotReadEntry;
            why = QStringLiteral("its data is damaged: %1").arg(QString::fromUtf8(zip_file_strerror(file)));
            break;
        }
        if (read == 0)
            break;
        total += quint64(read);
        // The check comes before the write, so a chunk that runs past the declared size is never
        // written.
        if (total > entry.size) {
            result = SizeMismatch;
            why = QStringLiteral("it holds more than the %1 bytes it declares").arg(entry.size);
            break;
        }
        if (output.write(buffer.data(), read) != read) {
            result = CannotWriteOutput;
            why = QStringLiteral("it cannot be written: %1").arg(output.errorString());
            break;
        }
    }
    // The file is closed on every path before the result is reported.
    zip_fclose(file);
    // A short entry is caught here: 60 bytes read of 100 declared gives "it holds 60 of the 100
    // bytes".
    if (result == 0 && total != entry.size) {
        result = SizeMismatch;
        why = QStringLiteral("it holds %1 of the %2 bytes it declares").arg(total).arg(entry.size);
    }
    return result == 0 ? 0 : fail(result, why);
}
