#include "QmlCacheFolder.h"

#include "ApplicationVersionInfo.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

#include <algorithm>

namespace halvora::qmlcache {

namespace {

constexpr char kCachePathVariable[] = "QML_DISK_CACHE_PATH";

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

void useFolderOfThisBuild()
{
    const QString identity = buildIdentity();
    // A program this one starts inherits the place already chosen for this build.
    if (qEnvironmentVariable(kCachePathVariable).endsWith(QLatin1Char('/') + identity))
        return;
    qputenv(kCachePathVariable, QFile::encodeName(folderFor(identity)));
}

} // namespace halvora::qmlcache
