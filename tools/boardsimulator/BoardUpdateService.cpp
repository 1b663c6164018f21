/*
 * Runs the update protocol on its channel. handleMessage decides whether a payload is the next
 * chunk of the running upload or a command. handleCommand answers seed and version requests, or
 * starts an upload and acknowledges it. handleChunk unscrambles each chunk, appends and
 * acknowledges it, and once the declared size is reached checks size and CRC. The finished image
 * then goes to runApplication or install, which write what the board reports into the control
 * channel's state. A fault set with setFault replaces one reply, chosen by the number of chunks
 * received so far.
 */
#include "BoardUpdateService.h"

#include "BoardBytes.h"
#include "BoardControlChannel.h"
#include "BoardCrc.h"
#include "BoardSimulator.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcBoardUpdate, "BoardSimulator.UpdateService")

namespace {

constexpr uint32_t Magic = 0xDDCCBBAAu;
constexpr qsizetype HeaderSize = 12;
constexpr qsizetype VersionTextSize = 16;
constexpr uint8_t AppRunning = 3; // the control service's application status

// Finds the control channel on channel 1. It yields null when that channel is missing or of
// another class, and callers then leave the state alone.
BoardControlState *controlState(BoardSimulator *board)
{
    auto *control = qobject_cast<BoardControlChannel *>(board->channel(1));
    return control ? &control->state() : nullptr;
}

} // namespace

BoardUpdateService::BoardUpdateService(BoardSimulator *board)
    : BoardChannel(board, Number)
{
}

void BoardUpdateService::setSeed(uint32_t mode, uint32_t seed)
{
    m_mode = mode;
    m_seed = seed;
}

void BoardUpdateService::setFault(Fault fault, int afterChunks)
{
    m_fault = fault;
    m_faultAfterChunks = afterChunks;
}

std::optional<uint32_t> BoardUpdateService::commandType(const QByteArray &payload)
{
    // A command starts with three 32-bit fields at offsets 0, 4 and 8: magic, type and length. The
    // length must cover exactly the rest, so a start command is 12 + 8 = 20 bytes.
    if (payload.size() < HeaderSize || BoardBytes::read<uint32_t>(payload, 0) != Magic)
        return std::nullopt;
    const uint32_t type = BoardBytes::read<uint32_t>(payload, 4);
    const uint32_t length = BoardBytes::read<uint32_t>(payload, 8);
    if (payload.size() != HeaderSize + qsizetype(length))
        return std::nullopt;
    switch (type) {
    case SeedMessage:
    case WifiModuleVersion:
        // Seed and version requests carry no body. Start commands carry 8 bytes: size, then CRC.
        return length == 0 ? std::optional(type) : std::nullopt;
    case FirmwareMessage:
    case ApplicationMessage:
    case WifiModuleMessage:
        return length == 8 ? std::optional(type) : std::nullopt;
    default:
        return std::nullopt;
    }
}

void BoardUpdateService::handleMessage(BoardLink *link, const QByteArray &payload, bool)
{
    const std::optional<uint32_t> type = commandType(payload);
    if (m_receiving) {
        // The size the next chunk must have. Example: a declared size of 2500 with 2036 bytes
        // received gives min(1018, 464) = 464.
        const qsizetype expected = qMin<qsizetype>(ChunkSize, m_current.declaredSize - m_current.image.size());
        // Anything that is not a command is a chunk. A valid command whose length equals the
        // expected chunk size is also taken as a chunk. Only a command of another length ends the
        // upload.
        if (!type || payload.size() == expected) {
            handleChunk(link, payload);
            return;
        }
        qCDebug(lcBoardUpdate) << "A new command abandons the upload in progress";
        // An abandoned upload is dropped without being added to m_uploads or signalled.
        m_receiving = false;
    }
    if (!type) {
        qCDebug(lcBoardUpdate) << "Ignoring" << payload.size() << "bytes that are no update command";
        return;
    }
    handleCommand(link, *type, payload.sliced(HeaderSize));
}

void BoardUpdateService::reply(BoardLink *link, uint32_t type, const QByteArray &payload)
{
    // Replies use the same header as commands: magic, type, then the payload length. They are
    // always sent reliable.
    QByteArray message;
    BoardBytes::append<uint32_t>(message, Magic);
    BoardBytes::append<uint32_t>(message, type);
    BoardBytes::append<uint32_t>(message, uint32_t(payload.size()));
    message.append(payload);
    send(link, message, true);
}

bool BoardUpdateService::replyWithFault(BoardLink *link)
{
    // The fault fires when the chunk count equals the configured one. The count is reset at each
    // start, so 0 hits the start reply. It stays configured and fires again at the same point of
    // later uploads. Silent sends nothing but still returns true, which suppresses the normal
    // reply.
    if (m_fault == Fault::None || m_chunks != m_faultAfterChunks)
        return false;
    m_receiving = false;
    switch (m_fault) {
    case Fault::Fail:
        reply(link, Failed);
        break;
    case Fault::TimeOut:
        reply(link, TimedOut);
        break;
    case Fault::ApplicationRunning:
        reply(link, ApplicationRunning);
        break;
    default:
        break;
    }
    return true;
}

void BoardUpdateService::handleCommand(BoardLink *link, uint32_t type, const QByteArray &payload)
{
    switch (type) {
    case SeedMessage: {
        ++m_seedRequests;
        QByteArray seed;
        BoardBytes::append<uint32_t>(seed, m_mode);
        BoardBytes::append<uint32_t>(seed, m_seed);
        reply(link, SeedMessage, seed);
        return;
    }
    case WifiModuleVersion: {
        ++m_versionRequests;
        // A freshly uploaded module is verified only after a while.
        const bool verified = !m_moduleUploaded || ++m_pollsSinceModuleUpload > m_unverifiedPolls;
        QByteArray version;
        BoardBytes::append<uint32_t>(version, verified ? 1 : 0);
        // The version text is cut or zero-padded to exactly 16 bytes, so the reply body is always
        // 20 bytes.
        version.append(m_wifiModuleVersion.left(VersionTextSize));
        version.append(QByteArray(VersionTextSize - qMin(VersionTextSize, m_wifiModuleVersion.size()), '\0'));
        reply(link, WifiModuleVersion, version);
        return;
    }
    default:
        break;
    }

    // The start of an upload.
    m_current = Upload();
    m_current.kind = type;
    m_current.declaredSize = BoardBytes::read<uint32_t>(payload, 0);
    m_current.declaredCrc = BoardBytes::read<uint32_t>(payload, 4);
    m_chunks = 0;
    // The unscrambler is reseeded at every application upload in mode 1, so its state runs through
    // that upload's chunks in order.
    m_unscramble = type == ApplicationMessage && m_mode == 1;
    if (m_unscramble)
        m_unscrambler.seed(m_seed);
    // A fault due at the start command takes precedence over the running-application and zero-size
    // refusals below.
    if (replyWithFault(link))
        return;
    // A running application is not replaced under its feet.
    if (type == ApplicationMessage) {
        if (const BoardControlState *state = controlState(board()); state && state->appStatus == AppRunning) {
            qCDebug(lcBoardUpdate) << "Refusing an application upload while the application runs";
            reply(link, ApplicationRunning);
            return;
        }
    }
    // A zero-byte upload is refused because no chunk could ever complete it.
    if (m_current.declaredSize == 0) {
        qCDebug(lcBoardUpdate) << "Refusing an upload of 0 bytes";
        reply(link, Failed);
        return;
    }
    m_receiving = true;
    // The acknowledgement echoes the start command's type with an empty body.
    reply(link, type);
}

void BoardUpdateService::handleChunk(BoardLink *link, const QByteArray &chunk)
{
    QByteArray data = chunk;
    // The host scrambles whole-word chunks only; the others travel as they are.
    if (m_unscramble && data.size() % 4 == 0)
        m_unscrambler.unscramble(reinterpret_cast<unsigned char *>(data.data()), uint32_t(data.size()));
    m_current.image.append(data);
    ++m_chunks;
    // Checked after counting, so afterChunks = n replaces the reply to the n-th chunk. The chunk
    // is still appended.
    if (replyWithFault(link))
        return;
    // Every chunk is acknowledged before the completion check, so the last chunk gets this
    // acknowledgement and then Finished or Failed.
    reply(link, m_current.kind);
    if (m_current.image.size() < qsizetype(m_current.declaredSize))
        return;

    m_receiving = false;
    // Chunks are never cut, so a final chunk that overshoots makes the image larger than declared.
    // The upload is then rejected even when the CRC matches.
    m_current.accepted = m_current.image.size() == qsizetype(m_current.declaredSize)
                         && boardCrc32(m_current.image) == m_current.declaredCrc;
    // Recorded and signalled whether or not it was accepted.
    m_uploads.append(m_current);
    emit uploadCompleted(m_current);
    if (!m_current.accepted) {
        qCDebug(lcBoardUpdate) << "The uploaded image does not match its size or checksum";
        reply(link, Failed);
        return;
    }
    if (m_current.kind == WifiModuleMessage) {
        // Each accepted module upload starts the count of unverified polls again.
        m_moduleUploaded = true;
        m_pollsSinceModuleUpload = 0;
    }
    reply(link, Finished);
    // The board runs the application or the firmware it was given.
    if (m_current.kind == ApplicationMessage)
        runApplication(m_current);
    else
        install(m_current);
}

QByteArray BoardUpdateService::applicationVersionInImage(const QByteArray &image)
{
    constexpr qsizetype versionAt = 4;
    constexpr qsizetype versionSize = 16;
    QByteArray version = image.mid(versionAt, versionSize);
    if (const qsizetype end = version.indexOf('\0'); end >= 0)
        version.truncate(end);
    return version;
}

void BoardUpdateService::runApplication(const Upload &upload)
{
    BoardControlState *state = controlState(board());
    if (!state)
        return;
    state->appStatus = AppRunning;
    // What the board reports of its application is what it was last given: its version
    // and, as its build, the first bytes of the image's checksum.
    const QByteArray version = applicationVersionInImage(upload.image);
    const uint32_t crc = boardCrc32(upload.image);
    // The build is the CRC's bytes, most significant first, followed by a zero byte. A CRC of
    // 0x12AB34CD gives 12 AB 34 CD 00.
    QByteArray build(5, '\0');
    for (int i = 0; i < 4; ++i)
        build[i] = char((crc >> (24 - 8 * i)) & 0xFF);
    state->appVersion = version;
    // The CRC is written as lowercase hex padded to 8 digits. Version "2.1" with CRC 0xAB12CD
    // gives "2.1-00ab12cd".
    state->extendedAppVersion = version + '-' + QByteArray::number(crc, 16).rightJustified(8, '0');
    state->buildId = build;
    // An upload image carries no name: the board names no application rather than the
    // one it ran before.
    state->appName.clear();
    qCDebug(lcBoardUpdate).noquote() << "Running the uploaded application" << state->extendedAppVersion;
}

QByteArray BoardUpdateService::versionInImage(const QByteArray &image)
{
    // The first occurrence of the mark counts. The text starts right after it, because sizeof
    // includes the terminating zero, which the minus one removes.
    const qsizetype mark = image.indexOf(VersionMark);
    if (mark < 0)
        return {};
    QByteArray version = image.mid(mark + qsizetype(sizeof VersionMark) - 1, VersionTextSize);
    // Each end character found shortens the text, so it ends at the earliest of them.
    for (const char end : {'\0', '\n', '\r'})
        if (const qsizetype at = version.indexOf(end); at >= 0)
            version.truncate(at);
    return version;
}

void BoardUpdateService::install(const Upload &upload)
{
    const QByteArray version = versionInImage(upload.image);
    // Without a version in the image, or without the control state, nothing is reported, but the
    // restart below is still scheduled.
    if (BoardControlState *state = controlState(board()); state && !version.isEmpty()) {
        if (upload.kind == FirmwareMessage) {
            state->firmwareVersion = version;
            state->firmwareVerified = false;
            state->remainingTimeMs = state->bootTimeoutMs / 2;
        } else {
            state->espVersion = version;
            // A module version also becomes the answer to later version requests.
            m_wifiModuleVersion = version;
        }
    }
    const std::optional<std::chrono::milliseconds> downtime = board()->settings().restartAfterUpdate;
    if (!downtime)
        return;
    // A moment later, so that the finish message is on its way before the links drop.
    BoardSimulator *simulator = board();
    // Waits 200 ms. The downtime is captured by value, and the simulator as context cancels the
    // call if it is destroyed first.
    QTimer::singleShot(200, simulator, [simulator, downtime] { simulator->restart(*downtime); });
}
