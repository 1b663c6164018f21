#include "QmlCacheFolder.h"

#include "ApplicationVersionInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>
#include <QtGlobal>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace halvora::qmlcache {

namespace {

constexpr char kCachePathVariable[] = "QML_DISK_CACHE_PATH";
// Written as a start begins and removed once its window is loaded.
constexpr char kStartingMarker[] = ".starting";
// A compiled unit begins with its magic, and states its whole size at this offset
// (after the magic, the format's version, Qt's version and the source's time).
constexpr char kUnitMagic[] = "qv4cdata";
constexpr std::size_t kUnitSizeOffset = 24;

bool isCompiledByTheEngine(const QString &path)
{
    return path.endsWith(QLatin1String(".qml")) || path.endsWith(QLatin1String(".js"))
           || path.endsWith(QLatin1String(".mjs")) || path.endsWith(QLatin1String("/qmldir"));
}

QStringList compiledFiles(const QString &resourceRoot)
{
    QStringList paths;
    QDirIterator files(resourceRoot, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (isCompiledByTheEngine(path))
            paths.append(path);
    }
    // The iteration order of the resource tree is not promised.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Each field goes in after its length, so that no two lists of fields hash alike.
void addLength(QCryptographicHash &hash, qint64 length)
{
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(&length), sizeof length));
}

void addField(QCryptographicHash &hash, const QByteArray &field)
{
    addLength(hash, field.size());
    hash.addData(field);
}

// A file's bytes are read in pieces, whatever its size; one that cannot be read counts
// as a length no file has.
void addFileField(QCryptographicHash &hash, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        addLength(hash, -1);
        return;
    }
    addLength(hash, file.size());
    hash.addData(&file);
}

// The engine's compiled units: "<hash>.qmlc" for QML, "<hash>.jsc" for JavaScript.
bool isUnitName(const QString &name)
{
    return name.endsWith(QLatin1String(".qmlc")) || name.endsWith(QLatin1String(".jsc"));
}

// A regular file whose header is a unit's and whose size is the size the unit states.
// Never opened when it is anything else: a pipe would hold the start for good.
bool isWholeUnit(const QString &path)
{
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (file < 0)
        return false;
    std::array<unsigned char, kUnitSizeOffset + 4> header{};
    const ssize_t read = ::pread(file, header.data(), header.size(), 0);
    ::close(file);
    if (read != ssize_t(header.size()) || std::memcmp(header.data(), kUnitMagic, sizeof kUnitMagic - 1) != 0)
        return false;
    const quint32 stated = qFromLittleEndian<quint32>(header.data() + kUnitSizeOffset);
    return qint64(stated) == qint64(status.st_size);
}

// Moves a unit into the folder's "set-aside" folder, where the engine never looks.
bool moveAside(const QString &folder, const QString &name)
{
    const QString aside = folder + QStringLiteral("/set-aside");
    if (!QDir().mkpath(aside))
        return QFile::remove(folder + QLatin1Char('/') + name);
    return ::rename(QFile::encodeName(folder + QLatin1Char('/') + name).constData(),
                    QFile::encodeName(aside + QLatin1Char('/') + name).constData())
           == 0;
}

// Whether the marker of a start is there from a process that no longer runs: that start
// ended (crashed, was killed) before its window was loaded.
bool startThatDidNotLoad(const QString &marker)
{
    QFile file(marker);
    if (!QFileInfo(marker).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    bool isNumber = false;
    const qint64 process = file.read(32).trimmed().toLongLong(&isNumber);
    return !isNumber || process <= 0 || (::kill(pid_t(process), 0) != 0 && errno == ESRCH);
}

void markStart(const QString &marker)
{
    if (!QDir().mkpath(QFileInfo(marker).path()))
        return;
    QFile file(marker);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(QCoreApplication::applicationPid()));
}

} // namespace

QString buildIdentity(const QString &resourceRoot)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addField(hash, QByteArray(qVersion()));
    const char *commit = applicationVersionInfo().gitHash;
    addField(hash, QByteArray(commit ? commit : ""));
    for (const QString &path : compiledFiles(resourceRoot)) {
        addField(hash, QFile::encodeName(path.mid(resourceRoot.size())));
        addFileField(hash, path);
    }
    return QString::fromLatin1(hash.result().left(16).toHex());
}

QString folderFor(const QString &identity)
{
    QString root = qEnvironmentVariable(kCachePathVariable);
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/qmlcache");
    return root + QLatin1Char('/') + identity;
}

QStringList setAsideDamagedUnits(const QString &folder)
{
    QStringList setAside;
    const QDir units(folder);
    for (const QString &name : units.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!isUnitName(name) || isWholeUnit(units.filePath(name)))
            continue;
        if (moveAside(folder, name))
            setAside << name;
    }
    return setAside;
}

void useFolderOfThisBuild()
{
    const QString identity = buildIdentity();
    // A program this one starts inherits the place already chosen for this build.
    if (qEnvironmentVariable(kCachePathVariable).endsWith(QLatin1Char('/') + identity))
        return;
    const QString folder = folderFor(identity);
    qputenv(kCachePathVariable, QFile::encodeName(folder));
    const QString marker = folder + QLatin1Char('/') + QLatin1String(kStartingMarker);
    if (startThatDidNotLoad(marker)) {
        const QString aside = folder + QStringLiteral(".crashed-")
                              + QString::number(QDateTime::currentSecsSinceEpoch());
        const bool moved = QDir().rename(folder, aside);
        qWarning().noquote() << "The last start ended before its window was loaded: its compiled screens"
                             << (moved ? "were set aside in " + aside : QStringLiteral("could not be set aside"))
                             << "and are compiled again";
        if (!moved)
            qputenv("QML_DISABLE_DISK_CACHE", "1");
    } else if (const QStringList damaged = setAsideDamagedUnits(folder); !damaged.isEmpty()) {
        qWarning().noquote() << damaged.size() << "compiled screens of" << folder
                             << "were not whole and were set aside:" << damaged.join(QLatin1String(", "));
    }
    markStart(marker);
}

void windowLoaded()
{
    const QString folder = qEnvironmentVariable(kCachePathVariable);
    if (!folder.isEmpty())
        QFile::remove(folder + QLatin1Char('/') + QLatin1String(kStartingMarker));
}

} // namespace halvora::qmlcache
