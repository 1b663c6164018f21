/*
 * Decrypts the toolchain package and unpacks its ZIP archive into a folder, within limits. key()
 * and iv() are derived from stored bytes through scrambledKey, and decrypt passes them to
 * AES-256-CBC. unpack first weighs what the archive declares (entry count, directory size, total
 * unpacked size) before writing anything. It then writes each entry under the path from
 * safeEntryPath, refusing paths that would leave the folder, symbolic links, and names that
 * already exist. It stops at the first failure and reports the reason with the number of files
 * written so far; those files stay in the target.
 */
#include "ToolchainPackage.h"

#include "Aes256CbcDecryption.h"
#include "ScrambledKey.h"
#include "ZipArchive.h"
#include "ZipDirectoryExtent.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cstdint>

namespace {

// Only the result of scrambledKey over these bytes and the three seeds below is used as the key;
// the IV is derived the same way from its own bytes and seeds.
constexpr std::array<std::uint8_t, 32> kStoredKey{0x3c, 0x91, 0x0a, 0xe7, 0x58, 0x2d, 0xb4, 0x6f, 0x17, 0xc2, 0x8e,
                                                  0x45, 0xf9, 0x30, 0x6b, 0xd6, 0x21, 0x7a, 0xe3, 0x0c, 0x95, 0x4f,
                                                  0xb8, 0x62, 0x1d, 0xa0, 0x5e, 0xc7, 0x39, 0x84, 0xfb, 0x16};
constexpr std::uint32_t kKeySeedA = 0x51e2a7c3;
constexpr std::uint32_t kKeySeedB = 0x9d04b86f;
constexpr std::uint32_t kKeySeedC = 0x27f3c15a;

constexpr std::array<std::uint8_t, 16> kStoredIv{0xd4, 0x6a, 0x13, 0x8f, 0x2e, 0xb1, 0x57, 0xc9,
                                                 0x04, 0x7d, 0xe6, 0x38, 0x9b, 0x50, 0xa2, 0x1f};
constexpr std::uint32_t kIvSeedA = 0x83b9d20e;
constexpr std::uint32_t kIvSeedB = 0x16c5f47a;
constexpr std::uint32_t kIvSeedC = 0xe07a3b91;

// Builds a failed result that carries the reason and the number of files already written.
ToolchainPackage::UnpackResult failed(const QString &error, int filesWritten)
{
    return {false, error, filesWritten};
}

// Decodes the entry name as UTF-8 and wraps it in double quotes for messages.
QString quoted(const QByteArray &name)
{
    return QLatin1Char('"') + QString::fromUtf8(name) + QLatin1Char('"');
}

} // namespace

namespace ToolchainPackage {

QByteArray key()
{
    return scrambledKey(kStoredKey, kKeySeedA, kKeySeedB, kKeySeedC);
}

QByteArray iv()
{
    return scrambledKey(kStoredIv, kIvSeedA, kIvSeedB, kIvSeedC);
}

QByteArray decrypt(const QByteArray &package)
{
    // Every call uses the same key and IV.
    return decryptAes256Cbc(package, key(), iv());
}

// Traces: "a/./b//c/" splits into a, ., b, "", c, "" and yields "a/b/c/". "../x" and "C:x" are
// refused. "./" yields an empty path, which unpack treats as the target itself for a folder and as
// an error for a file.
std::optional<QString> safeEntryPath(const QByteArray &entryName)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const QString name = QString::fromUtf8(entryName);
    // Backslashes are refused outright rather than treated as separators.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)) || drive.match(name).hasMatch())
        return std::nullopt;
    QStringList kept;
    for (const QString &segment : name.split(QLatin1Char('/'))) {
        // Any ".." refuses the whole entry, even one that would stay inside, such as "a/../b".
        if (segment == QLatin1String(".."))
            return std::nullopt;
        if (!segment.isEmpty() && segment != QLatin1String("."))
            kept.append(segment);
    }
    QString path = kept.join(QLatin1Char('/'));
    // The trailing slash is restored only when something remains, so "./" yields an empty path and
    // not "/".
    if (!path.isEmpty() && name.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

UnpackResult unpack(const QByteArray &archiveBytes, const QDir &target, const Limits &limits)
{
    // Shared by both count checks; the limit is formatted in English with group separators, so
    // 20000 becomes "20,000".
    const auto tooMany = [&limits] {
        return failed(QStringLiteral("the package holds more than %1 entries")
                          .arg(QLocale(QLocale::English).toString(limits.maximumEntryCount)),
                      0);
    };
    // Reading the directory costs time and memory by the entry: what the end record
    // declares is weighed before the directory is read.
    if (const std::optional<ZipDirectoryExtent> declared = ZipDirectoryExtent::largestDeclared(archiveBytes)) {
        // When largestDeclared finds nothing, only the checks after openBuffer apply.
        if (declared->entryCount > quint64(limits.maximumEntryCount))
            return tooMany();
        if (declared->directorySize > limits.maximumDirectorySize)
            return failed(QStringLiteral("the package's directory is larger than %1 MB")
                              .arg(QLocale(QLocale::English).toString(limits.maximumDirectorySize >> 20)),
                          0);
    }
    QString reason;
    const std::unique_ptr<ZipArchive> archive = ZipArchive::openBuffer(archiveBytes.constData(), archiveBytes.size(),
                                                                       ZipArchive::OpenMode::ReadOnly, &reason);
    if (!archive)
        return failed(QStringLiteral("the package's ZIP archive cannot be read: %1").arg(reason), 0);
    // The bounds are checked on what the directory declares, before anything is
    // written; an entry then yields no more than its declared size.
    if (archive->entryCount() > limits.maximumEntryCount)
        return tooMany();
    const QList<ZipEntry> entries = archive->listEntries();
    // A listing shorter than the declared count is refused rather than unpacked in part.
    if (entries.size() != archive->entryCount())
        return failed(QStringLiteral("the archive's directory cannot be read whole"), 0);
    quint64 unpackedSize = 0;
    for (const ZipEntry &entry : entries) {
        // Comparing against the remaining room instead of adding first keeps unpackedSize at or
        // below the maximum. Trace: with a maximum of 100 and 90 already counted, an entry of 20
        // exceeds the room of 10 and fails.
        if (entry.size > limits.maximumUnpackedSize - unpackedSize)
            return failed(QStringLiteral("the package unpacks to more than %1 MB")
                              .arg(QLocale(QLocale::English).toString(limits.maximumUnpackedSize >> 20)),
                          0);
        unpackedSize += entry.size;
    }

    // Counts files only; folders are not counted.
    int written = 0;
    for (const ZipEntry &entry : entries) {
        const std::optional<QString> safePath = safeEntryPath(entry.name);
        if (!safePath)
            return failed(QStringLiteral("the entry %1 would leave the folder").arg(quoted(entry.name)), written);
        if (entry.isSymbolicLink)
            return failed(QStringLiteral("the entry %1 is a symbolic link").arg(quoted(entry.name)), written);
        const QString &path = *safePath;
        if (entry.isFolder()) {
            if (path.isEmpty())
                continue; // The target folder itself.
            // mkpath also succeeds when the folder already exists, so repeated folder entries
            // pass.
            if (!target.mkpath(path))
                return failed(QStringLiteral("the folder %1 cannot be made").arg(quoted(entry.name)), written);
            continue;
        }
        if (path.isEmpty())
            return failed(QStringLiteral("the entry %1 has no file name").arg(quoted(entry.name)), written);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // safeEntryPath drops empty segments, so the slash is never at index 0; a top-level file
        // (-1) needs no folder.
        if (slash > 0 && !target.mkpath(path.left(slash)))
            return failed(QStringLiteral("the folder of %1 cannot be made").arg(quoted(entry.name)), written);
        QFile file(target.filePath(path));
        // A name that is there already (a second entry of that name, or a folder) is
        // refused rather than overwritten.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return failed(QStringLiteral("%1 cannot be written: %2").arg(quoted(entry.name), file.errorString()),
                          written);
        QString why;
        // A read failure arrives in why. A write error is checked only after close has flushed the
        // file, and only when the read returned 0.
        const int result = archive->readEntryToStream(entry, file, ZipArchive::kChunkSize, &why);
        file.close();
        if (result == 0 && file.error() != QFileDevice::NoError)
            why = QStringLiteral("it cannot be written: %1").arg(file.errorString());
        // The partly written file stays in the target and is not counted.
        if (!why.isEmpty())
            return failed(QStringLiteral("%1 cannot be unpacked whole: %2").arg(quoted(entry.name), why), written);
        ++written;
    }
    // An empty archive, or one that holds only folders, counts as a failure.
    if (written == 0)
        return failed(QStringLiteral("the archive holds no files"), 0);
    return {true, QString(), written};
}

} // namespace ToolchainPackage
