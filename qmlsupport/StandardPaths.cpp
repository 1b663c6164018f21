/*
 * Builds paths under Qt's standard locations by joining a base folder, the group and a file name
 * with "/". The user-data, hidden-data, config and cache paths take the group and have their
 * folder made on every call. The temp, downloads and resource paths take no group and create
 * nothing.
 */
#include "StandardPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

StandardPaths::StandardPaths(QObject *parent)
    : QObject(parent)
{
}

void StandardPaths::setGroup(const QString &group)
{
    // Setting the same text emits nothing, so bindings on group are not run again.
    if (group == m_group)
        return;
    m_group = group;
    emit groupChanged();
}

// Plain concatenation with "/": base, the group (whose folder is then created) and
// the file name. The file itself is never created.
QString StandardPaths::pathIn(const QString &base, Grouping grouping, const QString &fileName) const
{
    QString path = base;
    if (grouping == Grouping::WithGroup) {
        // An empty group adds nothing. With file "a.txt", group "logs" gives base/logs/a.txt, and
        // no group gives base/a.txt.
        if (!m_group.isEmpty())
            path += QLatin1Char('/') + m_group;
        QDir().mkpath(path); // a folder that cannot be made shows when the file is used
    }
    // An empty file name returns the folder itself, with no trailing slash.
    if (!fileName.isEmpty())
        path += QLatin1Char('/') + fileName;
    return path;
}

QString StandardPaths::getHiddenUserDataPath(const QString &fileName) const
{
    return pathIn(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), Grouping::WithGroup, fileName);
}

QString StandardPaths::getUserDataPath(const QString &fileName) const
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // In Qt's test mode these files go under a qttest sub-folder of the documents folder.
    if (QStandardPaths::isTestModeEnabled())
        base += QStringLiteral("/qttest");
    // The organisation and application names are each added only when set, for example
    // Documents/Org/App/group/file.
    if (const QString organisation = QCoreApplication::organizationName(); !organisation.isEmpty())
        base += QLatin1Char('/') + organisation;
    if (const QString application = QCoreApplication::applicationName(); !application.isEmpty())
        base += QLatin1Char('/') + application;
    return pathIn(base, Grouping::WithGroup, fileName);
}

QString StandardPaths::getConfigPath(const QString &fileName) const
{
    return pathIn(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation), Grouping::WithGroup, fileName);
}

QString StandardPaths::getCachePath(const QString &fileName) const
{
    return pathIn(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), Grouping::WithGroup, fileName);
}

QString StandardPaths::getTempPath(const QString &fileName) const
{
    return pathIn(QStandardPaths::writableLocation(QStandardPaths::TempLocation), Grouping::WithoutGroup, fileName);
}

QString StandardPaths::getDownloadsPath(const QString &fileName) const
{
    return pathIn(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), Grouping::WithoutGroup, fileName);
}

QString StandardPaths::getResourcePath(const QString &fileName) const
{
    // Resources are read from a resources folder beside the executable.
    return pathIn(QCoreApplication::applicationDirPath() + QStringLiteral("/resources"), Grouping::WithoutGroup,
                  fileName);
}

QString StandardPaths::getApplicationPath() const
{
    return QCoreApplication::applicationDirPath();
}

StandardPaths *StandardPaths::subGroup(const QString &subGroup, QObject *parent) const
{
    auto *paths = new StandardPaths(parent);
    // Groups nest with "/": group "a" with sub-group "b" gives "a/b", and with no group it gives
    // just "b". When this is called from QML with no parent, the JavaScript engine owns the new
    // object.
    paths->setGroup(m_group.isEmpty() ? subGroup : m_group + QLatin1Char('/') + subGroup);
    return paths;
}
