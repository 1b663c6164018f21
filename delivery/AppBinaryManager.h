#pragma once

#include "AppFile.h"
#include "ApplicationFolders.h"
#include "QOlm.h"
#include "SearchFilterProxyModel.h"
#include "SoftwareUpdate.h"
#include "UploadFlow.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class OstDevice;
class QFileSystemWatcher;

// The binary list: every application file in the user's binaries folder, kept in
// step with the folder, shown to QML sorted and filtered (appBinaryList). Binaries
// arrive from the list screen (import, drag and drop), from "halvora:upload_app"
// links and from the file dialog. Their uploads to the selected board, with the
// prompts around them, are the UploadFlow's; the manager hands it the board, the
// binaries that join the list and the ready-made upload images. Main thread only: the
// bytes of an imported binary are read and copied on a worker thread, one import after
// the other, and the file is listed back on the main thread in the order the imports
// came. The files of the folder are read whole (for the digest an upload checks) on a
// worker thread too, those there as the manager is made as well: a library of large
// binaries takes seconds to read, which the window does not wait for. They are listed
// back on the main thread once read (`listing` is true until then); imports wait for them.
class AppBinaryManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autoUploadState READ getAutoUploadState WRITE setAutoUpload NOTIFY AutoUploadStateChanged)
    Q_PROPERTY(QSortFilterProxyModel *appBinaryList READ getAppBinaryList NOTIFY AppBinaryListChanged)
    // True while a binary or an upload image is being uploaded to the board, or waits
    // for the board's update service to be uploaded.
    Q_PROPERTY(bool uploading READ isUploading NOTIFY uploadingChanged)
    // True while files of the folder are being read to be listed.
    Q_PROPERTY(bool listing READ isListing NOTIFY listingChanged)

public:
    using AppFileList = qolm::QOlm<AppFile>;
    // Hands a folder to the desktop to show; true when it was handed over.
    using FolderOpener = std::function<bool(const QUrl &folder)>;

    // readDigest reads the digest of each file of the folder (AppFile::readDigest unless given).
    explicit AppBinaryManager(QObject *parent = nullptr, ApplicationFolders &folders = ApplicationFolders::instance(),
                              AppFile::DigestReader readDigest = {});
    ~AppBinaryManager() override;

    AppFileList *appFiles() { return &m_appFiles; }
    QString binariesFolder() const { return m_binariesDir.absolutePath(); }
    bool isReady() const { return m_ready; }
    bool isWatching() const { return m_watcher != nullptr; }
    // True while files of the folder are being read to be listed.
    bool isListing() const { return !m_reading.empty(); }
    // True while imported binaries, or files new in the folder, are still being read or copied.
    bool isImporting() const { return m_importing != nullptr || !m_reading.empty(); }
    UploadFlow *uploadFlow() { return &m_flow; }
    bool isUploading() const { return m_flow.isUploading(); }
    UploadFlow::State uploadFlowState() const { return m_flow.state(); }
    // The key of the current prompt in the notification list; 0 for none.
    NotificationKey notificationKey() const { return m_flow.notificationKey(); }
    AppFile *pendingAppFile() const { return m_flow.pendingFile(); }
    Zelto *board() const { return m_flow.board(); }
    SoftwareUpdate *updateChannel() const { return m_flow.updateChannel(); }
    qint32 boardFirmwareNumber() const { return m_flow.boardFirmwareNumber(); }
    bool boardFirmwareVerified() const { return m_flow.boardFirmwareVerified(); }
    qint32 boardTargetTypeIndex() const { return m_flow.boardTargetTypeIndex(); }
    QByteArray boardBuildId() const { return m_flow.boardBuildId(); }

    // Replaces the desktop's file manager (QDesktopServices) for the binaries folder.
    void setFolderOpener(FolderOpener opener) { m_folderOpener = std::move(opener); }

    Q_INVOKABLE QString getBinaryNameByBuildID(const QByteArray &buildID) const;
    Q_INVOKABLE int openExplorerWindowBinaries();

signals:
    void AutoUploadStateChanged(bool state);
    void AppBinaryListChanged();
    void UploadProgressUpdated(float progress);
    void UploadStateUpdated(SoftwareUpdate::UpdateState state);
    void ConnectedDeviceUpdated();
    void DeviceFirmwareVerified(bool verified);
    void DeviceVerifiedProgressUpdated(float progress);
    void DeviceSelected(bool selected);
    void QueryZeltoSoftwareUpdate(bool openService);
    // A file handed over (by a link or the desktop) could not be taken; the message
    // says why, for the window to show.
    void importFailed(QString message);
    void uploadingChanged(bool uploading);
    void listingChanged(bool listing);

public slots:
    void setAutoUpload(bool enabled);
    void removeAll();
    void uploadApbBinary(const QString &binPath);
    void uploadApbBinaryUrl(const QUrl &binPath);
    void pushElfBinaryFromFile(const QString &binPath);
    void pushElfBinaryFromUri(const QString &binPath, const QString &version, const QString &buildID,
                              const QString &boardType, quint32 flags = 0);
    void handleFolderChanged();
    void setDevice(const OstDevice *device) { m_flow.setDevice(device); }
    void setVisibility(bool isVisible);
    void setSortColumn(const QByteArray &column_name, Qt::SortOrder order);
    void setFilterQuery(const QString &filter_query);
    void importAppBinary(const QUrl &path);
    void setSoftwareUpdateChannel(SoftwareUpdate *softwareUpdateChannel)
    {
        m_flow.setSoftwareUpdateChannel(softwareUpdateChannel);
    }
    void flashApbBinary(QSharedPointer<QBuffer> binData) { m_flow.flashApbBinary(std::move(binData)); }
    // What the board reports reaches the flow; the names stay for QML and for callers
    // that play a board.
    void updateChannelStateReceived(SoftwareUpdate::UpdateState value) { m_flow.updateStateReceived(value); }
    void flashApp(AppFile *self, QSharedPointer<QBuffer> binData) { m_flow.flashApp(self, std::move(binData)); }
    void zeltoFirmwareVersionUpdated(bool verified, const QString &version, int timeoutBootTime = 0,
                                     int remainingTime = 0)
    {
        m_flow.firmwareStateReceived(verified, version, timeoutBootTime, remainingTime);
    }
    void buildIDUpdated(const QByteArray &buildID) { m_flow.buildIdReceived(buildID); }
    void zeltoAppRunStatusUpdated(ControlChannel::AppStatus runStatus) { m_flow.appStatusReceived(runStatus); }
    void popAppBinInstance(AppFile *self);
    bool getAutoUploadState() const { return m_autoUpload; }
    QSortFilterProxyModel *getAppBinaryList() { return &m_proxy; }

private:
    // False, with a warning in the window, when the file handed over is not there.
    bool handedOverFileExists(const QString &path, const QString &title);
    // Tells the user, in the list's notifications and in the window, why a file handed
    // over is not taken.
    void refuseHandedOver(const QString &title, const QString &message);
    // A binary to bring into the list, as the import was asked for.
    struct ImportRequest
    {
        QString path;
        bool autoUpload = false;
        QString version;
        QString buildId;
        QString boardType;
        quint32 flags = 0;
        bool selected = false;
        bool announceListChange = false; // AppBinaryListChanged once it is listed
        bool fromLink = false;
        // False once the listed binary it was the same as has gone: it is then imported.
        bool compareWithListed = true;
    };

    static void registerQmlTypes();
    // Makes the binaries folder when it is not there (it may have been removed while the
    // program runs) and follows it; false, with the reason for the user, when it cannot be made.
    bool ensureBinariesFolder(QString *problem);
    // Lists the folder as it now is: rows whose files went or changed leave at once, new
    // files are read on a worker thread and listed once all are read.
    void scan();
    // Lists the files that a worker read, once it is done; a file that changed while it
    // was read is read again.
    void finishReading();
    // Lists a file of the folder that was read, or names it as left out.
    void listRead(AppFile *file);
    // Names a file of the folder that is not listed, once for each state of the file.
    void tellLeftOut(const QFileInfo &entry, const QString &reason);
    // Names the files of the folder whose names are not UTF-8 text, once each.
    void tellUndecodable();
    // An import that is the listed binary `listed`: the row stands for it.
    void takeAgain(AppFile *listed, const ImportRequest &request);
    // Checks a binary named from outside before anything else of it is read: a regular
    // file within the size an application file may have, and, when it is an ELF file,
    // one that runs on the board. A refusal is posted with its reason.
    bool mayImport(const QString &path);
    // Lists a file that was read or imported (it becomes a child of the manager, or is
    // deleted when it is not listed); 0, or -1 when it is not listed.
    int listFile(AppFile *file, bool autoUpload, bool selected);
    // Queues an import; its file is read and copied on a worker thread.
    void enqueueImport(ImportRequest request);
    void startNextImport();
    void finishImport();
    AppFile *listedFileAt(const QString &path) const;
    AppFile *listedFileWithBuildId(const QByteArray &buildId) const;
    // Deletes an unlisted file object once no prompt and no upload needs it any more.
    void releaseIfUnneeded(AppFile *file);
    bool isListed(const AppFile *file) const;
    void unlist(AppFile *file);
    void indexListed(AppFile *file);
    // The folder or a listed file changed: it is scanned, once an import that runs is listed.
    void folderChanged();
    // Watches every listed file, so that a file written over in place is seen.
    void watchListedFiles();
    // A listed file is no longer the build that was listed: it is read again.
    void listAgain(AppFile *file);
    void suspendWatching();
    void resumeWatching();

    static void postWarning(const QString &title, const QString &message);

    ApplicationFolders &m_folders;
    AppFile::DigestReader m_readDigest;
    // Set as the manager goes: the files still to read are left unread.
    std::atomic_bool m_stopReading{false};
    QDir m_binariesDir;
    bool m_hasBinariesDir = false;
    // The files of the folder that were left out and said so, with their stamps then.
    QHash<QString, std::optional<FileStamp>> m_leftOut;
    const QStringList m_nameFilters{QStringLiteral("*.hapbf")};
    QFileSystemWatcher *m_watcher = nullptr;
    // The imports still to come, and the one that runs: its file is out of everyone's
    // reach until the worker is done with it.
    std::deque<ImportRequest> m_imports;
    ImportRequest m_currentImport;
    std::unique_ptr<AppFile> m_importing;
    QFutureWatcher<bool> m_importLoad;
    // Files new in the folder, read on a worker thread, with their size and time when
    // the reading began.
    struct FileToRead
    {
        std::unique_ptr<AppFile> file;
        std::optional<FileStamp> stamp; // as the scan found it
    };
    std::vector<FileToRead> m_reading;
    QElapsedTimer m_readingClock; // since the files being read were listed
    QFutureWatcher<void> m_readLoad;
    // The folder changed while an import ran or new files were read: it is scanned once
    // they are listed, so that the scan does not list the imported file first.
    bool m_folderChangedWhileImporting = false;
    // The files already named as not listed for names that are not UTF-8 text.
    QSet<QString> m_undecodableTold;
    AppFileList m_appFiles{nullptr, {}, QByteArrayLiteral("fileName")};
    // The listed files by their path and by the path its links resolve to (as they were
    // when listed), and each one's resolved path: a look-up that costs nothing whatever
    // the library holds, where resolving every listed path anew made a start with
    // thousands of binaries take as long as their count squared.
    QHash<QString, AppFile *> m_listedAt;
    QHash<const AppFile *, QString> m_resolvedPathOf;
    SearchFilterProxyModel m_proxy;
    bool m_autoUpload = true;
    bool m_ready = false;
    bool m_visible = false;
    FolderOpener m_folderOpener;

    // The files refer to the board values the flow keeps; they are deleted first.
    UploadFlow m_flow;
};
