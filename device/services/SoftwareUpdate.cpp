/*
 * Drives the upload of one binary to a board as a state machine. An entry point loads and pads the
 * binary, then startUpdate either asks for a seed (application binaries) or announces the size and
 * CRC (firmware). dataReady advances the upload on each board message: a seed reply leads to the
 * announcement, each acknowledgement sends the next chunk, and a finish, failure or timeout report
 * ends it. Messages the board must answer go through sendAwaitingReply, which restarts the
 * single-shot reply timer, and setState stops that timer in every ending state. After a Wi-Fi
 * module upload, the poll timer asks for the module's version until a verified reply stops it.
 */
#include "SoftwareUpdate.h"

#include "ByteReader.h"
#include "ErrorHandler.h"
#include "ImportedFile.h"
#include "LinkCrc.h"
#include "UpdateMessage.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcSoftwareUpdate, "Device.SoftwareUpdate")

using namespace updatemessage;

namespace {

// Reads a little-endian uint32 at offset without a bounds check, so callers check the size before
// each read.
uint32_t u32At(QByteArrayView bytes, qsizetype offset)
{
    return qFromLittleEndian<uint32_t>(bytes.data() + offset);
}

} // namespace

SoftwareUpdate::SoftwareUpdate(QObject *parent, DatalinkManager *manager)
    : AbstractService(parent, Channel, true, manager)
{
    // Registering the type lets a SharedBinaryPtr travel through queued signal and slot
    // connections.
    qRegisterMetaType<SharedBinaryPtr>("SharedBinaryPtr");
    // Single shot, so the timer fires once per silence, and each awaited send starts it again.
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(DefaultReplyLimit);
    connect(&m_replyTimer, &QTimer::timeout, this, &SoftwareUpdate::replyLimitReached);
}

SoftwareUpdate::~SoftwareUpdate() = default;

void SoftwareUpdate::setReplyLimit(std::chrono::milliseconds limit)
{
    m_replyTimer.setInterval(limit);
}

bool SoftwareUpdate::isPollingWifiModuleVersion() const
{
    // m_pollTimer exists only from the announcement of a Wi-Fi module upload until
    // stopVersionPolling deletes it. It is active only from UploadFinished until a verified
    // version stops it.
    return m_pollTimer && m_pollTimer->isActive();
}

bool SoftwareUpdate::isUploading() const
{
    // A loaded binary that no upload followed (no known command) is not counted.
    switch (m_state) {
    case SeedRequested:
    case UpdateCommandSend:
    case SendBinaryData:
        return true;
    default:
        return false;
    }
}

// m_binary, m_scrambler and m_remaining are not reset here: each entry point replaces the binary,
// and each seed reply replaces the scrambler.
void SoftwareUpdate::initialize()
{
    qRegisterMetaType<SoftwareUpdate::UpdateCommand>("SoftwareUpdate::UpdateCommand");
    m_mode = 0;
    m_seed = 0;
    m_crc = 0;
    m_lastLoggedPercentage = 0;
    m_fileType = NoUpdate;
    m_command = NoUpdate;
    m_size = 0;
    setState(Started);
    m_progressPercentage = 0;
    emit UpdateProgressChanged(0.0f);
}

// Every call emits UpdateStateChanged, even when the state does not change.
void SoftwareUpdate::setState(UpdateState state)
{
    m_state = state;
    switch (state) {
    case Started:
    case UpdateFinished:
    case TimedOut:
    case UpdateError:
    case AppStillRunning:
        m_replyTimer.stop(); // no answer is awaited any more
        break;
    default:
        break;
    }
    emit UpdateStateChanged(state);
}

// The timer restarts on each send, so the limit counts from the latest message rather than from
// the start of the upload.
void SoftwareUpdate::sendAwaitingReply(const QByteArray &payload)
{
    m_replyTimer.start();
    sendPayload(payload);
}

void SoftwareUpdate::replyLimitReached()
{
    qCWarning(lcSoftwareUpdate) << "The board has left the upload unanswered for" << m_replyTimer.interval()
                                << "ms; the upload is given up";
    setState(TimedOut);
    notifyFailure(timeoutMessage(), QStringLiteral("Binary uploader"));
}

// Only the states that isUploading lists block a new upload. After a finish, error or timeout, a
// new one may start at once.
bool SoftwareUpdate::refusedWhileUploading() const
{
    // The board would abandon the upload in progress without a word, and its end would
    // be taken for the end of the new one.
    if (!isUploading())
        return false;
    qCWarning(lcSoftwareUpdate) << "A new upload is refused: an upload of command" << m_command << "is under way";
    return true;
}

void SoftwareUpdate::takeBinary(QSharedPointer<QBuffer> binary)
{
    m_binary = std::move(binary);
    padBinary();
    // m_size is taken after padding, so it is always a multiple of 4: a 1021-byte binary is sent
    // as 1024 bytes.
    m_size = uint32_t(m_binary->data().size());
}

// Zero bytes up to a whole number of words, always at the end of the binary, wherever
// the caller left the buffer's position.
void SoftwareUpdate::padBinary()
{
    // buffer() is the QBuffer's own byte array, so the padding also changes the buffer the caller
    // handed in. For example, 1021 % 4 = 1, so 3 zero bytes are appended.
    QByteArray &data = m_binary->buffer();
    if (const qsizetype rest = data.size() % 4)
        data.append(QByteArray(4 - rest, '\0'));
}

void SoftwareUpdate::stopVersionPolling()
{
    // delete on a null pointer does nothing, so this may be called when no polling runs.
    delete m_pollTimer;
    m_pollTimer = nullptr;
}

int SoftwareUpdate::startUpdateFromMemory(QSharedPointer<QBuffer> binary, SoftwareUpdate::UpdateCommand cmd)
{
    // The refusal comes before initialize, so the running upload's state and bookkeeping stay
    // untouched.
    if (refusedWhileUploading())
        return -1;
    // Taking and clearing the subject here makes a setUploadSubject call apply to one upload only.
    m_subject = std::exchange(m_nextSubject, QString());
    initialize();
    // The bound leaves room for up to 3 padding bytes, so the padded size still fits m_size's
    // uint32. Note that initialize has already emitted Started and a zero progress.
    if (!binary || binary->data().size() > std::numeric_limits<uint32_t>::max() - 3) {
        qCWarning(lcSoftwareUpdate) << "No binary to upload";
        setState(UpdateError);
        return -1;
    }
    takeBinary(std::move(binary));
    setState(BinaryLoaded);
    m_command = cmd;
    return startUpdate();
}

// Ends the same way as startUpdateFromMemory with ApplicationBinary, but sends the seed request
// itself instead of going through startUpdate.
int SoftwareUpdate::startSimBuild(QSharedPointer<QBuffer> binary)
{
    if (refusedWhileUploading())
        return -1;
    m_subject = std::exchange(m_nextSubject, QString());
    initialize();
    m_command = ApplicationBinary;
    qCDebug(lcSoftwareUpdate) << "simbuild started";
    if (!binary || binary->data().size() > std::numeric_limits<uint32_t>::max() - 3) {
        qCWarning(lcSoftwareUpdate) << "No binary to upload";
        setState(UpdateError);
        return -1;
    }
    takeBinary(std::move(binary));
    setState(BinaryLoaded);
    stopVersionPolling();
    requestSeed();
    setState(SeedRequested);
    qCDebug(lcSoftwareUpdate) << "seed requested";
    return 0;
}

int SoftwareUpdate::startUpdateFromFile(QUrl binaryUrl, SoftwareUpdate::UpdateCommand)
{
    if (refusedWhileUploading())
        return -1;
    m_subject = std::exchange(m_nextSubject, QString());
    initialize();
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->open(QIODevice::ReadWrite);
    // The fresh buffer replaces any earlier binary before loading, so a failed load leaves an
    // empty binary rather than the old one.
    m_binary = buffer;
    // A file that cannot be read is a failed upload: nothing is announced to the board.
    if (loadBinary(binaryUrl) != 0) {
        setState(UpdateError);
        return -1;
    }
    setState(BinaryLoaded);
    m_command = m_fileType;
    return startUpdate();
}

// Sets only m_fileType; the caller turns it into m_command.
int SoftwareUpdate::loadBinary(QUrl fileName)
{
    const QString path = fileName.isLocalFile() ? fileName.toLocalFile() : fileName.toString();
    const QString text = fileName.toString();
    const QString extension = text.mid(text.lastIndexOf(QLatin1Char('.')) + 1);
    if (extension == QLatin1String("apb")) {
        m_fileType = ApplicationBinary;
    } else if (extension == QLatin1String("fwb")) {
        m_fileType = BoardFirmware;
    } else if (extension == QLatin1String("feb")) {
        m_fileType = WifiModuleFirmware;
    } else {
        qCCritical(lcSoftwareUpdate) << "Error: " << fileName << " > Unknown extension";
        return -1;
    }
    QFile file;
    QString reason;
    if (!ImportedFile::open(file, path, kMaximumBinarySize, &reason)) {
        qCCritical(lcSoftwareUpdate).noquote() << "Error:" << reason;
        return -1;
    }
    if (!m_binary)
        m_binary = QSharedPointer<QBuffer>::create();
    m_binary->buffer() = file.readAll();
    padBinary();
    m_size = uint32_t(m_binary->data().size());
    return 0;
}

int SoftwareUpdate::startUpdate()
{
    // Stops any polling left from an earlier Wi-Fi module upload before the new upload talks to
    // the board.
    stopVersionPolling();
    switch (m_command) {
    case NoUpdate:
        return -1;
    case ApplicationBinary:
        requestSeed();
        setState(SeedRequested);
        return 0;
    case BoardFirmware:
    case WifiModuleFirmware:
        initUpdateCMD();
        setState(UpdateCommandSend);
        return 0;
    default:
        return 0;
    }
}

int SoftwareUpdate::requestSeed()
{
    // Answered by SeedReply in dataReady, which then sends the announcement.
    sendAwaitingReply(build(SeedRequest));
    return 0;
}

// Rewinds the chunk count so the next sendBinary starts again from the first byte.
int SoftwareUpdate::initSendBinary()
{
    if (m_binary)
        m_binary->seek(0);
    m_remaining = m_size;
    setState(SendBinaryData);
    return 0;
}

int SoftwareUpdate::initUpdateCMD()
{
    uint32_t type = 0;
    switch (m_command) {
    case BoardFirmware:
        type = StartFirmware;
        break;
    case ApplicationBinary:
        type = StartApplication;
        break;
    case WifiModuleFirmware:
        type = StartWifiModule;
        stopVersionPolling();
        // The poll timer is created here but is started only by UploadFinished.
        m_pollTimer = new QTimer(this);
        connect(m_pollTimer, &QTimer::timeout, this, &SoftwareUpdate::pollESPVersion);
        break;
    default:
        return -1;
    }
    if (!m_binary)
        return -1;
    m_lastLoggedPercentage = 0;

    // The checksum runs over the binary piece by piece, without a copy of it.
    const QByteArray &data = m_binary->data();
    // The CRC runs over the padded binary, the same bytes whose count is announced as m_size.
    uint32_t crc = 0xFFFFFFFFu;
    for (qsizetype offset = 0; offset < data.size(); offset += ChunkSize)
        crc = computeCrc32(crc, data.constData() + offset, size_t(qMin(ChunkSize, data.size() - offset)));
    m_crc = crc;

    m_remaining = m_size;
    // Callers overwrite this with UpdateCommandSend after the announcement goes out, so the first
    // acknowledgement is what moves the upload to SendBinaryData.
    setState(SendBinaryData);

    // Both fields are written little-endian at the offsets StartPayload names.
    QByteArray payload(StartPayload::Size, Qt::Uninitialized);
    qToLittleEndian<uint32_t>(m_size, payload.data() + StartPayload::ImageSize);
    qToLittleEndian<uint32_t>(m_crc, payload.data() + StartPayload::Crc);
    sendAwaitingReply(build(type, payload));
    return 0;
}

// Each call sends one chunk, starting at offset m_size - m_remaining. For example, with m_size
// 2048 the chunks are 1018, 1018 and 12 bytes, and the progress after the first is 1018 * 100 /
// 2048 ≈ 49.7, shown as 49.
int SoftwareUpdate::sendBinary()
{
    if (!m_binary)
        return -1;
    if (m_remaining > 0) {
        m_currentChunkLength = uint32_t(qMin<qsizetype>(m_remaining, ChunkSize));
        QByteArray chunk = m_binary->data().sliced(m_size - m_remaining, m_currentChunkLength);
        // The scrambler changes only chunks of whole words, and only in the seed's mode;
        // the board undoes exactly that.
        if (m_command == ApplicationBinary && m_scrambler)
            m_scrambler->scramble(chunk.data(), uint32_t(chunk.size()), int(m_mode));
        sendAwaitingReply(chunk);
        m_remaining -= m_currentChunkLength;
        // m_size is above 0 here because m_remaining is. A zero-size binary goes straight to the
        // else branch.
        const float percentage = float(m_size - m_remaining) * (100.0f / float(m_size));
        m_progressPercentage = uint8_t(qBound(0, int(percentage), 100));
        emit UpdateProgressChanged(float(m_progressPercentage) / 100.0f);
    } else {
        // The board still owes the report that ends the upload.
        m_replyTimer.start();
        m_progressPercentage = 100;
        emit UpdateProgressChanged(1.0f);
    }
    // Logs only when the percentage has risen, so each percent is logged at most once.
    if (m_progressPercentage > m_lastLoggedPercentage) {
        qCDebug(lcSoftwareUpdate).nospace() << "[" << m_progressPercentage << "% ]";
        m_lastLoggedPercentage = m_progressPercentage;
    }
    return 0;
}

void SoftwareUpdate::pollESPVersion()
{
    // Sent without the reply timer: version requests are not part of the upload.
    sendPayload(build(WifiModuleVersionRequest));
}

void SoftwareUpdate::dataReady(QByteArray packet)
{
    if (packet.size() < Header::Size || u32At(packet, Header::Magic) != Magic)
        return;
    const uint32_t type = u32At(packet, Header::Type);
    // Held as qint64 so that Header::Size + length cannot overflow in the comparison below.
    const qint64 length = u32At(packet, Header::Length);
    if (packet.size() < Header::Size + length)
        return;
    // The payload runs to the end of the packet, including any bytes past length. Only the seed
    // reply demands an exact length.
    const QByteArrayView payload = QByteArrayView(packet).sliced(Header::Size);
    // Once timed out, the upload cannot be revived by a late reply.
    if (m_state == TimedOut || type < SeedReply || type > ApplicationRunning)
        return;

    switch (type) {
    case SeedReply:
        // A seed reply counts only while a seed is awaited.
        if (packet.size() != Header::Size + length || payload.size() < SeedPayload::Size || m_state != SeedRequested)
            return;
        m_mode = u32At(payload, SeedPayload::Mode);
        m_seed = u32At(payload, SeedPayload::Seed);
        // A new scrambler per seed reply means this upload's chunks use this reply's mode and
        // seed.
        m_scrambler = std::make_unique<MtScrambler>();
        m_scrambler->setMode(int(m_mode));
        m_scrambler->seed(m_seed);
        if (initUpdateCMD() == 0)
            setState(UpdateCommandSend);
        break;
    case AckFirmware:
    case AckApplication:
    case AckWifiModule:
        // The order of the two checks matters: the first acknowledgement moves the upload to
        // SendBinaryData and then sends the first chunk. Acknowledgements in any other state are
        // ignored.
        if (m_state == UpdateCommandSend)
            setState(SendBinaryData);
        if (m_state == SendBinaryData)
            sendBinary();
        break;
    case UploadFinished:
        // Emitted for every UploadFinished, whatever the state. The upload itself counts as
        // finished only while data is being sent.
        emit AddToAutoConnect();
        if (m_state == SendBinaryData) {
            setState(UpdateFinished);
            qCDebug(lcSoftwareUpdate) << "Update finished";
            if (m_command == WifiModuleFirmware && m_pollTimer)
                m_pollTimer->start(m_pollInterval);
        }
        break;
    case UploadFailed:
        // UploadFailed and BoardTimedOut end the upload in any state except TimedOut, which was
        // filtered out above.
        setState(UpdateError);
        notifyFailure(QStringLiteral("Uploading failed due to n unkown error. Try again."),
                      QStringLiteral("Binary uploader"));
        break;
    case BoardTimedOut:
        setState(TimedOut);
        notifyFailure(timeoutMessage(), QStringLiteral("Binary uploader"));
        qCDebug(lcSoftwareUpdate) << "Update timed out";
        break;
    case WifiModuleVersion:
        handleVersionReply(payload);
        break;
    case ApplicationRunning:
        setState(AppStillRunning);
        notifyFailure(
            QStringLiteral("Application is still running. Stop the application before uploading new binaries"),
            QStringLiteral("Binary uploaders"));
        break;
    default:
        break;
    }
}

void SoftwareUpdate::handleVersionReply(QByteArrayView payload)
{
    if (payload.size() < 4)
        return;
    // Only the value 1 counts as verified.
    const bool verified = u32At(payload, VersionPayload::Verified) == 1;
    // The version is the last 16 bytes; a shorter reply holds less after its flag,
    // and the flag is never read as text. Zero bytes pad the text.
    const qsizetype textLength = qMin(VersionPayload::TextLength, payload.size() - 4);
    QByteArrayView text = payload.last(textLength);
    if (const qsizetype end = text.indexOf('\0'); end >= 0)
        text = text.first(end);
    const QString version = QString::fromUtf8(text);
    qCDebug(lcSoftwareUpdate) << "ESP version: " << version << (verified ? "Verified" : "Not verified.");
    // An unverified reply is only logged, and polling goes on.
    if (verified) {
        if (m_pollTimer)
            m_pollTimer->stop();
        emit SetVersionESPReceived(true, version);
    }
}

QString SoftwareUpdate::failureTitle() const
{
    // Every command other than ApplicationBinary, NoUpdate included, gets the firmware title.
    return m_command == ApplicationBinary ? QStringLiteral("Upload binary failed")
                                          : QStringLiteral("Upload firmware failed");
}

QString SoftwareUpdate::timeoutMessage() const
{
    return m_subject.isEmpty() ? QStringLiteral("Uploading failed due to a timeout. Try again.")
                               : QStringLiteral("Uploading %1 failed due to a timeout. Try again.").arg(m_subject);
}

void SoftwareUpdate::notifyFailure(const QString &message, const QString &origin) const
{
    // The title follows the current command, and the time is taken in UTC when the notice is
    // posted.
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, failureTitle(),
                                         message, origin, QDateTime::currentDateTimeUtc());
}
