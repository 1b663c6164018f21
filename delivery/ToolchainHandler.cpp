/*
 * Keeps one local copy of the MATLAB toolchain and starts MATLAB to install it into, or remove it
 * from, a MATLAB version. request takes each ask: if the local copy is current it starts MATLAB at
 * once. Otherwise it records the ask in m_pendingInstallations and, for the first such ask,
 * downloads the package through m_downloadWatcher. When the download ends, a worker thread checks,
 * decrypts and unpacks the package into a staging folder, swaps it with the copy in place and
 * starts MATLAB for every recorded ask. m_pendingLock guards the state both threads touch, and
 * stop() must end the worker before the handler goes away.
 */
#include "ToolchainHandler.h"

#include "ApplicationFolders.h"
#include "DigestChecks.h"
#include "DownloadManager.h"
#include "DownloadStorage.h"
#include "FolderExchange.h"
#include "RegularFile.h"
#include "RegularFileWriter.h"
#include "SemanticVersion.h"
#include "ToolchainPackage.h"
#include "VersionControl.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <chrono>
#include <utility>

// Delegates with default-made Settings.
ToolchainHandler::ToolchainHandler(QObject *parent)
    : ToolchainHandler(parent, Settings())
{
}

namespace {

// The helper's settings, telling this handler when MATLAB has ended.
MatlabHelper::Settings followingMatlab(MatlabHelper::Settings settings, ToolchainHandler *handler,
                                       const std::function<void(const QByteArray &, bool)> &ended)
{
    // The callback only queues work onto the handler's thread, so matlabEnded runs there whatever
    // thread the helper calls from, and never inside the helper's own call.
    settings.ended = [handler, ended](const QByteArray &matlabVersion, bool started) {
        QMetaObject::invokeMethod(
            handler, [ended, matlabVersion, started] { ended(matlabVersion, started); }, Qt::QueuedConnection);
    };
    return settings;
}

// "Unpacking the toolchain failed." with its reason: "... failed: <reason>." The reason
// may come from the storage: it is kept to one short line.
QString withReason(const char *text, const QString &reason)
{
    constexpr qsizetype kLongestReason = 200;
    QString said = QLatin1String(text);
    if (reason.isEmpty())
        return said;
    QString shown = reason.simplified();
    // Over 200 characters, the first 200 are kept and U+2026 is appended.
    if (shown.size() > kLongestReason)
        shown = shown.left(kLongestReason) + QChar(0x2026);
    if (shown.endsWith(QLatin1Char('.')))
        shown.chop(1);
    // The reason's own final period and the text's last character are both chopped, so the result
    // ends in exactly one period.
    said.chop(1);
    return said + QStringLiteral(": ") + shown + QLatin1Char('.');
}

} // namespace

ToolchainHandler::ToolchainHandler(QObject *parent, Settings settings)
    : QObject(parent)
    , m_matlabHelper(std::make_unique<MatlabHelper>(followingMatlab(std::move(settings.matlab), this,
                                                                    [this](const QByteArray &version, bool started) {
                                                                        matlabEnded(version, started);
                                                                    })))
    , m_versions(settings.versions ? settings.versions : VersionControl::instance())
    , m_lateReportWait(settings.lateReportWait)
{
    // Without a program data folder the path stays empty, and every request then answers with
    // kFolderFailedText instead of installing.
    if (const auto folder = ApplicationFolders::instance().subFolder(ApplicationFolders::ProgramDataFolder,
                                                                     kFolderName))
        m_toolchainFolder = folder->absolutePath();
    if (m_toolchainFolder.isEmpty())
        qWarning() << "No folder for the MATLAB toolchain: it cannot be installed";
    // Queued, so the latest version is read only after the update signal has returned.
    connect(m_versions, &VersionControl::VersionControlUpdated, this, &ToolchainHandler::queryToolchainVersion,
            Qt::QueuedConnection);
    connect(&m_downloadWatcher, &QFutureWatcher<DownloadResult>::finished, this,
            &ToolchainHandler::handleDownloadsReady);
    // resultReadyAt fires for each result as it comes, so errors are gathered before finished
    // calls handleDownloadsReady.
    connect(&m_downloadWatcher, &QFutureWatcher<DownloadResult>::resultReadyAt, this,
            &ToolchainHandler::handleDownloadError);
}

ToolchainHandler::~ToolchainHandler()
{
    // The worker thread holds this pointer, so it is joined before the members go.
    stop();
}

void ToolchainHandler::stop(const std::function<void()> &releaseBlockedDeliveries)
{
    // m_stopping makes the worker skip the swap and any further MATLAB starts, and it silences the
    // worker's progress reports. Disconnecting the watcher keeps handleDownloadsReady from
    // starting a new worker.
    m_stopping = true;
    disconnect(&m_downloadWatcher, nullptr, this, nullptr);
    // Polls every 5 ms until the worker clears m_workerRunning, calling releaseBlockedDeliveries
    // in each round before waiting.
    while (m_workerRunning) {
        if (releaseBlockedDeliveries)
            releaseBlockedDeliveries();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_worker.joinable())
        m_worker.join();
}

QString ToolchainHandler::toolchainFolderPath() const
{
    return m_toolchainFolder;
}

// Beside the copy, on the same file system, so that it can take the copy's place in
// one step.
QString ToolchainHandler::stagingFolderPath() const
{
    return toolchainFolderPath() + QStringLiteral(".staging");
}

bool ToolchainHandler::isDownloading() const
{
    // Locked, because the worker clears the flag.
    std::lock_guard lock(m_pendingLock);
    return m_downloading;
}

bool ToolchainHandler::cancelDownload()
{
    // Works once per download. The cancellation is reported when the watcher finishes, in
    // handleDownloadsReady.
    if (!m_downloadWatcher.isRunning() || m_downloadCancelled)
        return false;
    qInfo() << "Cancelling the toolchain's download";
    m_downloadCancelled = true;
    m_downloadWatcher.cancel();
    return true;
}

void ToolchainHandler::queryToolchainVersion()
{
    const bool wasEmpty = m_latestVersion.isEmpty();
    m_latestVersion = m_versions->latestComponentVersion(QLatin1String(kComponent)).toUtf8();
    // Signalled only when the version goes from unknown to known or back, not on every change of
    // value.
    if (wasEmpty != m_latestVersion.isEmpty())
        emit VersionInfoAvailable();
}

QByteArray ToolchainHandler::localVersion() const
{
    // Empty bytes mean no copy counts as present; unpackIntoStaging writes this file last.
    const regularfile::Content content = regularfile::read(
        toolchainFolderPath() + QLatin1Char('/') + QLatin1String(kVersionFileName), kMaximumVersionFileSize);
    if (!content.error.isEmpty())
        qWarning().noquote() << "Leaving out the toolchain's version file:" << content.error;
    return content.bytes;
}

// A copy is current when it is not older than the latest published toolchain. With
// the version information not at hand (offline), or a latest version that is no
// version, any whole copy is used; a copy whose version is no version is not known to
// be current.
bool ToolchainHandler::isLocalToolchainCurrent(const QByteArray &latest) const
{
    const QByteArray local = localVersion();
    if (local.isEmpty())
        return false;
    // Example: a local "1.5.0" with a latest "1.5.0-rc1" is current, while a local "1.4.2" with a
    // latest "1.5.0" is not.
    const std::optional<SemanticVersion> latestVersion = SemanticVersion::read(QString::fromUtf8(latest));
    if (!latestVersion)
        return true;
    const std::optional<SemanticVersion> localVersion = SemanticVersion::read(QString::fromUtf8(local));
    return localVersion && !(*localVersion < *latestVersion);
}

bool ToolchainHandler::installToolchain(const QByteArray &matlabVersion, const QString &program)
{
    return request({matlabVersion, program}, false);
}

bool ToolchainHandler::uninstallToolchain(const QByteArray &matlabVersion, const QString &program)
{
    return request({matlabVersion, program}, true);
}

void ToolchainHandler::installInAllMatlabs()
{
    // One request per MATLAB version: a second installation with the same version is skipped, and
    // a version already under way is refused by request itself.
    const QList<MatlabInstallation> installations = m_matlabHelper->installations();
    QSet<QByteArray> asked;
    for (const MatlabInstallation &installation : installations) {
        if (!asked.contains(installation.version)) {
            asked.insert(installation.version);
            request({installation.version, installation.program}, false);
        }
    }
}

bool ToolchainHandler::isRequestUnderWay(const QByteArray &matlabVersion) const
{
    std::lock_guard lock(m_pendingLock);
    return m_versionsUnderWay.contains(matlabVersion);
}

void ToolchainHandler::endRequest(const QByteArray &matlabVersion)
{
    std::lock_guard lock(m_pendingLock);
    m_versionsUnderWay.remove(matlabVersion);
}

void ToolchainHandler::handleInstallUri(const QByteArray &version, const QByteArray &msg, int progress, int flags,
                                        bool isUninstall)
{
    // The helper is told first. Progress 100 is the final report: it ends every awaited start for
    // the version, so matlabEnded's timer finds nothing left to answer.
    m_matlabHelper->completeInstallation(version, progress, flags, isUninstall);
    if (progress == 100) {
        std::lock_guard lock(m_pendingLock);
        m_awaitedReports.remove(version);
        m_versionsUnderWay.remove(version);
    }
    const bool failed = MatlabHelper::reportsFailure(flags);
    QString text = QString::fromUtf8(msg);
    // MATLAB's last words may be no more than "Done": say what happened before them.
    if (failed) {
        const QString failure = QLatin1String(isUninstall ? kRemovalFailedText : kInstallFailedText);
        // Example: a failed removal whose message is "Done" reads as the removal failure text
        // followed by ": Done", and an empty message gives the failure text with a period.
        text = msg.isEmpty() ? failure + QLatin1Char('.') : failure + QStringLiteral(": ") + text;
    }
    emit InstallProgressUpdated(QString::fromUtf8(version), text, progress, failed);
    // Emitted on every report, not only on the final one.
    emit InstalledToolchainsChanged();
}

// Main thread. A start that reported nothing by a while after MATLAB's end is
// answered for it; a report that comes even later still replaces that answer.
void ToolchainHandler::matlabEnded(const QByteArray &matlabVersion, bool started)
{
    AwaitedReport start{};
    {
        std::lock_guard lock(m_pendingLock);
        // operator[] inserts an empty list for a version nobody awaits, hence the removal below.
        QList<AwaitedReport> &awaited = m_awaitedReports[matlabVersion];
        if (awaited.isEmpty()) {
            m_awaitedReports.remove(matlabVersion);
            return;
        }
        start = awaited.constFirst();
        // MATLAB never started, so no report can come. The start is answered at once and its
        // request is ended.
        if (!started) {
            awaited.removeFirst();
            m_versionsUnderWay.remove(matlabVersion);
        }
    }
    const QString version = QString::fromUtf8(matlabVersion);
    if (!started) {
        emit InstallProgressUpdated(version, QLatin1String(kNotStartedText), 100, true);
        return;
    }
    // After m_lateReportWait the start is answered only if it is still the first awaited one. A
    // final report in the meantime, or a different id at the front, means it no longer waits.
    QTimer::singleShot(m_lateReportWait, this, [this, matlabVersion, version, start] {
        {
            std::lock_guard lock(m_pendingLock);
            const auto awaited = m_awaitedReports.find(matlabVersion);
            if (awaited == m_awaitedReports.end() || awaited->isEmpty() || awaited->constFirst().id != start.id)
                return;
            awaited->removeFirst();
            m_versionsUnderWay.remove(matlabVersion);
        }
        qInfo() << "MATLAB" << version << "ended without reporting on the toolchain";
        emit InstallProgressUpdated(version,
                                    QLatin1String(start.isUninstall ? kNoRemovalReportText : kNoInstallReportText), 100,
                                    true);
    });
}

// Probed by making a file: permissions alone do not tell (the superuser writes anyway,
// and a read-only file system refuses anyone).
bool ToolchainHandler::canWriteFolders() const
{
    if (m_toolchainFolder.isEmpty())
        return false;
    // Both the folder and its parent are probed, because the staging folder sits beside the folder
    // in the parent. Each probe file is removed when its QTemporaryFile goes out of scope.
    for (const QString &folder : {m_toolchainFolder, QFileInfo(m_toolchainFolder).absolutePath()}) {
        QTemporaryFile probe(folder + QStringLiteral("/.write-check-XXXXXX"));
        if (!probe.open()) {
            qWarning() << "Cannot write the toolchain's folder" << folder << probe.errorString();
            return false;
        }
    }
    return true;
}

bool ToolchainHandler::request(const Target &target, bool isUninstall)
{
    const QByteArray &matlabVersion = target.version;
    {
        std::lock_guard lock(m_pendingLock);
        // At most one request per MATLAB version at a time; this is the only case that returns
        // false.
        if (m_versionsUnderWay.contains(matlabVersion)) {
            qInfo() << "Not starting MATLAB" << matlabVersion << "for the toolchain again:"
                    << "the request before for that version has not ended";
            return false;
        }
        m_versionsUnderWay.insert(matlabVersion);
    }
    if (m_toolchainFolder.isEmpty()) {
        endRequest(matlabVersion);
        reportProgress(Emitter::MainThread, matlabVersion, QLatin1String(kFolderFailedText), 100, true);
        return true;
    }
    // The version list may not have been read yet at the first request.
    if (m_latestVersion.isEmpty())
        queryToolchainVersion();
    bool current = false;
    bool startDownload = false;
    {
        std::lock_guard lock(m_pendingLock);
        // Checked under the same lock as the worker's swap. An ask therefore either finds the new
        // copy current or is recorded in time for the worker to take it.
        current = isLocalToolchainCurrent(m_latestVersion);
        if (!current) {
            // A second ask for the same target overwrites whether it uninstalls.
            m_pendingInstallations[target] = isUninstall;
            // Only the first pending ask starts a download; later ones wait for the download under
            // way.
            startDownload = !m_downloading;
            m_downloading = true;
        }
    }
    if (current) {
        startInMatlab(target, isUninstall, localVersion(), Emitter::MainThread);
        return true;
    }
    // A copy in place needs nothing written; a new one does.
    if (startDownload && !canWriteFolders()) {
        {
            // The ask is undone and the downloading flag cleared, since no download was started.
            std::lock_guard lock(m_pendingLock);
            m_pendingInstallations.erase(target);
            m_downloading = false;
            m_versionsUnderWay.remove(matlabVersion);
        }
        reportProgress(Emitter::MainThread, matlabVersion, QLatin1String(kFolderFailedText), 100, true);
        return true;
    }
    // Reported before the download starts, so a failure queued by downloadToolchain arrives after
    // it.
    reportProgress(Emitter::MainThread, matlabVersion, QLatin1String(kDownloadingText), 0, false);
    if (startDownload)
        downloadToolchain();
    return true;
}

void ToolchainHandler::startInMatlab(const Target &target, bool isUninstall, const QByteArray &toolchainVersion,
                                     Emitter emitter)
{
    const QByteArray &matlabVersion = target.version;
    // encodeName gives the folder in the local file system's encoding.
    const QByteArray folder = QFile::encodeName(toolchainFolderPath());
    // Said and awaited before the command is queued: MATLAB may end, and its end be
    // told, before the queueing returns.
    quint64 id = 0;
    {
        std::lock_guard lock(m_pendingLock);
        // Ids grow across all versions, so matlabEnded's timer can tell this start from a later
        // one for the same version.
        id = m_nextStartId++;
        m_awaitedReports[matlabVersion].append({id, isUninstall});
    }
    reportProgress(emitter, matlabVersion, QLatin1String(kStartingText), 0, false);
    const int queued = isUninstall
                           ? m_matlabHelper->uninstallToolchain(matlabVersion, folder, target.program)
                           : m_matlabHelper->installToolchain(matlabVersion, folder, toolchainVersion, target.program);
    // A nonzero result means the command was not queued. Only this start's awaited entry is
    // removed, leaving any earlier ones for the same version.
    if (queued != 0) {
        {
            std::lock_guard lock(m_pendingLock);
            auto awaited = m_awaitedReports.find(matlabVersion);
            if (awaited != m_awaitedReports.end())
                awaited->removeIf([id](const AwaitedReport &start) { return start.id == id; });
            m_versionsUnderWay.remove(matlabVersion);
        }
        reportProgress(emitter, matlabVersion, QLatin1String(kNotStartedText), 100, true);
    }
}

void ToolchainHandler::reportProgress(Emitter emitter, const QByteArray &version, const QString &msg, int progress,
                                      bool isError)
{
    // The worker thread uses its own signal, which is silenced once stop() has begun.
    if (emitter == Emitter::MainThread)
        emit InstallProgressUpdated(QString::fromUtf8(version), msg, progress, isError);
    else if (!m_stopping)
        emit InstallProgressUpdatedFromThread(QString::fromUtf8(version), msg, progress, isError);
}

void ToolchainHandler::downloadToolchain()
{
    // These flags belong to one download and are reset for each.
    m_downloadFailed = false;
    m_downloadCancelled = false;
    m_downloadError.clear();
    const QString version = m_versions->latestComponentVersion(QLatin1String(kComponent));
    const ComponentFile listed = m_versions->componentFile(QLatin1String(kComponent), version);
    // The version, file and digest are fixed now, so a version list updated during the download
    // cannot change what the package is checked against.
    m_downloadingPackage = {version.toUtf8(), listed.file, listed.sha256};
    if (version.isEmpty() || listed.file.isEmpty()) {
        qDebug() << "Download new toolchain failed: the version information lists no toolchain package";
        // Answered later, like any download, never from inside the request.
        QMetaObject::invokeMethod(
            this,
            [this] {
                failDownload(Emitter::MainThread, kFailedText,
                             QStringLiteral("the version list names no toolchain package"));
            },
            Qt::QueuedConnection);
        return;
    }
    qDebug() << "Downloading toolchain" << version << "from" << listed.file;
    // The package lands in the toolchain folder itself, with kMaximumPackageSize as its limit, and
    // readToolchainData reads it from there.
    m_downloadWatcher.setFuture(DownloadManager::instance()->downloadToFile(
        DownloadStorage::fileUrl(listed.file),
        toolchainFolderPath() + QLatin1Char('/') + QLatin1String(kPackageFileName), kMaximumPackageSize));
}

void ToolchainHandler::handleDownloadError(int index)
{
    const DownloadResult result = m_downloadWatcher.resultAt(index);
    if (result.success)
        return;
    qDebug() << "Download new toolchain failed" << result.pathOrError;
    // The first error is kept as the reason.
    if (!m_downloadFailed)
        m_downloadError = result.pathOrError;
    m_downloadFailed = true;
}

void ToolchainHandler::handleDownloadsReady()
{
    bool succeeded = false;
    // Success also needs at least one successful result, not only the absence of errors seen by
    // handleDownloadError.
    for (const DownloadResult &result : m_downloadWatcher.future().results())
        succeeded = succeeded || result.success;
    if (m_downloadCancelled) {
        // A cancellation is reported to each pending ask with isError false.
        failDownload(Emitter::MainThread, kCancelledText, {}, false);
        return;
    }
    if (m_downloadFailed || !succeeded) {
        failDownload(Emitter::MainThread, kFailedText, m_downloadError);
        return;
    }
    if (m_stopping)
        return;
    // The previous worker ended when it cleared the downloading flag.
    if (m_worker.joinable())
        m_worker.join();
    // Set before the thread starts, so stop() sees a running worker even before its body runs.
    m_workerRunning = true;
    // The package is copied into the thread, so the worker never reads m_downloadingPackage.
    m_worker = std::thread([this, package = m_downloadingPackage] {
        processDownloadedToolchain(package);
        m_workerRunning = false;
    });
}

void ToolchainHandler::failDownload(Emitter emitter, const char *text, const QString &reason, bool isError)
{
    std::map<Target, bool> requests;
    {
        std::lock_guard lock(m_pendingLock);
        // Every pending ask is answered. The downloading flag and their versions under way are
        // cleared in the same step, so a new request starts a fresh download.
        requests = std::exchange(m_pendingInstallations, {});
        m_downloading = false;
        for (const auto &request : requests)
            m_versionsUnderWay.remove(request.first.version);
    }
    emit DownloadFailed();
    const QString said = withReason(text, reason);
    // Reported outside the lock.
    for (const auto &[target, isUninstall] : requests)
        reportProgress(emitter, target.version, said, 100, isError);
}

// Worker thread.
void ToolchainHandler::processDownloadedToolchain(const Package &package)
{
    QString reason;
    const QByteArray archive = readToolchainData(package, &reason);
    if (archive.isEmpty()) {
        qDebug().noquote() << "Could not decrypt toolchain installation file:" << reason;
        failDownload(Emitter::Worker, kCheckFailedText, reason);
        return;
    }
    // A stop between the steps skips the unpacking. The reason may be empty then, and withReason
    // gives the text alone.
    if (m_stopping || !unpackIntoStaging(archive, package, &reason)) {
        failDownload(Emitter::Worker, kUnpackFailedText, reason);
        return;
    }
    bool swapped = false;
    std::map<Target, bool> requests;
    {
        std::lock_guard lock(m_pendingLock);
        // The asks are taken in the same locked step as the swap, so any ask after it finds the
        // new copy current and starts MATLAB itself.
        swapped = !m_stopping && halvora::platform::exchangeFolders(toolchainFolderPath(), stagingFolderPath());
        if (swapped)
            requests = std::exchange(m_pendingInstallations, {});
    }
    // Now the old copy, or the new one that could not take its place.
    QDir(stagingFolderPath()).removeRecursively();
    if (!swapped) {
        failDownload(Emitter::Worker, kUnpackFailedText, QStringLiteral("the copy in place cannot be replaced"));
        return;
    }
    qDebug() << "Toolchain" << package.version << "unpacked";
    emit DownloadCompleted();
    // The loop stops early once stop() has begun.
    for (auto it = requests.cbegin(); it != requests.cend() && !m_stopping; ++it)
        startInMatlab(it->first, it->second, package.version, Emitter::Worker);
    // Cleared only after every start, so isDownloading stays true until the recorded asks are
    // under way.
    std::lock_guard lock(m_pendingLock);
    m_downloading = false;
}

// Worker thread. The package is checked against the digest listed when its download
// started, and removed whatever the outcome.
QByteArray ToolchainHandler::readToolchainData(const Package &package, QString *reason) const
{
    QFile file(toolchainFolderPath() + QLatin1Char('/') + QLatin1String(kPackageFileName));
    if (!file.exists()) {
        *reason = QStringLiteral("the downloaded package is gone");
        return {};
    }
    const regularfile::Content read = regularfile::read(file.fileName(), kMaximumPackageSize);
    if (!read.error.isEmpty())
        qWarning().noquote() << "Leaving out the toolchain package:" << read.error;
    const QByteArray &content = read.bytes;
    // Removed right after reading, whatever the checks below find, so the same package is never
    // read twice.
    file.remove();
    if (content.isEmpty()) {
        *reason = read.error.isEmpty() ? QStringLiteral("the package is empty") : read.error;
        return {};
    }
    // A result of 0 is a match; the digest is the one listed when the download started.
    if (verifySha256String(package.sha256, content) != 0) {
        *reason = QStringLiteral("its digest is not the one the version list gives");
        return {};
    }
    QByteArray archive = ToolchainPackage::decrypt(content);
    if (archive.isEmpty())
        *reason = QStringLiteral("it does not decrypt");
    return archive;
}

// Worker thread. The "version" file is written last, so a copy with one is whole.
bool ToolchainHandler::unpackIntoStaging(const QByteArray &archive, const Package &package, QString *reason)
{
    QDir staging(stagingFolderPath());
    // A staging folder left from before is cleared first; if that fails, nothing is unpacked.
    if (staging.exists() && !staging.removeRecursively()) {
        qWarning() << "Could not clear the folder" << staging.path() << "for unpacking the toolchain";
        *reason = QStringLiteral("the folder to unpack it in cannot be cleared");
        return false;
    }
    if (!QDir().mkpath(staging.path())) {
        qWarning() << "Could not make the folder" << staging.path() << "for unpacking the toolchain";
        *reason = QStringLiteral("the folder to unpack it in cannot be made");
        return false;
    }
    const ToolchainPackage::UnpackResult result = ToolchainPackage::unpack(archive, staging);
    bool written = false;
    if (result.ok) {
        // The file holds the package's version, which localVersion reads back to judge whether the
        // copy is current.
        written = regularfile::write(staging.filePath(QLatin1String(kVersionFileName)), package.version, reason);
        if (!written)
            qWarning().noquote() << "Could not write the toolchain's version file:" << *reason;
    } else {
        qDebug().noquote() << "Could not unzip the toolchain installer:" << result.error;
        *reason = result.error;
    }
    // A failed unpack or version write leaves no partial staging folder behind.
    if (!written)
        staging.removeRecursively();
    return written;
}
