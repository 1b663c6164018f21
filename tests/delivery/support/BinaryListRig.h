#pragma once

#include "AppBinTools.h"
#include "AppBinaryManager.h"
#include "ApplicationFolders.h"
#include "ErrorHandler.h"
#include "NotificationMsgProgressButton.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A binary manager on folders of its own: the binaries folder and the manager's data
// folder below a fresh temporary folder, so that every test starts with an empty
// list. The trash is the desktop's, below XDG_DATA_HOME (the test's own).
struct BinaryListRig
{
    QTemporaryDir root;
    std::unique_ptr<ApplicationFolders> folders;
    std::unique_ptr<AppBinaryManager> manager;

    // withDataFolder false: the manager's data folder cannot be made.
    explicit BinaryListRig(bool withDataFolder = true)
    {
        ErrorHandler::instance()->clearNotifications();
        const QString base = root.path();
        QFile blocker(base + QStringLiteral("/blocker"));
        blocker.open(QIODevice::WriteOnly);
        ApplicationFolders::Locations locations;
        locations.home = [base] { return base + QStringLiteral("/home"); };
        locations.appData = [base, withDataFolder] {
            return withDataFolder ? base + QStringLiteral("/appdata") : base + QStringLiteral("/blocker/appdata");
        };
        locations.genericConfig = [base] { return QStringList{base + QStringLiteral("/config")}; };
        locations.genericData = [base] { return base + QStringLiteral("/data"); };
        folders = std::make_unique<ApplicationFolders>(locations);
        manager = std::make_unique<AppBinaryManager>(nullptr, *folders);
    }

    ~BinaryListRig()
    {
        manager.reset();
        ErrorHandler::instance()->clearNotifications();
    }

    QDir binaries() const { return QDir(manager->binariesFolder()); }
    QStringList binaryFiles() const
    {
        return binaries().entryList({QStringLiteral("*.hapbf")}, QDir::Files, QDir::Name);
    }

    static QDir trash()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                    + QStringLiteral("/Trash/files"));
    }
    static QStringList trashed() { return trash().entryList(QDir::Files, QDir::Name); }
    static void emptyTrash()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"))
            .removeRecursively();
    }

    // Waits until every import asked for is over: their files are read and copied on a
    // worker thread, and listed after that.
    [[nodiscard]] bool importsDone() const
    {
        return QTest::qWaitFor([this] { return !manager->isImporting(); }, 60000);
    }

    // Waits until the files of the folder are listed: they are read on a worker thread,
    // those there at start too.
    [[nodiscard]] bool listed() const
    {
        return QTest::qWaitFor([this] { return !manager->isListing(); }, 60000);
    }

    int count() const { return manager->appFiles()->count(); }
    AppFile *at(int row) const { return manager->appFiles()->at(row); }
    QStringList applicationNames() const
    {
        QStringList names;
        for (int row = 0; row < count(); ++row)
            names << at(row)->getApplicationName();
        names.sort();
        return names;
    }

    // The current prompt of the upload flow, or null.
    NotificationMsgProgressButton *prompt() const
    {
        return qobject_cast<NotificationMsgProgressButton *>(
            ErrorHandler::instance()->notification(manager->notificationKey()));
    }

    // The image the board must receive for a listed file: the upload image, padded to whole words.
    static QByteArray expectedImage(const AppFile *file)
    {
        AppBinTools tools;
        const QSharedPointer<QBuffer> image = tools.prepareBinary(file->filePath(), file->getBaseAppVersionNumber(),
                                                                  file->flags(), qint32(file->headerLength()));
        if (!image)
            return {};
        QByteArray bytes = image->data();
        bytes.append(QByteArray((4 - bytes.size() % 4) % 4, '\0'));
        return bytes;
    }

    static QStringList titles()
    {
        QStringList list;
        for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
            list << notification->getTitle();
        return list;
    }
};
