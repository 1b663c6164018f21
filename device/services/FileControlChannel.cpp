#include "FileControlChannel.h"

#include "ListingReader.h"
#include "PacketFrame.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFileControl, "Device.FileControlChannel")

using namespace filectrlpayload;

namespace {

// Whether the open file still goes by its name: another program may have removed it,
// or put a file of its own in its place.
bool stillNamed(const QFile &file)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(file.handle(), &opened) == 0 && ::stat(QFile::encodeName(file.fileName()).constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

QString systemCause(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes the whole of data at the descriptor's position. A write that the disk takes
// only part of is followed by one for the rest, which says why it takes no more: Qt's
// buffered writes report such a short write as "Unknown error".
bool writeAll(int descriptor, QByteArrayView data, QString *cause)
{
    while (!data.isEmpty()) {
        const ssize_t written = ::write(descriptor, data.data(), size_t(data.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *cause = systemCause(written < 0 ? errno : EIO);
            return false;
        }
        data = data.sliced(written);
    }
    return true;
}

// The file header's size field holds a length modulo this.
constexpr qint64 SizeFieldSpan = qint64(1) << 32;

// What the download counts its share against: the declared size, and past it the next
// length the declared size allows.
qint64 progressTotal(qint64 written, qint64 declared)
{
    if (written <= declared)
        return declared;
    return declared + (written - declared + SizeFieldSpan - 1) / SizeFieldSpan * SizeFieldSpan;
}

// The share shown before the board has ended the download: a file of 4 GiB and more
// declares its length modulo 4 GiB, so at and past the declared size the download may
// go on for another 4 GiB, and the whole is known only at the end.
constexpr float LastShareBeforeTheEnd = 0.99f;

// The share written so far: against the declared size, past it against the next length
// the declared size allows, never less than a share shown before (the whole it is a
// share of only grows) and never the whole before the end.
float downloadProgress(qint64 written, qint64 declared, float shown)
{
    const qint64 total = progressTotal(written, declared);
    const float share = total > 0 ? float(double(written) / double(total)) : 1.0f;
    return qMax(shown, qMin(share, LastShareBeforeTheEnd));
}

} // namespace

// The download into a file that is in progress.
struct FileControlChannel::Download
{
    Download(const QString &requestedPath, const QString &outputFilePath)
        : boardPath(requestedPath)
        , file(outputFilePath)
    {
    }

    QString boardPath;
    QFile file; // opened with the first reply that carries data, written unbuffered
    bool requestSent = false;
    bool boardEnded = false; // the board sent its last data of this download
    DirEntry entry;          // what the board said about the file
    qint64 written = 0;
    bool endAsked = false; // a request went to the board after it reached an allowed length
    float shownProgress = 0;
    int loggedPercent = 0;
    qint64 loggedTotal = 0;  // what loggedPercent is a share of
    QElapsedTimer sinceRate; // since the rate was last logged
    qint64 rateBytes = 0;
};

// A listing reply while its payloads come: read entry by entry, so that the payload
// that completes it reads only its own entries. A board's folder of 20,000 logs is a
// reply of a megabyte; collected whole and read at its end, it held the window's thread
// for tens of milliseconds in one turn.
struct FileControlChannel::IncomingListing
{
    MessageHeader header;
    qsizetype received = MessageHeader::Size; // of the whole message, its header too
    ListingReader reader;
};

FileControlChannel::FileControlChannel(QObject *parent, DatalinkManager *manager)
    : AbstractService(parent, Channel, true, manager)
{
    qRegisterMetaType<QList<FileControlChannel::DirEntry>>("QList<DirEntry>");
    qRegisterMetaType<FileControlChannel::DirEntry>("FileControlChannel::DirEntry");
    qRegisterMetaType<FileControlChannel::ResponseCode>("FileControlChannel::ResponseCode");
    qRegisterMetaType<AvailableStorage::FSStatus>("filectrlpayload::AvailableStorage::FSStatus");
    m_stallCheck = new QTimer(this);
    connect(m_stallCheck, &QTimer::timeout, this, &FileControlChannel::checkStall);
    setStallTimeout(DefaultStallTimeout);
}

void FileControlChannel::setStallTimeout(std::chrono::milliseconds timeout)
{
    m_stallTimeout = timeout;
    m_stallCheck->setInterval(std::max<std::chrono::milliseconds>(timeout / 10, std::chrono::milliseconds(10)));
}

// A download still running leaves its partly written file behind, closed.
FileControlChannel::~FileControlChannel() = default;

bool FileControlChannel::lengthAgrees(qint64 length, qint64 declared)
{
    return length >= declared && (length - declared) % SizeFieldSpan == 0;
}

QList<FileControlChannel::DirEntry> FileControlChannel::parseDirEntries(QByteArrayView payload, bool *complete)
{
    ListingReader reader;
    reader.append(payload);
    if (complete)
        *complete = reader.isComplete();
    return reader.takeEntries();
}

void FileControlChannel::sendPacket(CommandCode cmd, ResponseCode rsp, QByteArray payload)
{
    const QByteArray message = buildMessage(cmd, rsp, payload);
    // The board collects a message by its length, as this side does with replies.
    for (qsizetype offset = 0; offset < message.size(); offset += PacketFrame::MaxPayloadSize)
        sendPayload(message.mid(offset, PacketFrame::MaxPayloadSize));
}

void FileControlChannel::downloadFileToBuf(QString filePath)
{
    QByteArray payload;
    appendTerminated(payload, filePath);
    sendPacket(DownloadFileToBuf, Request, payload);
}

int FileControlChannel::downloadFile(QString filePath, QString outputFilePath)
{
    if (m_download) {
        qCDebug(lcFileControl) << "A download is in progress already; refusing" << filePath;
        return -1;
    }
    if (QFileInfo::exists(outputFilePath)) {
        qCDebug(lcFileControl) << "The output file exists already:" << outputFilePath;
        return -1;
    }
    m_download = std::make_unique<Download>(filePath, outputFilePath);
    if (m_draining)
        qCDebug(lcFileControl) << "The download of" << filePath << "waits until the board has ended the one before";
    else
        sendDownloadRequest();
    return 0;
}

void FileControlChannel::sendDownloadRequest()
{
    QByteArray payload;
    appendTerminated(payload, m_download->boardPath);
    sendPacket(DownloadFile, Request, payload);
    m_download->requestSent = true;
    updateStallWatch();
}

bool FileControlChannel::cancelDownload(QString outputFilePath)
{
    if (!m_download || m_download->file.fileName() != outputFilePath)
        return false;
    qCDebug(lcFileControl) << "Cancelling the download of" << m_download->boardPath;
    failDownload(Cancelled);
    return true;
}

void FileControlChannel::drainEndedDownload()
{
    m_draining = true;
    getAvailableStorage();
    updateStallWatch();
    m_sinceReceived.start(); // the board has the stall time to answer
}

void FileControlChannel::endDrain()
{
    m_draining = false;
    if (m_download && !m_download->requestSent)
        sendDownloadRequest();
    updateStallWatch();
}

void FileControlChannel::updateStallWatch()
{
    const bool waiting = m_draining || (m_download && m_download->requestSent);
    if (!waiting) {
        m_stallCheck->stop();
        return;
    }
    if (m_stallCheck->isActive())
        return;
    m_sinceReceived.start();
    m_sinceCheck.start();
    m_stallCheck->start();
}

void FileControlChannel::checkStall()
{
    // A look far later than asked for means the event loop was held: what the board
    // sent meanwhile may still wait to be read, so the quiet time starts again.
    if (m_sinceCheck.restart() > 2 * m_stallCheck->interval() + 100) {
        m_sinceReceived.start();
        return;
    }
    if (m_sinceReceived.elapsed() < m_stallTimeout.count())
        return;
    const qint64 seconds = (m_stallTimeout.count() + 999) / 1000;
    if (m_draining) {
        qCWarning(lcFileControl) << "The board sent nothing for" << seconds
                                 << "s after a download ended; sending the next request all the same";
        endDrain();
        return;
    }
    if (!m_download)
        return;
    qCWarning(lcFileControl).nospace() << "The board sent nothing of " << m_download->boardPath << " for " << seconds
                                       << " s after " << m_download->written << " of " << m_download->entry.size
                                       << " bytes: ending the download";
    failDownload(Stalled, tr("nothing came for %n s", nullptr, int(seconds)));
}

void FileControlChannel::uploadFile(QString filePath, QByteArray fileData)
{
    QByteArray payload;
    if (fileData.size() > MaxUploadSize || !appendCounted(payload, filePath, false)) {
        qCWarning(lcFileControl) << "Refusing to upload" << fileData.size() << "bytes to" << filePath << "- at most"
                                 << MaxUploadSize << "bytes fit one upload";
        emit UploadFileReceived(RequestRefused);
        return;
    }
    const uint16_t length = qToLittleEndian(uint16_t(fileData.size()));
    payload.append(reinterpret_cast<const char *>(&length), 2);
    payload.append(fileData);
    sendPacket(UploadFile, Request, payload);
}

void FileControlChannel::removeFile(QString filePath)
{
    QByteArray payload;
    appendTerminated(payload, filePath);
    sendPacket(RemoveFile, Request, payload);
}

void FileControlChannel::renameFile(QString filePath, QString newName)
{
    sendRename(RenameFile, filePath, newName);
}

void FileControlChannel::listDir(QString filePath)
{
    QByteArray payload;
    appendTerminated(payload, filePath);
    sendPacket(ListDir, Request, payload);
}

void FileControlChannel::makeDir(QString filePath)
{
    QByteArray payload;
    appendTerminated(payload, filePath);
    sendPacket(MakeDir, Request, payload);
}

void FileControlChannel::removeDir(QString filePath)
{
    QByteArray payload;
    appendTerminated(payload, filePath);
    sendPacket(RemoveDir, Request, payload);
}

void FileControlChannel::renameDir(QString filePath, QString newName)
{
    sendRename(RenameDir, filePath, newName);
}

void FileControlChannel::getAvailableStorage()
{
    sendPacket(GetAvailableStorage, Request);
}

void FileControlChannel::sendRename(CommandCode cmd, const QString &filePath, const QString &newName)
{
    QByteArray payload;
    if (!appendCounted(payload, filePath, true) || !appendCounted(payload, newName, true)) {
        qCWarning(lcFileControl) << "Refusing to rename: a path is longer than 65535 characters";
        failRequest(cmd, RequestRefused);
        return;
    }
    sendPacket(cmd, Request, payload);
}

void FileControlChannel::dataReady(QByteArray packet)
{
    m_sinceReceived.start();
    if (m_listing) {
        readListing(packet);
        return;
    }
    m_receiveBuffer.append(packet);
    if (m_receiveBuffer.size() < MessageHeader::Size)
        return;

    const MessageHeader header = MessageHeader::read(m_receiveBuffer.constData());
    if (header.length < MessageHeader::Size || header.length > MaxMessageSize) {
        qCDebug(lcFileControl) << "Corrupt data";
        qCWarning(lcFileControl) << "Dropping a file-service reply that declares" << header.length
                                 << "bytes for command" << header.command;
        m_receiveBuffer.clear();
        failRequest(header.command, ReplyUnreadable);
        return;
    }
    if (header.command == ListDir) {
        m_listing = std::make_unique<IncomingListing>();
        m_listing->header = header;
        const QByteArray first = std::exchange(m_receiveBuffer, QByteArray());
        readListing(QByteArrayView(first).sliced(MessageHeader::Size));
        return;
    }
    if (m_receiveBuffer.size() < qsizetype(header.length)) {
        // Collected in place: grown as it comes, a long reply would be copied again and
        // again.
        if (m_receiveBuffer.capacity() < qsizetype(header.length))
            m_receiveBuffer.reserve(header.length);
        return;
    }

    // The board sends each message in payloads of its own, so bytes past the declared
    // length are not the start of another message; they go with the payload.
    if (m_receiveBuffer.size() > qsizetype(header.length))
        qCDebug(lcFileControl) << m_receiveBuffer.size() - qsizetype(header.length)
                               << "bytes past the declared length of a reply to command" << header.command;
    QByteArray payload = std::exchange(m_receiveBuffer, QByteArray());
    payload.remove(0, MessageHeader::Size);
    dispatch(header.command, ResponseCode(header.response), payload);
}

void FileControlChannel::readListing(QByteArrayView bytes)
{
    IncomingListing &listing = *m_listing;
    listing.reader.append(bytes);
    listing.received += bytes.size();
    if (listing.received < qsizetype(listing.header.length))
        return;
    // As with every reply, bytes past the declared length go with the payload.
    if (listing.received > qsizetype(listing.header.length))
        qCDebug(lcFileControl) << listing.received - qsizetype(listing.header.length)
                               << "bytes past the declared length of a directory listing";
    const std::unique_ptr<IncomingListing> done = std::move(m_listing);
    const bool complete = done->reader.isComplete();
    const QList<DirEntry> entries = done->reader.takeEntries();
    if (!complete)
        qCWarning(lcFileControl) << "A directory listing ends inside an entry; keeping the" << entries.size()
                                 << "entries before it";
    emit ListDirReceived(ResponseCode(done->header.response), entries);
}

void FileControlChannel::dispatch(uint16_t command, ResponseCode response, const QByteArray &payload)
{
    switch (command) {
    case DownloadFileToBuf:
        handleDownloadToBuf(response, payload);
        break;
    case DownloadFile:
        if (m_draining)
            qCDebug(lcFileControl) << "Dropping" << payload.size() << "bytes the board sent of an ended download";
        else
            handleDownloadReply(response, payload);
        break;
    case UploadFile:
        emit UploadFileReceived(response);
        break;
    case RemoveFile:
        emit RemoveFileReceived(response, QString::fromUtf8(payload));
        break;
    case RenameFile:
        emit RenameFileReceived(response, QString::fromUtf8(payload));
        break;
    case MakeDir:
        emit MakeDirReceived(response, QString::fromUtf8(payload));
        break;
    case RemoveDir:
        emit RemoveDirReceived(response, QString::fromUtf8(payload));
        break;
    case RenameDir:
        emit RenameDirReceived(response, QString::fromUtf8(payload));
        break;
    case GetAvailableStorage: {
        const AvailableStorage storage = AvailableStorage::read(payload);
        emit GetAvailableStorageReceived(response, storage.totalSize, storage.freeSize, storage.status);
        if (m_draining)
            endDrain();
        else if (m_download && m_download->endAsked)
            endDownload();
        break;
    }
    default:
        qCDebug(lcFileControl) << "Dropping a reply to the unknown command" << command;
        break;
    }
}

void FileControlChannel::failRequest(uint16_t command, ResponseCode response)
{
    switch (command) {
    case DownloadFileToBuf:
        emit DownloadFileToBufReceived(response, DirEntry(), QByteArray());
        break;
    case DownloadFile:
        if (m_download && !m_draining)
            failDownload(response);
        break;
    case UploadFile:
        emit UploadFileReceived(response);
        break;
    case RemoveFile:
        emit RemoveFileReceived(response, QString());
        break;
    case RenameFile:
        emit RenameFileReceived(response, QString());
        break;
    case ListDir:
        emit ListDirReceived(response, {});
        break;
    case MakeDir:
        emit MakeDirReceived(response, QString());
        break;
    case RemoveDir:
        emit RemoveDirReceived(response, QString());
        break;
    case RenameDir:
        emit RenameDirReceived(response, QString());
        break;
    case GetAvailableStorage:
        emit GetAvailableStorageReceived(response, 0, 0, AvailableStorage::FSStatus(0));
        if (m_draining)
            endDrain();
        else if (m_download && m_download->endAsked)
            endDownload();
        break;
    default:
        break;
    }
}

void FileControlChannel::handleDownloadToBuf(ResponseCode response, const QByteArray &payload)
{
    if (response != Success) {
        emit DownloadFileToBufReceived(response, DirEntry(), QByteArray());
        return;
    }
    ByteReader reader(payload);
    const std::optional<FileHeader> header = FileHeader::read(reader);
    if (!header) {
        qCWarning(lcFileControl) << "A downloaded file's header is cut short";
        emit DownloadFileToBufReceived(ReplyUnreadable, DirEntry(), QByteArray());
        return;
    }
    const DirEntry entry{QDateTime::fromSecsSinceEpoch(header->time, Qt::UTC), DirEntry::RegularFile, header->size,
                         header->name};
    emit DownloadFileToBufReceived(Success, entry, reader.rest().toByteArray());
}

void FileControlChannel::handleDownloadReply(ResponseCode response, const QByteArray &payload)
{
    if (!m_download) {
        qCDebug(lcFileControl) << "Ignoring download data: no download is in progress";
        return;
    }
    if (response != Success) {
        m_download->boardEnded = true;
        failDownload(response);
        return;
    }
    QByteArrayView data = payload;
    if (!m_download->file.isOpen() && !beginDownloadFile(payload, &data))
        return;
    writeDownloadData(data);
}

bool FileControlChannel::beginDownloadFile(const QByteArray &payload, QByteArrayView *data)
{
    ByteReader reader(payload);
    const std::optional<FileHeader> header = FileHeader::read(reader);
    if (!header) {
        qCWarning(lcFileControl) << "The first reply of a download is shorter than its file header";
        failDownload(ReplyUnreadable);
        return false;
    }
    Download &download = *m_download;
    download.entry = {QDateTime::fromSecsSinceEpoch(header->time, Qt::UTC), DirEntry::RegularFile, header->size,
                      header->name};
    *data = reader.rest();
    // Made here, never opened where another program put a file meanwhile.
    if (!download.file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        const QString cause = download.file.errorString();
        qCWarning(lcFileControl) << "Cannot write the download to" << download.file.fileName() << ":" << cause;
        failDownload(LocalFileError, cause);
        return false;
    }
    download.loggedPercent = 0;
    download.rateBytes = 0;
    download.sinceRate.start();
    qCDebug(lcFileControl).noquote() << 0 << "%   " << download.written << "/" << download.entry.size;
    return true;
}

void FileControlChannel::writeDownloadData(QByteArrayView data)
{
    Download &download = *m_download;
    const qint64 declared = download.entry.size;
    if (QString cause; !writeAll(download.file.handle(), data, &cause)) {
        qCWarning(lcFileControl) << "Writing the download to" << download.file.fileName() << "failed:" << cause;
        failDownload(LocalFileError, cause);
        return;
    }
    download.written += data.size();
    download.shownProgress = downloadProgress(download.written, declared, download.shownProgress);
    emit Progress(download.shownProgress, download.file.fileName());
    logDownloadRate();
    // The board may end at the declared size, or send on a multiple of 4 GiB more, or
    // more than the file holds: the reply to a request sent now comes after its last data.
    if (!download.endAsked && download.written >= declared) {
        download.endAsked = true;
        getAvailableStorage();
    }
}

void FileControlChannel::endDownload()
{
    Download &download = *m_download;
    download.boardEnded = true;
    if (lengthAgrees(download.written, download.entry.size)) {
        completeDownload();
        return;
    }
    qCWarning(lcFileControl).nospace() << "The board ended the download of " << download.entry.name << " after "
                                       << download.written << " bytes, which its declared size of "
                                       << download.entry.size << " bytes does not give: the copy may be incomplete";
    failDownload(LengthUnaccounted);
}

void FileControlChannel::logDownloadRate()
{
    Download &download = *m_download;
    const qint64 total = progressTotal(download.written, download.entry.size);
    if (total <= 0)
        return;
    // Past the declared size the share starts again against a larger whole.
    if (total != download.loggedTotal) {
        download.loggedTotal = total;
        download.loggedPercent = 0;
    }
    const int percent = int(double(download.written) / double(total) * 100.0);
    if (percent <= download.loggedPercent)
        return;
    download.loggedPercent = percent;
    const qint64 elapsedMs = qMax<qint64>(1, download.sinceRate.restart());
    const qint64 rate = qint64(double(download.written - download.rateBytes) / (double(elapsedMs) / 1000.0)) / 1024;
    qCDebug(lcFileControl).noquote() << percent << "%   " << rate << "kB/s.   (" << download.written / 1024 << "Kb /"
                                     << (total >> 10) << "Kb )";
    download.rateBytes = download.written;
}

void FileControlChannel::completeDownload()
{
    std::unique_ptr<Download> download = std::move(m_download);
    updateStallWatch();
    qCDebug(lcFileControl) << "Download" << download->entry.name << "completed";
    QFile &file = download->file;
    // A network share writes the data back at each close of a descriptor, and only
    // then finds out whether it has room: closing a copy of the descriptor asks it
    // (a local disk said so at the write), without the cost of a sync per log. The
    // times must be set after the data is written back, or the writing moves them
    // again. Not every file system keeps a birth time; the modification time is always
    // set.
    if (const int copy = ::dup(file.handle()); copy < 0 || ::close(copy) != 0) {
        const QString cause = systemCause(errno);
        qCWarning(lcFileControl) << "Writing the download to" << file.fileName() << "failed:" << cause;
        m_download = std::move(download);
        failDownload(LocalFileError, cause);
        return;
    }
    // Data in a file that went, or under a name another file took, is no download.
    if (!stillNamed(file)) {
        qCWarning(lcFileControl) << "The download's file" << file.fileName()
                                 << "was removed or replaced by another program";
        m_download = std::move(download);
        failDownload(LocalFileError, tr("another program removed or replaced the file"));
        return;
    }
    file.setFileTime(download->entry.modified, QFileDevice::FileBirthTime);
    file.setFileTime(download->entry.modified, QFileDevice::FileModificationTime);
    file.close();
    emit Progress(1.0f, file.fileName());
    emit DownloadFileReceived(Success, QFileInfo(file).absoluteFilePath());
}

void FileControlChannel::failDownload(ResponseCode response, const QString &cause)
{
    std::unique_ptr<Download> download = std::move(m_download);
    updateStallWatch();
    // A file cut short must not pass for the board's file; what another program put
    // under its name is that program's.
    if (download->file.isOpen()) {
        const bool own = stillNamed(download->file);
        download->file.close();
        if (own)
            download->file.remove();
    }
    if (download->requestSent && !download->boardEnded)
        drainEndedDownload();
    emit DownloadFileReceived(response, QString(), cause);
}
