#include "OstDeviceLogEntry.h"

#include "ErrorHandler.h"
#include "LogFileNames.h"
#include "LogHeader.h"
#include "LogParser.h"
#include "ShownText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <utility>

Q_LOGGING_CATEGORY(lcLogEntry, "Logs.OstDeviceLogEntry")

namespace {

const QString LogSuffix = QStringLiteral(".hlf");
const QString BoardLogFolder = QStringLiteral("/log/");

// The identity a readable header gives a log; nothing, with the reason, when a key
// is missing or the name it gives could not be used.
using HeaderIdentity = OstDeviceLogEntry::HeaderIdentity;

std::optional<HeaderIdentity> readHeaderIdentity(const QString &path, QString *error)
{
    const std::optional<logheader::Values> values = logheader::read(path, error);
    if (!values)
        return std::nullopt;
    for (const char *key : {"serial", "fileName", "logCounter", "Date", "Time"}) {
        if (!values->contains(QLatin1String(key))) {
            *error = QStringLiteral("The header has no ") + QLatin1String(key);
            return std::nullopt;
        }
    }
    HeaderIdentity identity;
    identity.serial = values->value(QStringLiteral("serial"));
    identity.logFileName = values->value(QStringLiteral("fileName")) + LogSuffix;
    identity.logCounter = values->value(QStringLiteral("logCounter")).toInt();
    identity.createDate = logname::boardTime(values->value(QStringLiteral("Date")),
                                             values->value(QStringLiteral("Time")), QStringLiteral("hh:mm:ss"));
    if (!logname::isSafeComponent(identity.logFileName)) {
        *error = QStringLiteral("The header names the log ") + identity.logFileName;
        return std::nullopt;
    }
    return identity;
}

} // namespace

OstDeviceLogEntry::OstDeviceLogEntry(QObject *parent, const QString &serialNumber, const DirEntry &entry)
    : QObject(parent)
    , m_serialNumber(serialNumber)
    , m_logFileName(entry.name)
    , m_onDevice(true)
    , m_size(entry.size)
{
    takeIdentityFromName(entry.name);
    // A size of 0 is a log of 4 GiB or a multiple of it as much as an empty one.
    m_accepted = logname::isSafeComponent(entry.name);
}

OstDeviceLogEntry::OstDeviceLogEntry(QObject *parent, const QString &serialNumber, const QString &path)
    : QObject(parent)
    , m_serialNumber(serialNumber)
    , m_localFilePath(path)
    , m_localFileAddress(QUrl::fromLocalFile(path))
    , m_size(QFileInfo(path).size())
{
    m_accepted = true;
    if (!QFile::exists(path) || m_size == 0)
        return;
    m_localFileName = QFileInfo(path).fileName();
    QString error;
    const std::optional<HeaderIdentity> header = readHeaderIdentity(path, &error);
    takeLocalCopy(header);
    if (!header) {
        qCDebug(lcLogEntry).noquote() << error;
        m_logFileName = m_localFileName;
        takeIdentityFromName(m_localFileName);
        m_localFileValid = false;
        return;
    }
    m_logCounter = header->logCounter;
    m_createDate = header->createDate;
    m_logFileName = header->logFileName;
    m_accepted = header->serial == m_serialNumber;
}

OstDeviceLogEntry::~OstDeviceLogEntry()
{
    if (m_converter)
        qCWarning(lcLogEntry).noquote() << "Export of" << getLocalFileName() << "into" << m_exportPath
                                        << "ended early: not exported";
}

void OstDeviceLogEntry::takeIdentityFromName(const QString &name)
{
    m_logCounter = logname::counter(name);
    m_createDate = logname::creationDate(name);
}

bool OstDeviceLogEntry::hasLocalFile() const
{
    return !m_localFilePath.isEmpty() && QFile::exists(m_localFilePath);
}

void OstDeviceLogEntry::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    emit selectedChanged(selected);
}

QString OstDeviceLogEntry::getLocalFileName() const
{
    return hasLocalFile() && !m_copyNamedAfterAnotherLog ? m_localFileName : m_logFileName;
}

void OstDeviceLogEntry::setCopyNamedAfterAnotherLog(bool named)
{
    if (named == m_copyNamedAfterAnotherLog)
        return;
    m_copyNamedAfterAnotherLog = named;
    emit FileNameChanged(getLocalFileName());
}

QString OstDeviceLogEntry::getModelName() const
{
    return logname::modelName(getLocalFileName());
}

QString OstDeviceLogEntry::getFileSize() const
{
    // The board gives a size modulo 4 GiB; once here, the copy gives the whole.
    if (m_size == 0 && m_onDevice && !hasLocalFile())
        return tr("0B or 4GiB and more");
    return logname::sizeText(m_size);
}

// Asked once: the producer removes and deletes the entry on the first request.
void OstDeviceLogEntry::requestRemoval()
{
    if (m_removalRequested)
        return;
    m_removalRequested = true;
    emit RequestRemove(this);
}

void OstDeviceLogEntry::markLocalFileInvalid()
{
    m_localFileValid = false;
    emit validLocalFileChanged(false);
}

void OstDeviceLogEntry::takeLocalCopy(const std::optional<HeaderIdentity> &header)
{
    m_copyHeader = header;
    m_copySize = QFileInfo(m_localFilePath).size();
}

QString OstDeviceLogEntry::copyChange() const
{
    const qint64 size = QFileInfo(m_localFilePath).size();
    if (size != m_copySize)
        return tr("it holds %1 bytes now, not the %2 bytes it had").arg(size).arg(m_copySize);
    QString error;
    const std::optional<HeaderIdentity> header = readHeaderIdentity(m_localFilePath, &error);
    if (header == m_copyHeader)
        return {};
    if (!header)
        return tr("its header cannot be read any more");
    if (header->serial != m_serialNumber)
        return tr("its header now names the device %1").arg(ShownText::name(header->serial));
    return tr("its header now names the log %1").arg(ShownText::name(header->logFileName));
}

std::optional<OstDeviceLogEntry::HeaderIdentity> OstDeviceLogEntry::identityOf(const QString &path)
{
    QString error;
    return readHeaderIdentity(path, &error);
}

bool OstDeviceLogEntry::attachLocalFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    // One copy per log: another file does not take the place of the one it has.
    const bool held = hasLocalFile();
    if (held && QFileInfo(m_localFilePath).absoluteFilePath() != QFileInfo(path).absoluteFilePath())
        return false;
    // Its own file, written over since it was taken: whatever is there now is not
    // this log, even under this log's name.
    if (held && !copyChange().isEmpty()) {
        qCDebug(lcLogEntry).noquote() << m_localFilePath << "is no longer the copy of" << m_logFileName << ":"
                                      << copyChange();
        releaseLocalFile();
        return false;
    }
    // A file under the log's own name is its copy (downloads are saved so), even where
    // its header names another log: a board may hold one content under two names.
    const bool ownName = QFileInfo(path).fileName() == m_logFileName;
    QString error;
    const std::optional<HeaderIdentity> header = readHeaderIdentity(path, &error);
    if (header && ((!ownName && header->logFileName != m_logFileName) || header->serial != m_serialNumber))
        return false;
    if (!header) {
        qCDebug(lcLogEntry).noquote() << "Error while checking local log file properties:" << error;
        markLocalFileInvalid();
    }
    m_localFileAddress = QUrl::fromLocalFile(path);
    m_localFilePath = path;
    m_localFileName = QFileInfo(path).fileName();
    takeLocalCopy(header);
    // The board lists a log of 4 GiB or more by its length modulo 4 GiB: a copy that
    // agrees with that gives the whole size.
    if (!FileControlChannel::lengthAgrees(m_copySize, m_size)) {
        markLocalFileInvalid();
    } else if (m_copySize != m_size) {
        m_size = m_copySize;
        emit fileSizeChanged();
    }
    setDownloadFailure(false, QString());
    emit HasLocalFileChanged(hasLocalFile());
    emit FileNameChanged(m_localFileName);
    return true;
}

void OstDeviceLogEntry::releaseLocalFile()
{
    if (m_localFilePath.isEmpty())
        return;
    m_localFilePath.clear();
    m_localFileAddress = QUrl();
    m_localFileName.clear();
    m_copyHeader.reset();
    m_copySize = 0;
    if (!m_localFileValid) {
        m_localFileValid = true;
        emit validLocalFileChanged(true);
    }
    emit HasLocalFileChanged(false);
    emit FileNameChanged(m_logFileName);
    if (!m_onDevice)
        requestRemoval();
}

void OstDeviceLogEntry::setLogFileName(const QString &name)
{
    if (name == m_logFileName)
        return;
    m_logFileName = name;
    if (!hasLocalFile())
        emit FileNameChanged(name);
}

void OstDeviceLogEntry::setDeviceFileInfo(const std::optional<DirEntry> &entry)
{
    if (entry && !FileControlChannel::lengthAgrees(m_size, entry->size)) {
        if (hasLocalFile())
            markLocalFileInvalid();
        m_size = entry->size;
        emit fileSizeChanged();
    }
    if (!entry && !hasLocalFile())
        requestRemoval();
    if (entry.has_value() != m_onDevice) {
        if (entry)
            m_logFileName = entry->name;
        m_onDevice = entry.has_value();
        emit IsOnOstDeviceChanged(m_onDevice);
    }
    // A listing that comes in while the log is being downloaded must not reset the
    // progress of that download.
    if (!m_downloading)
        setDownloadProgress(0);
}

// Said only when it changes: a listing or the board's departure sets every entry's
// progress, and each change the list's rows hear of costs the window's thread.
void OstDeviceLogEntry::setDownloadProgress(float progress)
{
    if (progress == m_downloadProgress)
        return;
    m_downloadProgress = progress;
    emit DownloadProgressChanged(progress);
}

void OstDeviceLogEntry::setQueuedForDownload(bool queued)
{
    m_queuedForDownload = queued;
    emit queuedForDownloadChanged(queued);
}

void OstDeviceLogEntry::beginDownload()
{
    if (!std::exchange(m_downloading, true))
        emit downloadingChanged();
    setDownloadFailure(false, QString());
}

void OstDeviceLogEntry::finishDownload(bool succeeded, const QString &failure)
{
    if (std::exchange(m_downloading, false))
        emit downloadingChanged();
    if (!succeeded)
        setDownloadProgress(0);
    setDownloadFailure(!succeeded, failure);
    emit DownloadFinished(succeeded);
}

void OstDeviceLogEntry::finishCancelledDownload()
{
    if (std::exchange(m_downloading, false))
        emit downloadingChanged();
    setDownloadProgress(0);
    setDownloadFailure(false, QString());
    emit DownloadFinished(false);
}

void OstDeviceLogEntry::setDownloadFailure(bool failed, const QString &failure)
{
    if (failed == m_downloadFailed && failure == m_downloadFailure)
        return;
    m_downloadFailed = failed;
    m_downloadFailure = failure;
    emit downloadFailureChanged();
}

void OstDeviceLogEntry::downloadLog()
{
    emit DownloadFromOstDevice(m_logFileName);
}

// The board copy counts as gone only once the board confirms the removal (the
// producer then updates the entry); a log that is only here goes at once.
void OstDeviceLogEntry::removeFileOnDevice()
{
    if (m_onDevice && !m_logFileName.isEmpty()) {
        emit RemoveOnOstDevice(BoardLogFolder + m_logFileName);
        return;
    }
    if (!hasLocalFile())
        requestRemoval();
}

void OstDeviceLogEntry::removeLocalFile()
{
    if (hasLocalFile()) {
        QFile copy(m_localFilePath);
        if (!copy.moveToTrash()) {
            qCWarning(lcLogEntry) << "Could not move" << m_localFilePath << "to the trash:" << copy.errorString();
            return;
        }
        m_localFileName.clear();
        m_localFilePath.clear();
        m_localFileAddress.clear();
        m_copyHeader.reset();
        m_copySize = 0;
        m_localFileValid = true;
        emit validLocalFileChanged(true);
    }
    if (m_onDevice)
        emit HasLocalFileChanged(false);
    else
        requestRemoval();
}

bool OstDeviceLogEntry::renameFile(QString newName)
{
    if (!logname::isSafeComponent(newName) || !hasLocalFile())
        return false;
    const QString target = QFileInfo(m_localFilePath).absolutePath() + QLatin1Char('/') + newName;
    if (!QFile(m_localFilePath).rename(target))
        return false;
    m_localFilePath = target;
    m_localFileName = newName;
    m_localFileAddress = QUrl::fromLocalFile(target);
    emit FileNameChanged(newName);
    return true;
}

// One conversion at a time: a second request while the first runs would have two
// threads write the same MAT-file. The converter goes once its conversion is over.
void OstDeviceLogEntry::parseLog(QString outputFilePath)
{
    if (m_converter) {
        qCDebug(lcLogEntry) << "parsing is still in progress, wait for completion";
        return;
    }
    if (m_localFileAddress.isEmpty() || !hasLocalFile())
        return;
    // The file may have been replaced since it was taken as this log's copy: what is
    // exported under this log's name is this log.
    if (const QString change = copyChange(); !change.isEmpty()) {
        markLocalFileInvalid();
        exportFailed(QUrl(outputFilePath),
                     tr("%1 was not exported: %2 is no longer the copy of this log; %3.")
                         .arg(ShownText::name(m_logFileName), ShownText::name(m_localFilePath), change),
                     QString());
        return;
    }
    qCDebug(lcLogEntry) << "Converting" << m_localFileAddress << "into" << outputFilePath;
    m_exportPath = QUrl(outputFilePath).toLocalFile();
    m_converter = new LogParser(this);
    m_converter->setPostsFailures(false); // exportFailed posts them, or leaves them to the follower
    connect(m_converter, &LogParser::progressChanged, this, &OstDeviceLogEntry::setParseProgress);
    connect(m_converter, &LogParser::conversionFinished, this, &OstDeviceLogEntry::conversionFinished);
    m_converter->parseLog(m_localFileAddress, QUrl(outputFilePath));
}

void OstDeviceLogEntry::conversionFinished(const QUrl &fileUrl, const QUrl &outputLocation, bool succeeded,
                                           const QString &message, const QString &cause)
{
    if (!m_converter)
        return;
    m_converter->deleteLater();
    m_converter = nullptr;
    m_exportPath.clear();
    if (succeeded)
        emit Exported(outputLocation);
    else
        exportFailed(outputLocation, LogParser::failureText(fileUrl.fileName(), message), cause);
}

void OstDeviceLogEntry::exportFailed(const QUrl &outputFile, const QString &notice, const QString &cause)
{
    if (!m_exportFollower)
        LogParser::postFailure(notice);
    emit ExportFailed(outputFile, notice, cause);
}

void OstDeviceLogEntry::setParseProgress(float progress)
{
    // 1 ends the conversion: the stored progress goes back to 0 so a new one may start.
    m_parseProgress = progress == 1.0f ? 0.0f : progress;
    if (progress == 1.0f) {
        m_parseProgressPending = false;
        if (m_parseProgressTimer)
            m_parseProgressTimer->stop();
        emit parseProgressChanged(progress);
        return;
    }
    m_parseProgressPending = true;
    if (!m_parseProgressTimer) {
        m_parseProgressTimer = new QTimer(this);
        m_parseProgressTimer->setSingleShot(true);
        m_parseProgressTimer->setInterval(ProgressInterval);
        connect(m_parseProgressTimer, &QTimer::timeout, this, [this] {
            if (m_parseProgressPending)
                showParseProgress();
        });
    }
    if (!m_parseProgressTimer->isActive())
        showParseProgress();
}

void OstDeviceLogEntry::showParseProgress()
{
    m_parseProgressPending = false;
    m_parseProgressTimer->start();
    emit parseProgressChanged(m_parseProgress);
}

void OstDeviceLogEntry::setTag1(QString tag)
{
    m_tags[0] = tag;
    emit Tag1Changed(tag);
}

void OstDeviceLogEntry::setTag2(QString tag)
{
    m_tags[1] = tag;
    emit Tag2Changed(tag);
}

void OstDeviceLogEntry::setTag3(QString tag)
{
    m_tags[2] = tag;
    emit Tag3Changed(tag);
}

void OstDeviceLogEntry::setTag4(QString tag)
{
    m_tags[3] = tag;
    emit Tag4Changed(tag);
}
