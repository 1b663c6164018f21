#pragma once

#include "DownloadResult.h"
#include "MatlabHelper.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class VersionControl;

// Installs the MATLAB toolchain into the MATLAB installations of this machine.
//
// One unpacked copy of the latest published toolchain package is kept in the shared
// folder "MatlabHelper/ToolchainInstall" with a "version" file naming its version;
// MATLAB is started in that folder to install from it. A request for a release is
// carried out at once when the copy is current. Otherwise it waits while the package
// is downloaded, checked, decrypted and unpacked beside the copy, which the new one
// replaces in one step only when it is whole; every waiting request then runs once.
// A package that fails on the way leaves the copy as it was, and the waiting
// requests are answered with the failure.
//
// Every request ends on its row with what happened: MATLAB's report (a failure said
// as one), or that MATLAB could not be started, or that it ended and no report came
// within a while, or that the folder cannot be written.
//
// The toolchain keeps one install per MATLAB version: its record and MATLAB's reports
// name the version alone. So a version has at most one request under way, whichever
// of its folders asked; a report is that request's and no other start's.
//
// Lives on the main thread. The package is checked and unpacked on a worker thread of
// its own, which reports through the *FromThread signal and DownloadCompleted and
// DownloadFailed from there.
class ToolchainHandler : public QObject
{
    Q_OBJECT

public:
    static constexpr char kComponent[] = "HalvoraMatlabToolchain";
    static constexpr char kFolderName[] = "MatlabHelper/ToolchainInstall";
    static constexpr char kPackageFileName[] = "HalvoraMatlabToolchain.data";
    static constexpr char kVersionFileName[] = "version";
    // The package is downloaded, read and unpacked in memory: larger ones are refused.
    static constexpr qint64 kMaximumPackageSize = 256 * 1024 * 1024;
    static constexpr qint64 kMaximumVersionFileSize = 4096;

    // The texts the rows show for a request.
    static constexpr char kStartingText[] = "Starting MATLAB.";
    static constexpr char kDownloadingText[] = "Downloading latest toolchain version.";
    // A failure of the download, the check or the unpacking is said with its reason:
    // "Unpacking the toolchain failed: the package holds more than 20,000 entries."
    static constexpr char kFailedText[] = "Downloading the toolchain failed.";
    static constexpr char kCheckFailedText[] = "The downloaded toolchain did not pass its check.";
    static constexpr char kUnpackFailedText[] = "Unpacking the toolchain failed.";
    static constexpr char kCancelledText[] = "The toolchain download was cancelled.";
    static constexpr char kFolderFailedText[] = "The toolchain folder cannot be written.";
    static constexpr char kNotStartedText[] = "MATLAB could not be started.";
    static constexpr char kNoInstallReportText[] = "MATLAB ended without reporting whether it installed the toolchain.";
    static constexpr char kNoRemovalReportText[] = "MATLAB ended without reporting whether it removed the toolchain.";
    // Before MATLAB's own words when it reports a failure.
    static constexpr char kInstallFailedText[] = "Installing the toolchain failed in MATLAB";
    static constexpr char kRemovalFailedText[] = "Removing the toolchain failed in MATLAB";

    struct Settings
    {
        // The process-wide version information when not given.
        VersionControl *versions = nullptr;
        MatlabHelper::Settings matlab;
        // How long MATLAB's report may come after MATLAB has ended (it travels as a
        // link through another start of the program) before the row says none came.
        std::chrono::milliseconds lateReportWait{5000};
    };

    explicit ToolchainHandler(QObject *parent = nullptr);
    ToolchainHandler(QObject *parent, Settings settings);
    // Stops and joins the worker; see stop().
    ~ToolchainHandler() override;

    // Ends the worker: it gives up at its next step (nothing half-unpacked replaces the
    // copy) and is joined. While it waits, releaseBlockedDeliveries is called again and
    // again: it must free a worker blocked in delivering a FromThread signal (for
    // a blocking queued connection, by removing the posted events of its receivers).
    void stop(const std::function<void()> &releaseBlockedDeliveries = {});

    MatlabHelper &matlabHelper() { return *m_matlabHelper; }
    const MatlabHelper &matlabHelper() const { return *m_matlabHelper; }
    VersionControl *versionControl() const { return m_versions; }
    // The folder of the unpacked copy; empty when it could not be made.
    QString toolchainFolderPath() const;
    // The latest published version, as last read from the version information.
    QByteArray latestVersion() const { return m_latestVersion; }
    bool isDownloading() const;
    // Ends the package download under way: every request waiting for it is answered
    // with kCancelledText and may be asked again. False when no package is being
    // downloaded (one already being unpacked goes on).
    bool cancelDownload();

    // Requests from the toolchain panel, for the installation of that program (the
    // version's first without one). False, with nothing done, while a request for that
    // MATLAB version is under way.
    bool installToolchain(const QByteArray &matlabVersion, const QString &program = {});
    bool uninstallToolchain(const QByteArray &matlabVersion, const QString &program = {});
    // Once for every MATLAB version, from its first installation.
    void installInAllMatlabs();
    // Whether a request for that MATLAB version is under way.
    bool isRequestUnderWay(const QByteArray &matlabVersion) const;
    // MATLAB's progress report, received as the link install_tc or uninstall_tc.
    void handleInstallUri(const QByteArray &version, const QByteArray &msg, int progress, int flags, bool isUninstall);

public slots:
    void handleDownloadsReady();
    void handleDownloadError(int index);
    void queryToolchainVersion();

signals:
    void VersionInfoAvailable();
    void InstalledToolchainsChanged();
    // A package was unpacked and has replaced the copy (worker thread).
    void DownloadCompleted();
    // A download, check, decryption or unpacking failed; the copy stays as it was.
    void DownloadFailed();
    void InstallProgressUpdated(QString version, QString msg, int progress, bool isError);
    // The same, emitted on the worker thread.
    void InstallProgressUpdatedFromThread(QString version, QString msg, int progress, bool isError);

private:
    // What the version information listed when the download started.
    struct Package
    {
        QByteArray version;
        QString file;
        QString sha256;
    };
    enum class Emitter { MainThread, Worker };

    // One MATLAB installation asked to install or remove the toolchain.
    struct Target
    {
        QByteArray version;
        QString program;

        bool operator<(const Target &other) const
        {
            return version != other.version ? version < other.version : program < other.program;
        }
    };

    bool request(const Target &target, bool isUninstall);
    // The request of that version has ended; it may be asked again.
    void endRequest(const QByteArray &matlabVersion);
    void startInMatlab(const Target &target, bool isUninstall, const QByteArray &toolchainVersion, Emitter emitter);
    bool isLocalToolchainCurrent(const QByteArray &latest) const;
    QByteArray localVersion() const;
    void downloadToolchain();
    // Ends every waiting request with the text of the step that failed and its reason.
    void failDownload(Emitter emitter, const char *text, const QString &reason, bool isError = true);
    void processDownloadedToolchain(const Package &package);
    // The decrypted archive; null with the reason when there is none.
    QByteArray readToolchainData(const Package &package, QString *reason) const;
    bool unpackIntoStaging(const QByteArray &archive, const Package &package, QString *reason);
    void reportProgress(Emitter emitter, const QByteArray &version, const QString &msg, int progress, bool isError);
    QString stagingFolderPath() const;
    // Whether the copy and the folder it is unpacked in beside it can be written.
    bool canWriteFolders() const;
    // MATLAB has ended (or could not be started) for a request of that version.
    void matlabEnded(const QByteArray &matlabVersion, bool started);
    // A start of MATLAB that has not reported its end yet.
    struct AwaitedReport
    {
        quint64 id;
        bool isUninstall;
    };

    std::unique_ptr<MatlabHelper> m_matlabHelper;
    VersionControl *m_versions;
    // Absolute; empty when there is none. Set once, read by the worker too.
    QString m_toolchainFolder;
    QByteArray m_latestVersion;
    QFutureWatcher<DownloadResult> m_downloadWatcher;
    Package m_downloadingPackage;
    bool m_downloadFailed = false;
    bool m_downloadCancelled = false;
    // The first failure the download reported.
    QString m_downloadError;

    // Guards the pending requests, the downloading flag and the swap of the copy, so
    // that a request either finds the new copy or is taken by the worker.
    mutable std::mutex m_pendingLock;
    // Installation -> whether it is a removal.
    std::map<Target, bool> m_pendingInstallations;
    bool m_downloading = false;
    // The MATLAB versions with a request under way, from the request to its end.
    QSet<QByteArray> m_versionsUnderWay;
    // By MATLAB version, in the order MATLAB was started; a report with progress 100
    // answers them all.
    QHash<QByteArray, QList<AwaitedReport>> m_awaitedReports;
    quint64 m_nextStartId = 0;
    std::chrono::milliseconds m_lateReportWait;

    std::thread m_worker;
    std::atomic<bool> m_workerRunning = false;
    std::atomic<bool> m_stopping = false;
};
