/*
 * Serves the board's file requests from a local folder. handleMessage collects each link's bytes
 * into whole length-prefixed requests, and handleRequest sends them by command to the file
 * operations, whose replies message frames. Replies do not go out at once: they join a per-link
 * queue in m_outgoing, which sendQueued drains a frame at a time as far as each link's unsent
 * bytes allow, and a single-shot timer resumes the drain later. A download into a file stays in
 * that queue with its open file and reads its next chunk only once the message before it is fully
 * handed out. The fault setting can change lengths or contents, or hold replies back.
 */
#include "BoardFileService.h"

#include "BoardBytes.h"
#include "BoardLink.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStorageInfo>

Q_LOGGING_CATEGORY(lcBoardFiles, "BoardSimulator.FileService")

namespace {

// Every message starts with a u32 length, a u16 command and a u8 response, so 7 bytes must be
// pending before the length can be read.
constexpr qsizetype HeaderSize = 7;
// A declared request length above this is taken as garbage and empties the link's pending bytes.
constexpr qsizetype MaxRequestSize = 1024 * 1024;
// Upper bound on each frame payload passed to send; nextFrame cuts longer messages into pieces of
// this size.
constexpr qsizetype MaxPayload = 1018;
// Kind codes written into each listing entry, one for files and one for folders.
constexpr int16_t EntryFile = 8;
constexpr int16_t EntryDirectory = 4;
// A board's send buffer is small: it sends on as the link takes what it sent, so that
// its heartbeats never wait behind more than this, even behind a whole file.
constexpr qint64 SendBacklog = 256 * 1024;
// Delay before the next pass when a link's transport still held more than SendBacklog; when only
// the pass's own budget ran out, the timer fires with no delay instead.
constexpr std::chrono::milliseconds SendRetry{2};

// A string ended by a zero byte (or by the end of the bytes).
QString terminated(QByteArrayView bytes)
{
    // With no zero byte the whole view is the string, so a path sent without its terminator is
    // still accepted.
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.first(end));
}

// The number of UTF-8 bytes that hold the first units UTF-16 code units of bytes;
// nothing when the bytes end first or are no UTF-8.
std::optional<qsizetype> utf8Length(QByteArrayView bytes, qsizetype units)
{
    qsizetype length = 0;
    while (units > 0) {
        if (length >= bytes.size())
            return std::nullopt;
        const auto lead = uint8_t(bytes[length]);
        // The lead byte gives the character's byte count; a continuation byte as lead gives 0 and
        // fails. Example: "a", "é" and one four-byte character make 4 units and 1 + 2 + 4 = 7
        // bytes.
        const qsizetype size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (size == 0 || lead > 0xF4)
            return std::nullopt;
        // A character beyond the first 65536 takes two UTF-16 code units.
        units -= size == 4 ? 2 : 1;
        length += size;
    }
    // Units below zero mean the count ended inside a four-byte character's unit pair; a length
    // past the end means the last character's bytes were cut off.
    if (units < 0 || length > bytes.size())
        return std::nullopt;
    return length;
}

// Reads a u16 count of UTF-16 code units and the UTF-8 bytes that hold them at
// offset, then, when terminated, a zero byte; advances offset. Nothing when the
// bytes end first.
std::optional<QString> counted(QByteArrayView bytes, qsizetype &offset, bool withTerminator)
{
    if (bytes.size() - offset < 2)
        return std::nullopt;
    const qsizetype units = BoardBytes::read<uint16_t>(bytes, offset);
    // On a later failure offset has already moved past the count, but every caller then abandons
    // the whole payload.
    offset += 2;
    const std::optional<qsizetype> length = utf8Length(bytes.sliced(offset), units);
    // The terminator byte, when asked for, must fit as well.
    if (!length || bytes.size() - offset < *length + (withTerminator ? 1 : 0))
        return std::nullopt;
    const QString text = QString::fromUtf8(bytes.sliced(offset, *length));
    offset += *length;
    if (withTerminator) {
        if (bytes[offset] != '\0')
            return std::nullopt;
        ++offset;
    }
    return text;
}

QString parentOf(const QString &boardPath)
{
    // Example: "/logs/a.txt" gives "/logs"; "/a.txt" (slash at 0) and "a.txt" (no slash) both give
    // "/".
    const qsizetype slash = boardPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : boardPath.left(slash);
}

} // namespace

// With an empty root folder every path lookup fails, and storage fails unless a Storage was set.
BoardFileService::BoardFileService(BoardSimulator *board, const QString &rootFolder)
    : BoardChannel(board, Number)
    , m_root(rootFolder)
{
    // A timer, not queued calls: those would keep the board's heartbeat timer waiting.
    m_sendTimer.setSingleShot(true);
    connect(&m_sendTimer, &QTimer::timeout, this, &BoardFileService::sendQueued);
}

void BoardFileService::linkDetached(BoardLink *link)
{
    // Erasing the link's queue also destroys the QFile of any download it held, since each
    // Outgoing owns its file.
    m_pending.remove(link);
    m_outgoing.erase(link);
}

void BoardFileService::handleMessage(BoardLink *link, const QByteArray &payload, bool)
{
    // operator[] creates an empty buffer on a link's first message; a request may span several
    // payloads, and the loop handles several requests from one payload in order.
    QByteArray &pending = m_pending[link];
    pending.append(payload);
    while (pending.size() >= HeaderSize) {
        const qsizetype length = BoardBytes::read<uint32_t>(pending, 0);
        // A bad length cannot be resynchronised on, so all of the link's pending bytes go,
        // including any requests queued behind it.
        if (length < HeaderSize || length > MaxRequestSize) {
            qCDebug(lcBoardFiles) << "Dropping a request that declares" << length << "bytes";
            ++m_rejected;
            pending.clear();
            return;
        }
        if (pending.size() < length)
            return;
        const QByteArray message = pending.left(length);
        pending.remove(0, length);
        // Recorded with its header before it is handled, so tests see it even when a fault holds
        // the reply back.
        m_requests.append(message);
        handleRequest(link, message);
    }
}

void BoardFileService::handleRequest(BoardLink *link, const QByteArray &message)
{
    const uint16_t command = BoardBytes::read<uint16_t>(message, 4);
    const QByteArray payload = message.sliced(HeaderSize);
    // This fault answers every command, Download included, with Failure and no payload before any
    // file is touched.
    if (m_fault == Fault::ErrorResponse) {
        sendMessage(link, command, Failure, QByteArray());
        return;
    }
    Reply reply;
    switch (command) {
    case DownloadToBuffer:
        reply = downloadToBuffer(terminated(payload));
        break;
    case Download:
        // Download returns here because it queues its own transfer of several messages rather than
        // a single reply.
        download(link, terminated(payload));
        return;
    case Upload:
        reply = upload(payload);
        break;
    case RemoveFile:
        reply = remove(terminated(payload), false);
        break;
    case RenameFile:
        reply = rename(payload, false);
        break;
    case ListDir:
        reply = list(terminated(payload));
        break;
    case MakeDir:
        reply = makeDir(terminated(payload));
        break;
    case RemoveDir:
        reply = remove(terminated(payload), true);
        break;
    case RenameDir:
        reply = rename(payload, true);
        break;
    case AvailableStorage:
        reply = storage();
        break;
    default:
        // The default Reply stays in place, so the host still gets Failure with an empty payload
        // under the same command number.
        qCDebug(lcBoardFiles) << "Unknown file-service command" << command;
        break;
    }
    sendMessage(link, command, reply.response, reply.payload);
}

QByteArray BoardFileService::message(uint16_t command, uint8_t response, const QByteArray &payload) const
{
    // Example: an empty payload gives length 7, and a 20-byte storage payload gives 27.
    uint32_t length = uint32_t(HeaderSize + payload.size());
    // These faults change only the declared length; the bytes that follow still hold the full
    // header and payload.
    if (m_fault == Fault::ZeroLength)
        length = 0;
    else if (m_fault == Fault::HugeLength)
        length = 0xFFFFFFFFu;
    QByteArray bytes;
    bytes.reserve(HeaderSize + payload.size());
    BoardBytes::append<uint32_t>(bytes, length);
    BoardBytes::append<uint16_t>(bytes, command);
    bytes.append(char(response));
    bytes.append(payload);
    return bytes;
}

void BoardFileService::sendMessage(BoardLink *link, uint16_t command, uint8_t response, const QByteArray &payload)
{
    if (m_fault == Fault::Silent)
        return;
    Outgoing outgoing;
    outgoing.message = message(command, response, payload);
    m_outgoing[link].push_back(std::move(outgoing));
    // Sends at once as far as the link takes it; the rest waits for the timer.
    sendQueued();
}

void BoardFileService::sendQueued()
{
    // A link may answer at once with a request whose reply joins the queue: it goes
    // out on the pass under way or the next.
    if (m_sendingQueued)
        return;
    m_sendingQueued = true;
    bool backlogFull = false;
    QList<BoardLink *> links;
    // Links are copied first because send can add entries to m_outgoing or erase them while it is
    // being walked.
    for (const auto &[link, queue] : m_outgoing)
        links.append(link);
    for (BoardLink *link : std::as_const(links)) {
        qint64 sent = 0;
        for (;;) {
            // Looked up again each time: a link that left while a frame went out is gone.
            auto queue = m_outgoing.find(link);
            // Example: with an idle transport and 1018-byte frames, one pass sends 258 frames
            // (262644 bytes) to a link before the budget stops it, so other links and heartbeats
            // get a turn.
            if (queue == m_outgoing.end() || sent >= SendBacklog || link->unsentBytes() > SendBacklog)
                break;
            const std::optional<QByteArray> frame = nextFrame(queue->second);
            if (!frame) {
                m_outgoing.erase(queue);
                break;
            }
            sent += frame->size();
            send(link, *frame, true);
        }
        // Data still queued with the budget unspent means the transport's own buffer was the
        // limit, so the next pass waits SendRetry.
        if (m_outgoing.contains(link) && sent < SendBacklog)
            backlogFull = true;
    }
    m_sendingQueued = false;
    // An active timer is not restarted, so repeated calls do not push the pending pass further
    // back.
    if (!m_outgoing.empty() && !m_sendTimer.isActive())
        m_sendTimer.start(backlogFull ? SendRetry : std::chrono::milliseconds(0));
}

std::optional<QByteArray> BoardFileService::nextFrame(std::deque<Outgoing> &queue)
{
    while (!queue.empty()) {
        Outgoing &front = queue.front();
        // A message longer than one frame goes out in frame-sized payloads.
        if (front.sent < front.message.size()) {
            // mid stops at the end, so the last piece is shorter: a 2500-byte message goes out as
            // 1018, 1018 and 464 bytes.
            QByteArray frame = front.message.mid(front.sent, MaxPayload);
            front.sent += frame.size();
            return frame;
        }
        // A finished message whose download has file or filler bytes left is replaced in place by
        // the next data message, and the loop sends its first frame; otherwise the entry is done.
        if (front.fileLeft > 0 || front.extraLeft > 0) {
            const QByteArray data = readDownloadData(front);
            if (!data.isEmpty()) {
                front.message = message(Download, Success, data);
                front.sent = 0;
                continue;
            }
        }
        // Also reached when readDownloadData returns nothing, for example when the file ended
        // early.
        queue.pop_front();
    }
    return std::nullopt;
}

QByteArray BoardFileService::readDownloadData(Outgoing &download)
{
    // The chunk bounds each data message's payload: file bytes come first, and filler takes the
    // room left.
    const qint64 wanted = qMin<qint64>(download.fileLeft, m_downloadChunk);
    QByteArray data = wanted > 0 ? download.file->read(wanted) : QByteArray();
    download.fileLeft -= data.size();
    if (data.size() < wanted) {
        // The file shrank or can no longer be read: the download ends short, as the
        // host sees by the size the header gave.
        qCDebug(lcBoardFiles) << "A file being downloaded ended" << download.fileLeft << "bytes early";
        download.fileLeft = 0;
        download.extraLeft = 0;
    }
    // Example: with a 16384-byte chunk, 100 file bytes and 100 filler bytes left, it reads 100
    // bytes, adds min(100, 16284) = 100 'X' bytes and leaves both counts at zero.
    const qint64 extra = qMin<qint64>(download.extraLeft, m_downloadChunk - data.size());
    data.append(QByteArray(extra, 'X'));
    download.extraLeft -= extra;
    return data;
}

std::optional<QString> BoardFileService::localPath(const QString &boardPath) const
{
    if (m_root.isEmpty())
        return std::nullopt;
    // Empty parts are skipped, so "/logs//a.txt" maps to the root's logs/a.txt; any ".." part is
    // refused rather than resolved.
    const QStringList parts = boardPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        return std::nullopt;
    return m_root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QByteArray BoardFileService::fileHeader(const QString &localFile, const QString &boardPath, qint64 size) const
{
    // Only the last path component is sent as the name; the header is i64 modification seconds,
    // u32 size, u16 name byte count, then the name.
    const QByteArray name = boardPath.mid(boardPath.lastIndexOf(QLatin1Char('/')) + 1).toUtf8();
    QByteArray header;
    BoardBytes::append<int64_t>(header, QFileInfo(localFile).lastModified().toSecsSinceEpoch());
    BoardBytes::append<uint32_t>(header, uint32_t(size));
    BoardBytes::append<uint16_t>(header, uint16_t(name.size()));
    header.append(name);
    return header;
}

BoardFileService::Reply BoardFileService::downloadToBuffer(const QString &boardPath) const
{
    const std::optional<QString> local = localPath(boardPath);
    QFile file(local.value_or(QString()));
    // A missing file, a folder or an unreadable file all get the default Failure reply with no
    // payload.
    if (!local || !QFileInfo(*local).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // The whole file goes in one reply; nextFrame still splits it into frames.
    return {Success, fileHeader(*local, boardPath, data.size()) + data};
}

void BoardFileService::download(BoardLink *link, const QString &boardPath)
{
    const std::optional<QString> local = localPath(boardPath);
    auto file = std::make_unique<QFile>(local.value_or(QString()));
    if (!local || !QFileInfo(*local).isFile() || !file->open(QIODevice::ReadOnly)) {
        sendMessage(link, Download, Failure, QByteArray());
        return;
    }
    // The header gives the file's full size even when m_downloadsStopAfter sends fewer bytes,
    // which is how the host sees that the transfer came up short.
    const QByteArray header = fileHeader(*local, boardPath, file->size());
    if (m_fault == Fault::TruncatedHeader) {
        // The message ends 3 bytes before the header does, and nothing follows it.
        sendMessage(link, Download, Success, header.left(header.size() - 3));
        return;
    }
    // Checked here because the transfer below is queued directly, without going through
    // sendMessage's check.
    if (m_fault == Fault::Silent)
        return;
    Outgoing transfer;
    transfer.fileLeft = m_downloadsStopAfter ? qMin(file->size(), *m_downloadsStopAfter) : file->size();
    transfer.extraLeft = m_fault == Fault::ExtraData ? 100 : 0;
    // The file must be moved in before readDownloadData, which reads through transfer.file.
    transfer.file = std::move(file);
    // The first message carries the header together with the first data chunk.
    transfer.message = message(Download, Success, header + readDownloadData(transfer));
    // Zeroing after the first read keeps the first chunk but leaves nextFrame nothing to continue
    // with.
    if (m_fault == Fault::StopMidway) {
        transfer.fileLeft = 0;
        transfer.extraLeft = 0;
    }
    m_outgoing[link].push_back(std::move(transfer));
    sendQueued();
}

BoardFileService::Reply BoardFileService::upload(const QByteArray &payload) const
{
    qsizetype offset = 0;
    // Layout: the path as a counted string with no terminator, a u16 data length, then exactly
    // that many data bytes.
    const std::optional<QString> boardPath = counted(payload, offset, false);
    if (!boardPath || payload.size() - offset < 2)
        return {};
    const qsizetype length = BoardBytes::read<uint16_t>(payload, offset);
    offset += 2;
    // A payload that is too short or has trailing bytes is refused without touching the file.
    if (payload.size() - offset != length) {
        qCDebug(lcBoardFiles) << "An upload declares" << length << "bytes and carries" << payload.size() - offset;
        return {};
    }
    const std::optional<QString> local = localPath(*boardPath);
    QFile file(local.value_or(QString()));
    // Truncate overwrites an existing file; a missing parent folder makes open fail.
    if (!local || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(payload.constData() + offset, length) != length)
        return {};
    return {Success, QByteArray()};
}

BoardFileService::Reply BoardFileService::remove(const QString &boardPath, bool directory) const
{
    const std::optional<QString> local = localPath(boardPath);
    if (!local)
        return {};
    const QFileInfo info(*local);
    // The entry's kind must match the command, so RemoveFile on a folder fails; QDir::rmdir
    // removes only an empty folder.
    const bool removed = directory ? info.isDir() && QDir().rmdir(*local) : info.isFile() && QFile::remove(*local);
    // Both outcomes echo the board path; only a path refused by localPath gets an empty payload.
    return {removed ? Success : Failure, boardPath.toUtf8()};
}

BoardFileService::Reply BoardFileService::rename(const QByteArray &payload, bool directory) const
{
    qsizetype offset = 0;
    // Layout: the old path, then the new name, each a counted string ended by a zero byte.
    const std::optional<QString> boardPath = counted(payload, offset, true);
    const std::optional<QString> newName = boardPath ? counted(payload, offset, true) : std::nullopt;
    if (!newName)
        return {};
    // Example: "/logs/a.txt" renamed to "b.txt" becomes "/logs/b.txt"; a name starting with "/" is
    // taken as the whole new path, so the entry can also move.
    const QString newBoardPath = newName->startsWith(QLatin1Char('/'))
                                     ? *newName
                                     : parentOf(*boardPath) + QLatin1Char('/') + *newName;
    const std::optional<QString> from = localPath(*boardPath);
    const std::optional<QString> to = localPath(newBoardPath);
    // An existing target is refused, so nothing is overwritten.
    if (!from || !to || QFileInfo::exists(*to))
        return {};
    const QFileInfo info(*from);
    const bool renamed = directory ? info.isDir() && QDir().rename(*from, *to)
                                   : info.isFile() && QFile::rename(*from, *to);
    return {renamed ? Success : Failure, newBoardPath.toUtf8()};
}

BoardFileService::Reply BoardFileService::list(const QString &boardPath) const
{
    const std::optional<QString> local = localPath(boardPath);
    if (!local || !QFileInfo(*local).isDir())
        return {};
    QByteArray entries;
    // Sorted by name, with hidden entries and without "." and "..", so repeated listings keep the
    // same order.
    const QFileInfoList infos = QDir(*local).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                           QDir::Name);
    for (const QFileInfo &info : infos) {
        const QByteArray name = info.fileName().toUtf8();
        BoardBytes::append<int64_t>(entries, info.lastModified().toSecsSinceEpoch());
        // Each entry is i64 modification seconds, i32 size (0 for folders), i16 kind and u16 name
        // byte count, 16 bytes, followed by the name.
        BoardBytes::append<int32_t>(entries, info.isDir() ? 0 : int32_t(info.size()));
        BoardBytes::append<int16_t>(entries, info.isDir() ? EntryDirectory : EntryFile);
        BoardBytes::append<uint16_t>(entries, uint16_t(name.size()));
        entries.append(name);
    }
    // Chopping 3 bytes cuts into the last entry; an empty listing is sent unchanged.
    if (m_fault == Fault::TruncatedListing && !entries.isEmpty())
        entries.chop(3);
    return {Success, entries};
}

BoardFileService::Reply BoardFileService::makeDir(const QString &boardPath) const
{
    const std::optional<QString> local = localPath(boardPath);
    if (!local)
        return {};
    // QDir::mkdir creates one level only, so a missing parent or an existing folder makes it fail.
    return {QDir().mkdir(*local) ? Success : Failure, boardPath.toUtf8()};
}

BoardFileService::Reply BoardFileService::storage() const
{
    Storage storage;
    // A Storage that was set takes precedence over the folder's real file system.
    if (m_storage) {
        storage = *m_storage;
    } else if (!m_root.isEmpty()) {
        const QStorageInfo info(m_root);
        storage.total = uint64_t(info.bytesTotal());
        storage.free = uint64_t(info.bytesAvailable());
        storage.status = MountedStatus;
    } else {
        return {};
    }
    QByteArray payload;
    BoardBytes::append<uint64_t>(payload, storage.total);
    BoardBytes::append<uint64_t>(payload, storage.free);
    // 20-byte payload: u64 total, u64 free, u32 status.
    BoardBytes::append<uint32_t>(payload, storage.status);
    return {Success, payload};
}
