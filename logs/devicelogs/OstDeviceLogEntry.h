#pragma once

#include "FileControlChannel.h"
#include "ShownText.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

class LogParser;
class QTimer;

// One log of one board: a file in the board's "/log" folder, a local copy in the
// producer's folder, or both. Its identity (counter, date, the log's file name on
// the board) comes from the log's name or from the header of the local copy. It
// carries the progress of its download and of its conversion into a MAT-file and
// offers QML the operations on one log. Made and listed by its producer.
class OstDeviceLogEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int logCounter READ logCounter CONSTANT)
    Q_PROPERTY(QString fileName READ getLocalFileName NOTIFY FileNameChanged)
    Q_PROPERTY(QString modelName READ getModelName NOTIFY FileNameChanged)
    // The name as the screen shows it, format characters escaped (ShownText): what the
    // search finds.
    Q_PROPERTY(QString shownFileName READ shownFileName NOTIFY FileNameChanged)
    Q_PROPERTY(bool hasOnOstDeviceLink READ isOnDevice NOTIFY IsOnOstDeviceChanged)
    Q_PROPERTY(bool hasLocalFile READ hasLocalFile NOTIFY HasLocalFileChanged)
    Q_PROPERTY(bool isLocalFileValid READ isLocalFileValid NOTIFY validLocalFileChanged)
    Q_PROPERTY(QString fileSize READ getFileSize NOTIFY fileSizeChanged)
    Q_PROPERTY(qint64 fileSizeBytes READ getFileSizeBytes NOTIFY fileSizeChanged)
    Q_PROPERTY(QDateTime createDate READ createDate CONSTANT)
    Q_PROPERTY(QString serialNumber READ serialNumber CONSTANT)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool queuedForDownload READ getQueuedForDownload NOTIFY queuedForDownloadChanged)
    Q_PROPERTY(float downloadProgress READ getDownloadProgress NOTIFY DownloadProgressChanged)
    Q_PROPERTY(bool downloading READ isDownloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool downloadFailed READ downloadFailed NOTIFY downloadFailureChanged)
    Q_PROPERTY(QString downloadFailure READ downloadFailure NOTIFY downloadFailureChanged)
    Q_PROPERTY(float parseProgress READ getParseProgress NOTIFY parseProgressChanged)
    Q_PROPERTY(QString tag1 READ getTag1 WRITE setTag1 NOTIFY Tag1Changed)
    Q_PROPERTY(QString tag2 READ getTag2 WRITE setTag2 NOTIFY Tag2Changed)
    Q_PROPERTY(QString tag3 READ getTag3 WRITE setTag3 NOTIFY Tag3Changed)
    Q_PROPERTY(QString tag4 READ getTag4 WRITE setTag4 NOTIFY Tag4Changed)

public:
    using DirEntry = FileControlChannel::DirEntry;

    // What a readable header says of the log it belongs to.
    struct HeaderIdentity
    {
        QString serial;
        QString logFileName;
        int logCounter = 0;
        QDateTime createDate;

        friend bool operator==(const HeaderIdentity &, const HeaderIdentity &) = default;
    };

    // A log in the board's listing; accepted when its name may become a local file name.
    OstDeviceLogEntry(QObject *parent, const QString &serialNumber, const DirEntry &entry);
    // A local file; accepted unless its header names another board.
    OstDeviceLogEntry(QObject *parent, const QString &serialNumber, const QString &path);
    // A conversion still running stops; the log says which file it leaves unwritten.
    ~OstDeviceLogEntry() override;

    bool isAccepted() const { return m_accepted; }
    int logCounter() const { return m_logCounter; }
    // The log's name on the board; the key by which the producer finds the entry.
    QString logFileName() const { return m_logFileName; }
    bool isOnDevice() const { return m_onDevice; }
    bool hasLocalFile() const;
    bool isLocalFileValid() const { return m_localFileValid; }
    QString localFilePath() const { return m_localFilePath; }
    QUrl localFileAddress() const { return m_localFileAddress; }
    qint64 size() const { return m_size; }
    QDateTime createDate() const { return m_createDate; }
    QString serialNumber() const { return m_serialNumber; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool removalRequested() const { return m_removalRequested; }
    bool isConverting() const { return m_converter != nullptr; }
    // While a follower is set (the queue of a batch export), a failed export is not
    // posted to the notification list: the follower tells it together with the other
    // failures of its batch, from ExportFailed.
    void setExportFollower(QObject *follower) { m_exportFollower = follower; }
    QObject *exportFollower() const { return m_exportFollower; }
    // The same for a download that the system failed (a full disk): the producer hands
    // its notice to the follower (the queue that runs the download) through
    // DownloadFailedFor, and posts it only without one.
    void setDownloadFollower(QObject *follower) { m_downloadFollower = follower; }
    QObject *downloadFollower() const { return m_downloadFollower; }

    // The identity the header of the log file at path gives; nothing when it cannot
    // be read.
    static std::optional<HeaderIdentity> identityOf(const QString &path);

    // A local file turned up for this log: takes it unless its header names another
    // board, or another log while the file does not bear this log's name, or the log
    // has another copy already. The copy it holds, changed since it was taken (another
    // log written over it), is no longer its copy: it lets go of it and refuses it.
    bool attachLocalFile(const QString &path);
    // The local file is no copy of this log: forgotten, not removed.
    void releaseLocalFile();
    // The producer names the log after its file where the file's header names a log
    // that another file holds, or the board lists the file under its own name.
    void setLogFileName(const QString &name);
    // The copy's file bears the name of another log of the list (a copy written over
    // by this log's content, or renamed so): the row shows, and exports under, this
    // log's own name, so that no two rows carry one name.
    void setCopyNamedAfterAnotherLog(bool named);
    // What the board's listing says of this log now; nothing when it is gone.
    void setDeviceFileInfo(const std::optional<DirEntry> &entry);
    void setDownloadProgress(float progress);
    // The queued download commands mark the entry while they wait.
    void setQueuedForDownload(bool queued);

    // Set by the producer from its request to the end of the download, which it
    // reports through finishDownload, with the reason when it failed. A listing in
    // between leaves the progress alone.
    bool isDownloading() const { return m_downloading; }
    void beginDownload();
    void finishDownload(bool succeeded, const QString &failure = QString());
    // The download was ended on the user's word: no copy, and no failure to show.
    void finishCancelledDownload();
    // The last download of this log failed, for the reason given; until the next one
    // begins or a local copy turns up.
    bool downloadFailed() const { return m_downloadFailed; }
    QString downloadFailure() const { return m_downloadFailure; }
    // A row made anew for a log whose last download failed says so again.
    void restoreDownloadFailure(const QString &failure) { setDownloadFailure(true, failure); }

public slots:
    void removeLocalFile();
    void removeFileOnDevice();
    bool renameFile(QString newName);
    void parseLog(QString outputFilePath);
    void downloadLog();
    QString getLocalFileName() const;
    QString shownFileName() const { return ShownText::visible(getLocalFileName()); }
    bool getQueuedForDownload() const { return m_queuedForDownload; }
    float getDownloadProgress() const { return m_downloadProgress; }
    float getParseProgress() const { return m_parseProgress; }

signals:
    void RequestRemove(OstDeviceLogEntry *self);
    void DownloadFromOstDevice(QString filePath);
    void RemoveOnOstDevice(QString filePath);
    void RenameOnOstDevice(QString filePath, QString newFileName); // the producer forwards it; nothing emits it yet
    void FileNameChanged(QString fileName);
    void IsOnOstDeviceChanged(bool onDevice);
    void HasLocalFileChanged(bool hasLocalFile);
    void validLocalFileChanged(bool valid);
    void queuedForDownloadChanged(bool queued);
    void DownloadProgressChanged(float progress);
    void downloadFailureChanged();
    void downloadingChanged();
    void parseProgressChanged(float progress);
    void Tag1Changed(QString tag);
    void Tag2Changed(QString tag);
    void Tag3Changed(QString tag);
    void Tag4Changed(QString tag);
    void selectedChanged(bool selected);
    void fileSizeChanged();
    // The end of a download the producer started for this log: the local copy is
    // there (true), or the download was refused, failed or cut off (false).
    void DownloadFinished(bool succeeded);
    // Before DownloadFinished, to the download follower: the download into folder failed
    // for the system's cause, and notice is what the notification of this log alone says.
    void DownloadFailedFor(QString notice, QString folder, QString cause);
    // A conversion into a MAT-file that ended well, with the file it wrote.
    void Exported(QUrl outputFile);
    // A conversion into a MAT-file that failed, with the file it was to write, what the
    // notification of this log alone says, and the system's cause when the file could
    // not be written (empty when the failure was this log's own). The notification list
    // says why, from the entry, or from its export follower.
    void ExportFailed(QUrl outputFile, QString notice, QString cause);

private slots:
    QString getFileSize() const;
    qint64 getFileSizeBytes() const { return m_size; }
    void setParseProgress(float progress);
    QString getModelName() const;
    QString getTag1() const { return m_tags[0]; }
    QString getTag2() const { return m_tags[1]; }
    QString getTag3() const { return m_tags[2]; }
    QString getTag4() const { return m_tags[3]; }
    void setTag1(QString tag);
    void setTag2(QString tag);
    void setTag3(QString tag);
    void setTag4(QString tag);

private:
    void takeIdentityFromName(const QString &name);
    void requestRemoval();
    void markLocalFileInvalid();
    void setDownloadFailure(bool failed, const QString &failure);
    void conversionFinished(const QUrl &fileUrl, const QUrl &outputLocation, bool succeeded, const QString &message,
                            const QString &cause);
    // Posts the notice of a failed export unless a follower tells it, and says it failed.
    void exportFailed(const QUrl &outputFile, const QString &notice, const QString &cause);
    // The conversion reports every step of it, a dozen for a small log: the list's row
    // hears of the first step and the end at once, of the steps between at most every
    // ProgressInterval, and of the last step before a pause. Each change the rows hear
    // of costs the window's thread, and a batch converts thousands of logs.
    static constexpr int ProgressInterval = 100; // ms
    void showParseProgress();
    QTimer *m_parseProgressTimer = nullptr; // made by the first step that waits
    bool m_parseProgressPending = false;
    // The local file is the one now, taken with what its header said then.
    void takeLocalCopy(const std::optional<HeaderIdentity> &header);
    // How the local file differs from the copy that was taken: empty when it does not.
    QString copyChange() const;

    bool m_accepted = false;
    QString m_serialNumber;
    int m_logCounter = 0;
    QString m_logFileName;
    bool m_onDevice = false;
    // A path, not a QFile: a board lists thousands of logs, and a file object for each
    // costs more than the rest of the entry.
    QString m_localFilePath;
    QString m_localFileName;
    bool m_copyNamedAfterAnotherLog = false;
    QUrl m_localFileAddress;
    // The local copy as it was when it was taken; an export checks that it still is.
    std::optional<HeaderIdentity> m_copyHeader;
    qint64 m_copySize = 0;
    bool m_localFileValid = true;
    qint64 m_size = 0;
    QDateTime m_createDate;
    bool m_queuedForDownload = false;
    bool m_downloading = false;
    bool m_downloadFailed = false;
    QString m_downloadFailure;
    float m_downloadProgress = 0;
    float m_parseProgress = 0;
    LogParser *m_converter = nullptr; // the running conversion's, a child of the entry
    QPointer<QObject> m_exportFollower;
    QPointer<QObject> m_downloadFollower;
    QString m_exportPath; // the file the running conversion writes
    bool m_selected = false;
    bool m_removalRequested = false;
    std::array<QString, 4> m_tags;
};
