#include "TypedLocation.h"

#include <QDir>
#include <QFileInfo>

QString TypedLocation::pathFrom(const QString &shownFolder, const QString &text, const QString &home)
{
    if (text.isEmpty())
        return {};
    QString path = text;
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    else if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = home + path.mid(1);
    else if (QDir::isRelativePath(path))
        path = shownFolder + QLatin1Char('/') + path;
    QString clean = QDir::cleanPath(path);
    // Above the root is the root, as a shell takes it.
    while (clean == QLatin1String("/..") || clean.startsWith(QLatin1String("/../")))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

QVariantMap TypedLocation::resolve(const QUrl &shownFolder, const QString &text) const
{
    const QString path = pathFrom(shownFolder.toLocalFile(), text, QDir::homePath());
    if (path.isEmpty())
        return {{QStringLiteral("url"), QUrl()}, {QStringLiteral("folder"), false}, {QStringLiteral("file"), false}};
    const QFileInfo info(path);
    return {{QStringLiteral("url"), QUrl::fromLocalFile(path)},
            {QStringLiteral("folder"), info.isDir()},
            {QStringLiteral("file"), info.exists() && !info.isDir()}};
}

QUrl TypedLocation::folderToOpen(const QUrl &remembered) const
{
    if (remembered.isLocalFile() && QFileInfo(remembered.toLocalFile()).isDir())
        return remembered;
    return QUrl::fromLocalFile(QDir::homePath());
}
