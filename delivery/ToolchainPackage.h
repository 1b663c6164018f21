#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

#include <optional>

// The toolchain package as the maker publishes it: a ZIP archive of MATLAB files,
// encrypted with AES-256-CBC. The key and IV are built at run time by scrambling
// stored bytes with three seeds each; neither is stored whole.
//
// Nothing here keeps state; any thread may call it.
namespace ToolchainPackage {

// 32 bytes; empty if the scrambler refuses the stored bytes.
QByteArray key();
// 16 bytes; empty if the scrambler refuses the stored bytes.
QByteArray iv();

// The ZIP archive inside the package; a null array when it does not decrypt.
QByteArray decrypt(const QByteArray &package);

// The relative path inside the target folder for an entry name; nothing for a name
// that would leave the folder: absolute, with a drive, with ".." or with backslashes.
// "." and empty segments are dropped, so "./" gives an empty path (the folder
// itself); folder names keep their "/".
std::optional<QString> safeEntryPath(const QByteArray &entryName);

// What a package may unpack to: the sum of its entries' sizes, and their number; and
// the size of its central directory, which is read whole before any entry.
constexpr quint64 kMaximumUnpackedSize = 1024 * 1024 * 1024;
constexpr qint64 kMaximumEntryCount = 20000;
constexpr quint64 kMaximumDirectorySize = 16 * 1024 * 1024;

struct Limits
{
    quint64 maximumUnpackedSize = kMaximumUnpackedSize;
    qint64 maximumEntryCount = kMaximumEntryCount;
    quint64 maximumDirectorySize = kMaximumDirectorySize;
};

struct UnpackResult
{
    bool ok = false;
    // What went wrong, for the log; empty on success.
    QString error;
    int filesWritten = 0;
};

// Unpacks every entry of the archive into the target folder, which must exist and be
// empty, making the folders the entries lie in. Fails as a whole, at the first entry
// that cannot be unpacked whole: a name that would leave the folder, a symbolic link,
// an encrypted or damaged entry, or a file that cannot be written; an archive without
// a single file fails too. The folder may then hold a part, which the caller throws
// away. A package past the limits fails before anything is written: its entry count and
// its directory's size as its end record declares them before the directory is read at
// all, its entries' declared sizes summed before any is unpacked; and no entry yields
// more than its declared size.
UnpackResult unpack(const QByteArray &archive, const QDir &target, const Limits &limits = {});

} // namespace ToolchainPackage
