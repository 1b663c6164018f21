#pragma once

#include "NotificationKey.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class ToolchainHandler;
struct MatlabInstallation;

// One MATLAB installation in the toolchain panel: its release and folder, the
// toolchain installed there, the last
// message of a running installation or removal, and the buttons' requests. While the
// panel is hidden, a running request shows its progress as a notification instead.
//
// The toolchain keeps one install per release, so the rows of a release found in
// several folders act as one: a request from any of them is the release's, every one
// of them shows it, and their toolchain text says that the install is the release's.
//
// Main thread only.
class InstalledMatlabEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString matlabVersion READ matlabVersion CONSTANT)
    Q_PROPERTY(QString readableMatlabVersion READ readableMatlabVersion CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)
    Q_PROPERTY(QString toolchainVersion READ toolchainVersion NOTIFY InstalledToolchainVersionChanged)
    Q_PROPERTY(bool isInstalled READ isInstalled NOTIFY InstalledToolchainVersionChanged)
    Q_PROPERTY(QString toolchainText READ toolchainText NOTIFY InstalledToolchainVersionChanged)
    Q_PROPERTY(QString latestToolchainVersion READ latestToolchainVersion NOTIFY LatestToolchainVersionChanged)
    Q_PROPERTY(bool newVersionAvailable READ newVersionAvailable NOTIFY LatestToolchainVersionChanged)
    Q_PROPERTY(QString installButtonText READ installButtonText NOTIFY InstalledToolchainVersionChanged)
    Q_PROPERTY(QString readableMsg READ readableMsg NOTIFY ReadableMsgChanged)
    Q_PROPERTY(bool errorHappened READ errorHappened NOTIFY ErrorHappenedChanged)
    Q_PROPERTY(bool waitsForDownload READ waitsForDownload NOTIFY ReadableMsgChanged)

public:
    // Throws std::invalid_argument when the MATLAB version names no release.
    InstalledMatlabEntry(QObject *parent, ToolchainHandler *handler, const MatlabInstallation &installation);

    QString matlabVersion() const { return m_matlabVersion; }
    QString readableMatlabVersion() const { return m_readableMatlabVersion; }
    // The installation's folder, which tells two installations of one release apart.
    QString folder() const;
    QString program() const { return m_program; }
    QString toolchainVersion() const { return m_toolchainVersion; }
    bool isInstalled() const { return !m_toolchainVersion.isEmpty(); }
    // The installed version as the row shows it: where the release is in several
    // folders, said to be the release's ("none" when there is none).
    QString toolchainText() const;
    // The rows of this row's release, this one among them, in the panel's order.
    void setReleaseRows(const QList<InstalledMatlabEntry *> &rows);
    QString latestToolchainVersion() const { return m_latestToolchainVersion; }
    bool newVersionAvailable() const;
    QString installButtonText() const;
    QString readableMsg() const { return m_readableMsg; }
    bool errorHappened() const { return m_errorHappened; }
    // A request was sent and its end (progress 100) has not been reported.
    bool isBusy() const { return m_busy; }
    // The row's request waits for the toolchain's download, which cancel() ends.
    bool waitsForDownload() const;
    // The key of the progress notification posted for this release; 0 when none.
    NotificationKey notificationKey() const { return m_notificationKey; }

    void setToolchainVersion(const QString &version);
    void setLatestToolchainVersion(const QString &version);
    void setPanelVisible(bool visible);

    Q_INVOKABLE void install();
    Q_INVOKABLE void uninstall();
    // Ends the download the row's request waits for; the request may be made again.
    Q_INVOKABLE void cancel();

public slots:
    void progressUpdated(QString version, QString msg, int progress, bool isError);

signals:
    void InstalledToolchainVersionChanged();
    void LatestToolchainVersionChanged();
    void ReadableMsgChanged(QString msg);
    void ErrorHappenedChanged(bool errorHappened);

private:
    // Marks every row of the release busy with a request of that title.
    void startReleaseRequest(const QString &title);
    void startRequest(const QString &title);
    // The first row of a release posts its notifications, so that one request has one.
    bool postsNotifications() const;
    void postProgressNotification(const QString &message);
    void removeProgressNotification();

    QString m_matlabVersion;
    QString m_readableMatlabVersion;
    QString m_program;
    QString m_toolchainVersion;
    QString m_latestToolchainVersion;
    QString m_readableMsg;
    bool m_errorHappened = false;
    QString m_progressTitle;
    bool m_panelVisible = false;
    bool m_busy = false;
    NotificationKey m_notificationKey = NoNotification;
    ToolchainHandler *m_handler;
    QList<InstalledMatlabEntry *> m_releaseRows;
};
