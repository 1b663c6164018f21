// The board side of the log producer: attaching the board, its file service, the
// listing of "/log", downloads, removals, renames and the storage figures. Every
// request to the file service and every reply passes through a queued connection.
#include "OstDeviceLogProducer.h"

#include "ExtendedDeviceTypeName.h"
#include "ErrorHandler.h"
#include "HeldFileLock.h"
#include "ShownText.h"
#include "LogFileNames.h"
#include "Zelto.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

Q_DECLARE_LOGGING_CATEGORY(lcLogProducer)

namespace {

const QString BoardLogFolder = QStringLiteral("/log");
const QString LogSuffix = QStringLiteral(".hlf");
const QString PartSuffix = QStringLiteral(".part");
// Beside a partial file: the claim of the download that writes it.
const QString ClaimSuffix = QStringLiteral(".lock");
constexpr uint32_t StorageMounted = 2;

QString lastPathPart(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

// The partial file of a log's download, beside the log. A name too long to take the
// suffixes of the partial file and its claim (a file's name holds at most 255 bytes)
// gets a short one made from it.
QString partPathFor(const QDir &folder, const QString &name)
{
    constexpr qsizetype MaximumNameBytes = 255;
    if ((name + PartSuffix + ClaimSuffix).toUtf8().size() <= MaximumNameBytes)
        return folder.filePath(name + PartSuffix);
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return folder.filePath(QStringLiteral(".download-") + QString::fromLatin1(digest) + PartSuffix);
}

// Puts the finished download under the log's name, never over a file that took the
// name meanwhile: 0, or the errno of the refusal (EEXIST when a file took the name).
int moveIntoPlace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse to replace: the name was free a moment ago.
    if (QFileInfo::exists(to))
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

} // namespace

void OstDeviceLogProducer::postWarning(const QString &message) const
{
    postWarning(tr("Downloading log file failed"), message);
}

void OstDeviceLogProducer::failDownload(OstDeviceLogEntry *entry, const QString &name, const QString &reason,
                                        const QString &where, const QString &cause)
{
    discardProgress();
    const QString log = ShownText::name(name);
    const QString notice = where.isEmpty()
                               ? tr("%1 could not be downloaded: %2.").arg(log, reason)
                               : tr("%1 could not be downloaded: %2 (%3).").arg(log, reason, ShownText::name(where));
    if (entry && entry->downloadFollower() && !cause.isEmpty()) {
        qCWarning(lcLogProducer).noquote() << notice;
        emit entry->DownloadFailedFor(notice, m_folder.path(), cause);
    } else {
        postWarning(notice);
    }
    if (entry) {
        m_downloadFailures.insert(entry->logFileName(), reason);
        entry->finishDownload(false, reason);
    }
}

QString OstDeviceLogProducer::unwritten(const QString &cause) const
{
    return tr("it could not be written into %1: %2").arg(ShownText::name(m_folder.path()), cause);
}

QString OstDeviceLogProducer::failureReason(FileControlChannel::ResponseCode response)
{
    switch (response) {
    case FileControlChannel::LocalFileError:
        return tr("it could not be written to the disk");
    case FileControlChannel::ReplyUnreadable:
        return tr("the device's reply could not be read");
    case FileControlChannel::RequestRefused:
        return tr("the request could not be sent");
    case FileControlChannel::LengthUnaccounted:
        return tr("the device sent a length that its stated size does not give, so only part of it may have come");
    case FileControlChannel::Stalled:
        return tr("the device stopped sending it");
    case FileControlChannel::Cancelled:
        return tr("it was cancelled");
    default:
        return tr("the device refused to send it");
    }
}

void OstDeviceLogProducer::postWarning(const QString &title, const QString &message) const
{
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, title, message,
                                         QStringLiteral("Log downloader"), QDateTime::currentDateTimeUtc());
}

void OstDeviceLogProducer::setDevice(Zelto *board, bool visible)
{
    if (board == m_board)
        return;
    disconnect(this, &OstDeviceLogProducer::QueryZeltoFileControl, nullptr, nullptr);
    if (m_board)
        disconnect(m_board, nullptr, this, nullptr);
    dropFileControlConnections();
    m_fileControl = nullptr;
    m_board = board;
    // What was under way with the previous board gets no reply any more. Its end may
    // start the next queued download at once, which must meet the new state.
    failPendingDownload(tr("the device was disconnected"));
    clearRemovalQueue();
    dropListingToTakeIn();
    setListingState(false, false); // what another board listed, or none
    emit DeviceConnected(board != nullptr);
    if (board && m_valid) {
        const QString typeName = extendedDeviceTypeName(board->extendedDeviceType());
        if (!m_typeFile.exists() || readDeviceInfo(QLatin1String(DeviceTypeKey), QVariant()).toString() != typeName)
            writeDeviceInfo(QLatin1String(DeviceTypeKey), typeName);
    }
    emit DeviceTypeChanged();

    if (board) {
        connect(this, &OstDeviceLogProducer::QueryZeltoFileControl, board, &Zelto::openCloseFileControl,
                Qt::QueuedConnection);
        connect(board, &Zelto::FileControlOpenedClosed, this, &OstDeviceLogProducer::setFileControlChannel);
        m_visible = visible;
        if (visible)
            emit QueryZeltoFileControl(true);
        return;
    }

    // The board is gone: entries that were only on the board ask to be removed, and
    // their removals end in one list change.
    m_pendingRemovals = 0;
    for (OstDeviceLogEntry *entry : entries()) {
        entry->setDeviceFileInfo(std::nullopt);
        if (entry->removalRequested())
            ++m_pendingRemovals;
    }
    m_totalStorage = 0;
    m_freeStorage = 0;
    setCurrentDownload(nullptr);
    emit SizeInfoChanged();
}

void OstDeviceLogProducer::setVisibility(bool visible)
{
    m_visible = visible;
    // The file service is only ever asked to open, never to close.
    if (visible && !m_fileControl)
        emit QueryZeltoFileControl(true);
}

void OstDeviceLogProducer::setFileControlChannel(FileControlChannel *fileControlChannel)
{
    const bool otherChannel = fileControlChannel != m_fileControl;
    dropFileControlConnections();
    m_fileControl = fileControlChannel;
    if (fileControlChannel)
        connectFileControl();
    // Work in progress on another channel gets no reply any more.
    if (otherChannel) {
        failPendingDownload(tr("the connection to the device was lost"));
        clearRemovalQueue();
    }
    if (!fileControlChannel)
        return;
    emit QueryAvailableStorage();
    emit QueryZeltoLogList(BoardLogFolder);
}

// A second announcement of the same channel replaces the connections instead of
// adding to them, so every reply is handled once.
void OstDeviceLogProducer::connectFileControl()
{
    FileControlChannel *channel = m_fileControl;
    m_fileControlConnections
        << connect(this, &OstDeviceLogProducer::QueryZeltoLogList, channel, &FileControlChannel::listDir,
                   Qt::QueuedConnection)
        << connect(this, &OstDeviceLogProducer::QueryZeltoFileRename, channel, &FileControlChannel::renameFile,
                   Qt::QueuedConnection)
        << connect(this, &OstDeviceLogProducer::QueryAvailableStorage, channel,
                   &FileControlChannel::getAvailableStorage, Qt::QueuedConnection)
        << connect(channel, &FileControlChannel::ListDirReceived, this,
                   &OstDeviceLogProducer::handleOstDeviceLogDirListCompleted, Qt::QueuedConnection)
        << connect(channel, &FileControlChannel::DownloadFileReceived, this,
                   &OstDeviceLogProducer::handleOstDeviceDownloadLogCompleted, Qt::QueuedConnection)
        << connect(channel, &FileControlChannel::Progress, this, &OstDeviceLogProducer::handleDownloadProgressUpdate,
                   Qt::QueuedConnection)
        << connect(channel, &FileControlChannel::RemoveFileReceived, this,
                   &OstDeviceLogProducer::handleOstDeviceRemoveLogCompleted, Qt::QueuedConnection)
        << connect(channel, &FileControlChannel::RenameFileReceived, this,
                   &OstDeviceLogProducer::handleOstDeviceRenameLogCompleted, Qt::QueuedConnection)
        << connect(channel, &FileControlChannel::GetAvailableStorageReceived, this,
                   &OstDeviceLogProducer::handleOstDeviceAvailableStorageCompleted, Qt::QueuedConnection);
}

void OstDeviceLogProducer::dropFileControlConnections()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_fileControlConnections))
        disconnect(connection);
    m_fileControlConnections.clear();
}

void OstDeviceLogProducer::initOstDeviceLogs()
{
    emit QueryAvailableStorage();
    emit QueryZeltoLogList(BoardLogFolder);
}

void OstDeviceLogProducer::setListingState(bool listed, bool failed)
{
    if (listed == m_boardListed && failed == m_listingFailed)
        return;
    m_boardListed = listed;
    m_listingFailed = failed;
    emit ListingStateChanged();
}

void OstDeviceLogProducer::startOstDeviceDownloadLog(QString filePath)
{
    const QString name = lastPathPart(filePath);
    OstDeviceLogEntry *entry = findEntry(name);
    if (!entry) {
        qCDebug(lcLogProducer) << "No log named" << name << "to download";
        return;
    }
    // The user downloads it again: the failure before is no longer news.
    m_downloadFailures.remove(entry->logFileName());
    // The library holds the log already: there is nothing to fetch, and nothing failed.
    if (entry->hasLocalFile()) {
        if (entry->isLocalFileValid())
            entry->finishDownload(true);
        else
            failDownload(entry, name, tr("the library holds a damaged copy of it; delete that copy first"),
                         entry->localFilePath());
        return;
    }
    if (!m_board) {
        failDownload(entry, name, tr("the device is not connected"));
        return;
    }
    if (!m_board->appStateSafeForDownload()) {
        failDownload(entry, name, tr("a model is running on the device; stop it and try again"));
        return;
    }
    const QString finalPath = m_folder.filePath(name);
    if (!logname::isSafeComponent(name)) {
        failDownload(entry, name, tr("its name cannot be used as a file name"));
        return;
    }
    if (QFileInfo::exists(finalPath)) {
        failDownload(entry, name, tr("a file of that name is in the way"), finalPath);
        return;
    }
    // The file service runs one download at a time and drops a second request
    // without a reply, which would leave its requester waiting for ever.
    if (!m_fileControl || m_pendingDownload) {
        failDownload(entry, name,
                     m_fileControl ? tr("another download is under way")
                                   : tr("the device's files cannot be reached yet"));
        return;
    }
    const QString partPath = partPathFor(m_folder, name);
    // Another program on this folder may be downloading the same log: its partial
    // file is its own until it lets go of the claim beside it. The system ends the
    // claim of a program that ended, and its partial file is then a left-over.
    auto claim = std::make_unique<HeldFileLock>(partPath + ClaimSuffix);
    QString claimError;
    if (const HeldFileLock::Outcome taken = claim->tryLock(&claimError); taken != HeldFileLock::Outcome::Taken) {
        // Unless another program holds it, a claim is refused only by a folder that
        // takes no file, which the download could not be written to either.
        if (taken == HeldFileLock::Outcome::HeldElsewhere)
            failDownload(entry, name, tr("another program is downloading it"), partPath);
        else
            failDownload(entry, name, unwritten(claimError), QString(), claimError);
        return;
    }
    // That program may have finished it meanwhile.
    if (QFileInfo::exists(finalPath)) {
        failDownload(entry, name, tr("a file of that name is in the way"), finalPath);
        return;
    }
    // A file there was left by a download that was cut off. What cannot go is in the
    // way, and that cause is ours, not the device's.
    const QFileInfo part(partPath);
    if (part.isDir() && !part.isSymLink()) {
        failDownload(entry, name, tr("a folder stands where its download is written"), partPath);
        return;
    }
    if (part.exists() || part.isSymLink()) {
        QFile left(partPath);
        if (!left.remove()) {
            failDownload(entry, name,
                         tr("the unfinished download left before cannot be removed: %1").arg(left.errorString()),
                         partPath);
            return;
        }
    }
    m_pendingDownload = PendingDownload{entry, partPath, finalPath, std::move(claim)};
    entry->beginDownload();
    emit QueryZeltoDownloadLog(BoardLogFolder + QLatin1Char('/') + name, partPath);
}

void OstDeviceLogProducer::sendDownloadRequest(QString filePath, QString localFilePath)
{
    if (!m_pendingDownload || m_pendingDownload->partPath != localFilePath)
        return; // ended before it could be sent
    // The file service refuses to write over anything; what stands there is a cause of
    // this side.
    const QFileInfo local(localFilePath);
    if (local.exists() || local.isSymLink()) {
        failPendingDownload(local.isDir() ? tr("a folder stands where its download is written")
                                          : tr("a file stands where its download is written"),
                            localFilePath);
        return;
    }
    if (!m_fileControl || m_fileControl->downloadFile(filePath, localFilePath) != 0) {
        qCDebug(lcLogProducer) << "The file service did not take the download of" << filePath;
        failPendingDownload(tr("the device's file service did not take the request"));
    }
}

void OstDeviceLogProducer::handleDownloadProgressUpdate(float progress, QString fileName)
{
    // The download under way reports for its own log, whatever the other logs are named.
    OstDeviceLogEntry *entry = nullptr;
    if (m_pendingDownload && lastPathPart(fileName) == lastPathPart(m_pendingDownload->partPath)) {
        entry = m_pendingDownload->entry;
    } else {
        QString name = lastPathPart(fileName);
        if (name.endsWith(PartSuffix))
            name.chop(PartSuffix.size());
        entry = findEntry(name);
    }
    if (!entry)
        return;
    if (entry != m_progressEntry && m_progressPending)
        showProgress(); // the other log's last step first
    m_progressEntry = entry;
    m_progress = progress;
    m_progressPending = true;
    // The first step and the end show at once, the steps between at most every interval.
    if (!m_progressTimer->isActive() || progress >= 1.0f)
        showProgress();
}

void OstDeviceLogProducer::discardProgress()
{
    m_progressPending = false;
    m_progressTimer->stop();
}

void OstDeviceLogProducer::showProgress()
{
    m_progressPending = false;
    if (!m_progressEntry)
        return;
    m_progressEntry->setDownloadProgress(m_progress);
    setCurrentDownload(m_progressEntry);
    if (m_progress < 1.0f)
        m_progressTimer->start();
}

void OstDeviceLogProducer::setCurrentDownload(OstDeviceLogEntry *entry)
{
    if (entry == m_currentDownload)
        return;
    disconnect(m_currentDownloadProgress);
    disconnect(m_currentDownloadDestroyed);
    m_currentDownload = entry;
    if (!entry) {
        emit CurrentDownloadProgressChanged();
        return;
    }
    m_currentDownloadProgress = connect(entry, &OstDeviceLogEntry::DownloadProgressChanged, this,
                                        &OstDeviceLogProducer::CurrentDownloadProgressChanged);
    m_currentDownloadDestroyed = connect(entry, &QObject::destroyed, this, [this] { setCurrentDownload(nullptr); });
}

void OstDeviceLogProducer::handleOstDeviceDownloadLogCompleted(FileControlChannel::ResponseCode response,
                                                               QString outputFilePath, QString cause)
{
    if (!m_pendingDownload
        || (!outputFilePath.isEmpty()
            && QFileInfo(outputFilePath).absoluteFilePath()
                   != QFileInfo(m_pendingDownload->partPath).absoluteFilePath())) {
        qCDebug(lcLogProducer) << "A download reply for no download of this producer:" << outputFilePath;
        return;
    }
    const PendingDownload download = *std::exchange(m_pendingDownload, std::nullopt);
    const QString name = QFileInfo(download.finalPath).fileName();
    // The warning says where the download went, and names a file only where one is.
    if (response != FileControlChannel::Success) {
        qCDebug(lcLogProducer) << "Could not download log file from device";
        QFile::remove(download.partPath);
        setCurrentDownload(nullptr);
        if (response == FileControlChannel::Cancelled)
            endCancelledDownload(download.entry);
        else if (response == FileControlChannel::Stalled)
            failDownload(download.entry, name, QStringLiteral("%1: %2").arg(failureReason(response), cause));
        else if (response == FileControlChannel::LocalFileError && !cause.isEmpty())
            failDownload(download.entry, name, unwritten(cause), QString(), cause);
        else
            failDownload(download.entry, name, failureReason(response),
                         response == FileControlChannel::LocalFileError ? download.partPath : QString());
        return;
    }
    QString warning;
    QString reason;
    const int refused = QFileInfo::exists(download.finalPath) ? EEXIST
                                                              : moveIntoPlace(download.partPath, download.finalPath);
    if (refused == EEXIST) {
        warning = tr("%1 was downloaded, but %2 already holds another file. The download was discarded and that "
                     "file left as it was.")
                      .arg(ShownText::name(name), ShownText::name(download.finalPath));
        reason = tr("another file took its name");
    } else if (refused != 0) {
        const QString saveCause = QString::fromLocal8Bit(std::strerror(refused));
        warning = tr("%1 was downloaded, but could not be saved as %2: %3. The download was discarded.")
                      .arg(ShownText::name(name), ShownText::name(download.finalPath), saveCause);
        reason = tr("it could not be saved: %1").arg(saveCause);
    } else if (download.entry ? download.entry->attachLocalFile(download.finalPath)
                              : addLocalLogFile(download.finalPath) != nullptr) {
        // The file is the copy of the log it was downloaded for, whatever its header names.
        m_copies.record(download.finalPath);
        discardProgress();
        setCurrentDownload(nullptr);
        if (download.entry)
            download.entry->finishDownload(download.entry->hasLocalFile());
        return;
    } else {
        // The file is where it was saved, but it is no log of this board that can be read.
        warning = tr("There is something wrong with the log file. You can find the file at %1, but you cannot "
                     "export it to Matlab.")
                      .arg(ShownText::name(download.finalPath));
        reason = tr("it is no readable log of this device");
    }
    QFile::remove(download.partPath);
    postWarning(warning);
    discardProgress();
    setCurrentDownload(nullptr);
    if (download.entry)
        download.entry->finishDownload(false, reason);
}

// The download ends without a reply: its partial file goes, the user and its entry
// are told why.
void OstDeviceLogProducer::failPendingDownload(const QString &reason, const QString &where)
{
    if (!m_pendingDownload)
        return;
    const PendingDownload download = *std::exchange(m_pendingDownload, std::nullopt);
    // What stands in the way is not the download's to remove.
    if (where != download.partPath)
        QFile::remove(download.partPath);
    setCurrentDownload(nullptr);
    failDownload(download.entry, QFileInfo(download.finalPath).fileName(), reason, where);
}

bool OstDeviceLogProducer::cancelDownload(OstDeviceLogEntry *entry)
{
    if (!entry || !m_pendingDownload || m_pendingDownload->entry != entry)
        return false;
    // Once the request went out, the file service ends it and drops what the board
    // still sends of it; until then the request is only taken back.
    if (m_fileControl && m_fileControl->cancelDownload(m_pendingDownload->partPath))
        return true;
    const PendingDownload download = *std::exchange(m_pendingDownload, std::nullopt);
    QFile::remove(download.partPath);
    setCurrentDownload(nullptr);
    endCancelledDownload(download.entry);
    return true;
}

void OstDeviceLogProducer::endCancelledDownload(OstDeviceLogEntry *entry)
{
    // The user asked for it: no notice, and the row shows no failure.
    discardProgress();
    if (entry)
        entry->finishCancelledDownload();
}

QString OstDeviceLogProducer::boardRemovalRefusal() const
{
    if (!m_board)
        return tr("the device is not connected");
    // A running model may write the log being deleted.
    if (!m_board->appStateSafeForDownload())
        return tr("a model is running on the device; stop it and try again");
    if (!m_fileControl)
        return tr("the device's files cannot be reached yet");
    return {};
}

void OstDeviceLogProducer::QueryZeltoFileRemove(QString filePath)
{
    if (const QString refusal = boardRemovalRefusal(); !refusal.isEmpty()) {
        qCDebug(lcLogProducer).noquote() << "Not removing" << filePath << "from the device:" << refusal;
        return;
    }
    if (m_removalQueue.contains(filePath))
        return;
    m_removalQueue << filePath;
    if (m_removalQueue.size() == 1) {
        emit deletingOnDeviceChanged();
        m_fileControl->removeFile(filePath);
    }
}

void OstDeviceLogProducer::handleOstDeviceRemoveLogCompleted(FileControlChannel::ResponseCode response, QString logPath)
{
    if (m_removalQueue.isEmpty())
        return;
    const QString requested = m_removalQueue.first();
    if (response == FileControlChannel::Success) {
        OstDeviceLogEntry *entry = findEntry(lastPathPart(logPath.isEmpty() ? requested : logPath));
        if (entry)
            entry->setDeviceFileInfo(std::nullopt);
        m_removalQueue.removeFirst();
        if (!m_removalQueue.isEmpty() && m_fileControl) {
            m_fileControl->removeFile(m_removalQueue.first());
            return;
        }
        m_removalQueue.clear();
    } else {
        qCDebug(lcLogProducer) << "Could not remove log file on device";
        postWarning(tr("Could not remove %1 from the device.").arg(ShownText::name(lastPathPart(requested))));
        m_removalQueue.clear();
    }
    emit deletingOnDeviceChanged();
}

void OstDeviceLogProducer::clearRemovalQueue()
{
    if (m_removalQueue.isEmpty())
        return;
    m_removalQueue.clear();
    emit deletingOnDeviceChanged();
}

void OstDeviceLogProducer::removeAllZeltoLogs()
{
    for (OstDeviceLogEntry *entry : entries())
        entry->removeFileOnDevice();
}

void OstDeviceLogProducer::removeSelectedZeltoLogs(QModelIndexList selection)
{
    for (const QModelIndex &index : std::as_const(selection)) {
        auto *entry = qobject_cast<OstDeviceLogEntry *>(index.data(Qt::UserRole).value<QObject *>());
        if (entry && entry->isOnDevice())
            entry->removeFileOnDevice();
    }
}

void OstDeviceLogProducer::handleOstDeviceRenameLogCompleted(FileControlChannel::ResponseCode response, QString logPath)
{
    if (response == FileControlChannel::Success) {
        if (findEntry(lastPathPart(logPath)))
            qCDebug(lcLogProducer) << "File on device renamed";
    } else {
        qCDebug(lcLogProducer) << "Could not rename log file on device";
    }
}

void OstDeviceLogProducer::handleOstDeviceAvailableStorageCompleted(FileControlChannel::ResponseCode response,
                                                                    qulonglong totalSize, qulonglong freeSize,
                                                                    filectrlpayload::AvailableStorage::FSStatus status)
{
    if (response != FileControlChannel::Success || uint32_t(status) != StorageMounted) {
        qCDebug(lcLogProducer) << "Could not initialise device storage info";
        return;
    }
    m_totalStorage = totalSize;
    m_freeStorage = freeSize;
    emit SizeInfoChanged();
}
