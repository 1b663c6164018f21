/*
 * Maps test-relative names onto real paths and works on them. path decides where a name lies, and
 * all methods except home go through it. The writing methods make missing folders first, and they
 * return the name's URL on success or an empty URL or false on failure.
 */
#include "TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString TestFolders::path(const QString &relative)
{
    if (relative.startsWith(QLatin1String("~/")))
        return QDir::homePath() + relative.mid(1);
    return QDir::temp().filePath(QStringLiteral("test-folders/") + relative);
}

QUrl TestFolders::home()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

QUrl TestFolders::folder(const QString &relative)
{
    return QDir().mkpath(path(relative)) ? url(relative) : QUrl();
}

QUrl TestFolders::file(const QString &relative, const QByteArray &content)
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        return {};
    return url(relative);
}

bool TestFolders::emptyFiles(const QString &relative, int count, const QString &extension)
{
    const QDir folder(path(relative));
    if (!QDir().mkpath(folder.path()))
        return false;
    for (int i = 0; i < count; ++i) {
        // The number is padded with zeros to five digits, so 7 with extension "txt" names
        // file00007.txt.
        QFile file(folder.filePath(QStringLiteral("file%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(extension)));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

QUrl TestFolders::copy(const QUrl &from, const QString &relative)
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy does not overwrite an existing file, so an earlier copy is removed first.
    QFile::remove(target);
    return QFile::copy(from.toLocalFile(), target) ? url(relative) : QUrl();
}

bool TestFolders::remove(const QString &relative)
{
    const QString target = path(relative);
    // A folder is removed with its contents; anything else is removed as a single file.
    if (QFileInfo(target).isDir())
        return QDir(target).removeRecursively();
    return QFile::remove(target);
}

bool TestFolders::enter(const QString &relative)
{
    return QDir::setCurrent(path(relative));
}
