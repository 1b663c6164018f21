#pragma once

#include "DownloadedCopies.h"
#include "FileControlChannel.h"
#include "LogNameIndex.h"
#include "OstDeviceLogEntry.h"
#include "QOlm.h"
#include "Zelto.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QItemSelection>
#include <QJsonObject>
#include <QModelIndexList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class HeldFileLock;

class QTimer;

// The logs of one board serial number: the serial's folder inside "LogData" with
// the downloaded or imported logs and ".deviceType.json" (the board's type name),
// and one entry per log, whether the log lies on the board, here, or both. QML sees
// the entries through a sorted and filtered list.
//
// While its board is attached it opens the board's file service, lists the board's
// "/log" folder into the entries, downloads one log at a time into its folder,
// removes logs on the board one after the other and reads the board's storage
// figures. A download is written to "<name>.part" and renamed when it is complete,
// so a download cut off never leaves a partial log under the log's name.
class OstDeviceLogProducer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QSortFilterProxyModel *ostDeviceLogEntryList READ sortedList NOTIFY LogListChanged)
    Q_PROPERTY(QString serialNumber READ serialNumber CONSTANT)
    Q_PROPERTY(quint64 totalStorageSize READ totalStorageSize NOTIFY SizeInfoChanged)
    Q_PROPERTY(float usedStorage READ usedStorage NOTIFY SizeInfoChanged)
    Q_PROPERTY(bool deviceIsConnected READ deviceIsConnected NOTIFY DeviceConnected)
    Q_PROPERTY(QString deviceType READ deviceType NOTIFY DeviceTypeChanged)
    Q_PROPERTY(float currentDownloadProgress READ currentDownloadProgress NOTIFY CurrentDownloadProgressChanged)
    Q_PROPERTY(bool deletingOnDevice READ deletingOnDevice NOTIFY deletingOnDeviceChanged)
    // Whether the attached board has listed its logs (until then the list does not
    // know what the board holds), and whether its last answer to a listing was a
    // failure: what the list shows of the board may then be stale or missing.
    Q_PROPERTY(bool boardListed READ boardListed NOTIFY ListingStateChanged)
    Q_PROPERTY(bool listingFailed READ listingFailed NOTIFY ListingStateChanged)

public:
    using DirEntry = FileControlChannel::DirEntry;
    using EntryList = qolm::QOlm<OstDeviceLogEntry>;

    static constexpr const char *DeviceTypeKey = "extended_device_type";
    // The board's serial, kept in the folder when the folder's name is not the serial.
    static constexpr const char *SerialKey = "serial_number";

    // The folder name of a serial inside "LogData": the serial itself when it can name
    // a folder; otherwise (a "/", a backslash, ":", a control character, a leading ".", an
    // empty or very long serial) what can be kept of it, "~" and the start of its
    // SHA-256, so that no two serials share a folder.
    static QString folderNameFor(const QString &serialNumber);
    // The serial whose logs a folder of "LogData" holds.
    static QString serialOfFolder(const QDir &folder);

    OstDeviceLogProducer(QObject *parent, const QString &serialNumber);
    ~OstDeviceLogProducer() override;

    // False when the folder cannot be made; such a producer has no lists and is not used.
    bool isValid() const { return m_valid; }
    QString serialNumber() const { return m_serialNumber; }
    QDir folder() const { return m_folder; }
    EntryList *entryList() const { return m_entries; }
    // The listed entries in list order (by log counter).
    QList<OstDeviceLogEntry *> entries() const;
    QSortFilterProxyModel *sortedList() const { return m_sorted; }
    Zelto *device() const { return m_board; }
    FileControlChannel *fileControl() const { return m_fileControl; }

    quint64 totalStorageSize() const { return m_totalStorage / 1000; }
    float usedStorage() const;
    bool deviceIsConnected() const { return m_board != nullptr; }
    QString deviceType() const;
    float currentDownloadProgress() const;
    bool deletingOnDevice() const { return !m_removalQueue.isEmpty(); }
    bool boardListed() const { return m_boardListed; }
    bool listingFailed() const { return m_listingFailed; }

    // The entry that holds the file now, or nothing when the file was not taken.
    OstDeviceLogEntry *addLocalLogFile(const QString &path);
    // The first row of the list (by log counter) for the log of that name.
    OstDeviceLogEntry *findEntry(const QString &logFileName) const;
    OstDeviceLogEntry *addDeviceEntry(const DirEntry &entry);
    // Lists the board's logs that have no entry yet, in one change of the list.
    void addDeviceEntries(const QList<DirEntry> &entries);
    OstDeviceLogEntry *addLocalEntry(const QString &path);

    // The reasons the last downloads of logs failed, by the log's name on the board:
    // a row made anew when the board lists its logs again still says it, until the
    // user downloads that log again. A producer made again for the same board takes
    // over those of the one before.
    QHash<QString, QString> downloadFailures() const { return m_downloadFailures; }
    void setDownloadFailures(const QHash<QString, QString> &failures) { m_downloadFailures = failures; }

    QVariant readDeviceInfo(const QString &key, const QVariant &defaultValue) const;
    bool writeDeviceInfo(const QString &key, const QVariant &value);

    void setDevice(Zelto *board, bool visible);
    void setVisibility(bool visible);
    void setCurrentDownload(OstDeviceLogEntry *entry);
    // Ends the entry's download, waiting or under way, without a notice: its partial
    // file goes and the entry reports the download as not done. False when no download
    // of that entry runs here.
    bool cancelDownload(OstDeviceLogEntry *entry);

public slots:
    void removeAllLocalLogs();
    void removeAllZeltoLogs();
    void removeSelectedZeltoLogs(QModelIndexList selection);
    void initOstDeviceLogs();
    void initLocalLogs();
    void setSortColumn(QByteArray columnName, Qt::SortOrder order);
    void setFilterQuery(QString filterQuery);
    QItemSelection getAllLogsSelection();
    QItemSelection getRangeLogsSelection(int A, int B);
    void QueryZeltoFileRemove(QString filePath);
    // Why logs cannot be deleted from the board now, as the end of a sentence (no board,
    // its application runs, its files cannot be reached); empty when they can. The
    // removals are refused for that reason.
    QString boardRemovalRefusal() const;

signals:
    void RequestRemove(OstDeviceLogProducer *self);
    void LogListChanged();
    void SizeInfoChanged();
    void DeviceConnected(bool connected);
    void DeviceTypeChanged();
    void deletingOnDeviceChanged();
    void ListingStateChanged();
    void QueryZeltoFileControl(bool openService);
    void QueryZeltoLogList(QString filePath);
    void QueryZeltoDownloadLog(QString filePath, QString localFilePath);
    void QueryZeltoFileRename(QString filePath, QString newFileName);
    void QueryAvailableStorage();
    void CurrentDownloadProgressChanged();
    // One of the producer's logs was converted into a MAT-file.
    void LogExported(QUrl outputFile);

private slots:
    void removeLog(OstDeviceLogEntry *self);
    void setFileControlChannel(FileControlChannel *fileControlChannel);
    void startOstDeviceDownloadLog(QString filePath);
    void handleDownloadProgressUpdate(float progress, QString fileName);
    void handleOstDeviceLogDirListCompleted(FileControlChannel::ResponseCode response,
                                            QList<FileControlChannel::DirEntry> dirEntries);
    void handleOstDeviceDownloadLogCompleted(FileControlChannel::ResponseCode response, QString outputFilePath,
                                             QString cause);
    void handleOstDeviceRemoveLogCompleted(FileControlChannel::ResponseCode response, QString logPath);
    void handleOstDeviceRenameLogCompleted(FileControlChannel::ResponseCode response, QString logPath);
    void handleOstDeviceAvailableStorageCompleted(FileControlChannel::ResponseCode response, qulonglong totalSize,
                                                  qulonglong freeSize,
                                                  filectrlpayload::AvailableStorage::FSStatus status);
    void sendDownloadRequest(QString filePath, QString localFilePath);

private:
    // The download the producer asked the board for, from the request to its end.
    struct PendingDownload
    {
        QPointer<OstDeviceLogEntry> entry;
        QString partPath;  // what the file service writes
        QString finalPath; // the log's name in the folder, once complete
        // Held from before the partial file is made until it is gone or in place.
        std::unique_ptr<HeldFileLock> claim;
    };

    static void registerQmlTypes();
    std::optional<QJsonObject> readDeviceInfoFile() const;
    QStringList localLogFiles() const;
    // Lists the folder's logs, each taken by its entry or a new one.
    void takeLocalLogs();
    // Names the logs of the folder whose names are not UTF-8 text, once each.
    void tellUndecodable();
    // A row whose copy bears another row's log name shows its own log's name.
    void keepShownNamesApart();
    OstDeviceLogEntry *listEntry(OstDeviceLogEntry *entry);
    void connectEntry(OstDeviceLogEntry *entry);
    // The row before which an entry of this counter goes: after every entry of the same
    // or a lower counter.
    int rowForCounter(int counter) const;
    // The entry that takes a file of the folder, found or made; nothing when it is not
    // taken. headerName: the log its header names, empty when it cannot be read.
    OstDeviceLogEntry *takeLocalFile(const QString &path, const QString &headerName);
    void connectFileControl();
    void dropFileControlConnections();
    // where: the local path that stands in the way, when that is the cause.
    void failPendingDownload(const QString &reason, const QString &where = QString());
    // The download of the log of that name ended without a local copy: the user is
    // told which log and why (and where, when a file is the cause), and so is its
    // entry (when there is one), whose row shows the short reason. A failure of the
    // system's cause (given) goes to the entry's download follower, when it has one.
    void failDownload(OstDeviceLogEntry *entry, const QString &name, const QString &reason,
                      const QString &where = QString(), const QString &cause = QString());
    // That the log could not be written into the folder, for the system's cause.
    QString unwritten(const QString &cause) const;
    // Why the file service's download failed, as the end of a sentence.
    static QString failureReason(FileControlChannel::ResponseCode response);
    void endCancelledDownload(OstDeviceLogEntry *entry);
    void clearRemovalQueue();
    // A board lists thousands of logs: its listing is taken in a share at a time, one
    // share per turn of the event loop, so that the window's thread goes on answering
    // while it comes. First it is sorted out, ListingScanSlice steps a turn (which of its
    // entries are logs, which of them name a copy here, which the list has and which it
    // lacks), then the logs the list lacks are taken in, ListingSlice a turn. The list
    // has changed (LogListChanged) once the last is in. A new row costs the thread 50 to
    // 140 us in a Release build (its entry, the entry's connections, the list's relay of
    // its changes): 256 a turn held it 12 to 36 ms, three times that beside a busy loop
    // per core.
    static constexpr qsizetype ListingScanSlice = 4096;
    static constexpr qsizetype ListingSlice = 64;
    // The board's listing while it is taken in.
    struct ListingIntake
    {
        enum class Stage { SortOut, NameCopies, Match, TakeIn };
        QList<DirEntry> listing; // as the board sent it, never changed
        Stage stage = Stage::SortOut;
        bool sortedOutOverTurns = false;
        qsizetype next = 0;    // in listing, logs, logs again and toTakeIn, by stage
        QList<qsizetype> logs; // the listing's logs that can name a file here
        QStringList unusable;  // the shown names of the others
        std::optional<QHash<QString, QPointer<OstDeviceLogEntry>>> copiesByFileName;
        QSet<const QObject *> seen; // the entries the listing names
        QSet<QString> lackedNames;
        QList<std::pair<int, qsizetype>> toTakeIn; // the counter and place in listing of each log lacked
    };
    void takeInListingStep();
    // One stage's share of the budget; what it spent.
    qsizetype sortOutListing(qsizetype budget);
    // The entries the listing does not name are no longer on the board, and the logs
    // the list lacks go in newest first.
    void endMatching();
    void takeInListingSlice();
    void scheduleListingStep();
    void dropListingToTakeIn();
    // A board log that no row names may be the log of a copy named after its header.
    void nameCopyAfterBoardLog(const QString &name);
    std::optional<ListingIntake> m_intake;
    bool m_listingSlicePending = false;
    void setListingState(bool listed, bool failed);
    // Under the title of a failed download, or the one given.
    void postWarning(const QString &message) const;
    void postWarning(const QString &title, const QString &message) const;

    // The download's progress as the file service reports it, for every message of the
    // board: the entry hears of it at most every ProgressInterval (and of the end at
    // once), as each change the window shows costs it a frame, and a fast download
    // would bring thousands.
    static constexpr int ProgressInterval = 100; // ms
    void showProgress();
    // A download that ended shows no later step of its progress.
    void discardProgress();
    QTimer *m_progressTimer = nullptr;
    QPointer<OstDeviceLogEntry> m_progressEntry;
    float m_progress = 0;
    bool m_progressPending = false;

    OstDeviceLogEntry *m_currentDownload = nullptr; // reset when it is destroyed
    QMetaObject::Connection m_currentDownloadProgress;
    QMetaObject::Connection m_currentDownloadDestroyed;
    bool m_valid = false;
    QString m_serialNumber;
    QDir m_folder;
    // The logs already named as not listed for names that are not UTF-8 text.
    QStringList m_undecodableTold;
    QFile m_typeFile;
    // What the folder's logs were when they were downloaded.
    DownloadedCopies m_copies;
    // The board's logs last left out for names that cannot name a file here.
    QStringList m_unusableBoardLogs;
    EntryList *m_entries = nullptr;
    // The rows of m_entries by their log's name: added and removed with the rows (the
    // list says each), renamed where the producer renames an entry.
    LogNameIndex m_names;
    QSortFilterProxyModel *m_sorted = nullptr;
    QPointer<Zelto> m_board;
    QPointer<FileControlChannel> m_fileControl;
    bool m_visible = false;
    bool m_boardListed = false;
    bool m_listingFailed = false;
    int m_pendingRemovals = 0;
    quint64 m_totalStorage = 0;
    quint64 m_freeStorage = 0;
    QList<QMetaObject::Connection> m_fileControlConnections;
    QStringList m_removalQueue;
    std::optional<PendingDownload> m_pendingDownload;
    QHash<QString, QString> m_downloadFailures;
};
