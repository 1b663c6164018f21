/*
 * Serves the board's control channel, number 1. Each request carries a 5-byte header: a
 * little-endian 16-bit length that counts the header, a 16-bit command and a response byte that
 * must be 0. handleMessage checks that header, records the request, emits it and builds an answer
 * from the shared BoardControlState. answer dispatches by command range to the Wi-Fi, application
 * and factory handlers. reply then applies any per-command fault, and holds replies back while a
 * stall set by a Wi-Fi write is running.
 */
#include "BoardControlChannel.h"

#include "BoardCrc.h"
#include "BoardLink.h"
#include "BoardSimulator.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcBoardControl, "BoardSimulator.Control")

namespace {

// Little-endian; the caller must have checked that both bytes exist.
uint16_t u16At(const QByteArray &bytes, int offset)
{
    return uint16_t(uint8_t(bytes[offset]) | (uint8_t(bytes[offset + 1]) << 8));
}

uint32_t u32At(const QByteArray &bytes, int offset)
{
    return uint32_t(u16At(bytes, offset)) | (uint32_t(u16At(bytes, offset + 2)) << 16);
}

// Little-endian, lowest byte first, to match u32At.
QByteArray u32Bytes(uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A text field of a fixed size, cut or zero-filled.
QByteArray textField(const QByteArray &text, int size)
{
    // Texts longer than size are cut, shorter ones get trailing zero bytes, so the field is always
    // size bytes.
    QByteArray field = text.left(size);
    field.append(size - field.size(), '\0');
    return field;
}

// Checks a record whose checksum over [from, from + length) sits at crcOffset.
bool checksumFits(const QByteArray &record, int from, int length, int crcOffset)
{
    // The caller must have checked that the record covers both the checked range and the four
    // checksum bytes.
    return boardCrc32(QByteArrayView(record).sliced(from, length)) == u32At(record, crcOffset);
}

// The host numbers the commands; these are the ones the board knows.
enum Command : uint16_t {
    Reset = 1,
    GetFuseSerial = 2,
    SetFuseSerial = 3,
    SerialDownloader = 4,
    GetDate = 6,
    SetDate = 7,
    OpenUpdate = 9,
    OpenFileService = 12,
    Disconnect = 13,
    SetFuseKeys = 14,
    RestoreDefaults = 15,
    SetBoardInfo = 16,
    GetBoardInfo = 17,
    SetBoardInfo2 = 18,
    GetBoardInfo2 = 19,
    FirmwareVersion = 32,
    AppVersion = 33,
    EspVersion = 34,
    VerifyFirmware = 35,
    VerifyEsp = 36,
    ImageDetails = 37,
    ExtendedAppVersion = 38,
    MassStorageState = 64,
    MassStorageInsert = 65,
    MassStorageEject = 66,
    SetWifiState = 96,
    GetWifiState = 97,
    SetWifiSettings = 98,
    GetWifiSettings = 99,
    GetWifiAddress = 100,
    SetTxPower = 104,
    GetTxPower = 105,
    GetAccessPoint = 106,
    StartStopApp = 128,
    AppStatus = 129,
    ExternalModeStatus = 130,
    BuildId = 131,
    AppName = 132,
    ResetEspToRecovery = 256,
};

// App status and mass-storage codes, as numbered in BoardControlState's comments.
constexpr uint8_t kRunning = 3;
constexpr uint8_t kStopped = 2;
constexpr uint8_t kNotLoaded = 0;
constexpr uint8_t kMounted = 0;
constexpr uint8_t kNotMounted = 1;

QByteArray versionRecord(bool verified, const QByteArray &text)
{
    // 20 bytes: a 4-byte verified flag followed by a 16-byte text field.
    return u32Bytes(verified ? 1 : 0) + textField(text, 16);
}

} // namespace

BoardControlChannel::BoardControlChannel(BoardSimulator *board)
    : BoardChannel(board, 1)
{
}

QByteArray BoardControlChannel::message(uint16_t command, uint8_t response, const QByteArray &payload)
{
    // The length counts the header, so a 3-byte payload for command 33 gives the header bytes 08
    // 00 21 00 and then the response byte.
    const int length = int(payload.size()) + HeaderSize;
    QByteArray m(HeaderSize, '\0');
    m[0] = char(length & 0xFF);
    m[1] = char(length >> 8);
    m[2] = char(command & 0xFF);
    m[3] = char(command >> 8);
    m[4] = char(response);
    return m + payload;
}

void BoardControlChannel::handleMessage(BoardLink *link, const QByteArray &payload, bool)
{
    // Requests that are shorter than the header, whose length field disagrees with the received
    // size or that carry a non-zero response byte are counted and get no reply.
    if (payload.size() < HeaderSize || u16At(payload, 0) != payload.size() || payload[4] != 0) {
        ++m_rejected;
        qCWarning(lcBoardControl) << "Malformed control request" << payload.toHex();
        return;
    }
    const uint16_t command = u16At(payload, 2);
    const QByteArray body = payload.mid(HeaderSize);
    // Recorded before it is answered, so refused commands still show up in requests().
    m_requests.append({command, body});
    emit requestReceived(command, body);
    reply(link, command, answer(command, body));
    // Asked to disconnect, a board ends its Wi-Fi connection; a USB cable stays.
    // Once this message has been dealt with.
    if (command == Disconnect && link->type() == BoardLinkType::WiFi && !m_state.keepLinkOnDisconnect)
        QTimer::singleShot(0, board(), [board = board(), link = QPointer<BoardLink>(link)] {
            // The QPointer stops a link that was destroyed before the timer fired from being
            // dropped.
            if (link)
                board->dropLink(link);
        });
}

void BoardControlChannel::stallAfterWrite()
{
    // A zero or negative stall setting leaves earlier deadlines as they are.
    if (m_state.stallAfterWifiWrite > std::chrono::milliseconds(0))
        m_stalledUntil = std::chrono::steady_clock::now() + m_state.stallAfterWifiWrite;
}

void BoardControlChannel::sendUnsolicited(uint16_t command, uint8_t response, const QByteArray &payload)
{
    for (BoardLink *link : board()->links())
        send(link, message(command, response, payload), true);
}

void BoardControlChannel::reply(BoardLink *link, uint16_t command, Reply reply)
{
    // With no fault set for the command, the default fault changes nothing: response -1, no wrong
    // size, not silent.
    const ControlReplyFault fault = m_state.faults.value(command);
    if (!reply.send || fault.silent)
        return;
    if (fault.response >= 0)
        reply.response = uint8_t(fault.response);
    // The header length is computed from the altered payload, so it stays consistent; only the
    // record is a byte off.
    if (fault.wrongSize) {
        if (reply.payload.isEmpty())
            reply.payload.append('\0');
        else
            reply.payload.chop(1);
    }
    const QByteArray out = message(command, reply.response, reply.payload);
    const auto now = std::chrono::steady_clock::now();
    // A default time point lies in the past, so replies go out at once until a Wi-Fi write sets a
    // stall.
    if (now >= m_stalledUntil) {
        send(link, out, true);
        return;
    }
    // Due at the same time, the answers leave in the order they were made.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_stalledUntil - now);
    QTimer::singleShot(wait, this, [this, link = QPointer<BoardLink>(link), out] {
        if (link)
            send(link, out, true);
    });
}

BoardControlChannel::Reply BoardControlChannel::answer(uint16_t command, const QByteArray &payload)
{
    BoardControlState &s = m_state;
    switch (command) {
    case Reset:
    case SerialDownloader:
    case RestoreDefaults:
    case ResetEspToRecovery:
        return accepted();
    case Disconnect:
        // Disconnect gets no reply; handleMessage may drop the Wi-Fi link instead.
        return {Success, QByteArray(), false};
    case GetDate:
        return {Success, s.date, true};
    case SetDate:
        // The new date must have the stored date's size, which is 36 bytes by default.
        if (payload.size() != s.date.size())
            return refused();
        s.date = payload;
        return accepted();
    case FirmwareVersion:
        // A 28-byte record: the version record, then the boot timeout and the remaining time as
        // little-endian 32-bit values.
        return {Success,
                versionRecord(s.firmwareVerified, s.firmwareVersion) + u32Bytes(uint32_t(s.bootTimeoutMs))
                    + u32Bytes(uint32_t(s.remainingTimeMs)),
                true};
    case AppVersion:
        return {Success, versionRecord(s.appVerified, s.appVersion), true};
    case EspVersion:
        return {Success, versionRecord(s.espVerified, s.espVersion), true};
    case VerifyFirmware:
        // A firmware that is already verified stays so; otherwise it is verified only if no check
        // is marked as running.
        s.firmwareVerified = s.firmwareVerified || !s.verificationRunning;
        return accepted();
    case VerifyEsp:
        s.espVerified = s.espVerified || !s.espVerificationRunning;
        return accepted();
    case ImageDetails:
        return {Success, s.imageDetails, true};
    case ExtendedAppVersion:
        // Sent with a trailing zero byte.
        return {Success, s.extendedAppVersion + '\0', true};
    case MassStorageState:
        return {Success, QByteArray(1, char(s.massStorage)), true};
    case MassStorageInsert:
        s.massStorage = kMounted;
        // Insert and eject both answer with the new one-byte state.
        return {Success, QByteArray(1, char(s.massStorage)), true};
    case MassStorageEject:
        s.massStorage = kNotMounted;
        return {Success, QByteArray(1, char(s.massStorage)), true};
    default:
        break;
    }
    // The range also covers commands 10 and 11, which have no name here; each command's open flag
    // is stored under its own number, any non-zero byte opens, and the reply echoes 1 or 0.
    if (command >= OpenUpdate && command <= OpenFileService) {
        if (payload.size() != 1)
            return refused();
        s.openServices[command] = payload[0] != 0;
        return {Success, QByteArray(1, char(s.openServices[command] ? 1 : 0)), true};
    }
    // Commands 101 to 103 fall in this range and are refused by answerWifi.
    if (command >= SetWifiState && command <= GetAccessPoint)
        return answerWifi(command, payload);
    if (command >= StartStopApp && command <= AppName)
        return answerApplication(command, payload);
    // Commands 2 and 3, and 14 to 19; 15 has already been answered above.
    if ((command >= GetFuseSerial && command <= SetFuseSerial) || (command >= SetFuseKeys && command <= GetBoardInfo2))
        return answerFactory(command, payload);
    qCDebug(lcBoardControl) << "Unknown control command" << command;
    // Anything else gets an Error reply with no payload.
    return refused();
}

BoardControlChannel::Reply BoardControlChannel::answerApplication(uint16_t command, const QByteArray &payload)
{
    BoardControlState &s = m_state;
    switch (command) {
    case StartStopApp:
        if (payload.size() != 1)
            return {Error, QByteArray(1, char(s.appStatus)), true};
        // 0 starts, anything else stops; an application that is not there stays so.
        if (s.appStatus != kNotLoaded)
            s.appStatus = payload[0] == 0 ? kRunning : kStopped;
        return {Success, QByteArray(1, char(s.appStatus)), true};
    case AppStatus:
        return {Success, QByteArray(1, char(s.appStatus)), true};
    case ExternalModeStatus:
        return {Success, QByteArray(1, char(s.externalModeOpen ? 1 : 0)), true};
    case BuildId:
        return {Success, s.buildId, true};
    case AppName:
        return {Success, s.appName + '\0', true};
    default:
        return refused();
    }
}

BoardControlChannel::Reply BoardControlChannel::answerWifi(uint16_t command, const QByteArray &payload)
{
    BoardControlState &s = m_state;
    // A board that refuses a record, or restarts before it answers, keeps what it held.
    const ControlReplyFault fault = s.faults.value(command);
    // A fault that sets Success as the response still lets the record be stored.
    const bool keeps = fault.silent || (fault.response >= 0 && fault.response != Success);
    switch (command) {
    case SetWifiState:
        if (payload.size() != 3)
            return refused();
        if (!keeps)
            s.wifiState = payload;
        // The stall starts before reply() runs, so the reply to this write is itself held back,
        // and so is everything after it until the stall ends.
        stallAfterWrite();
        return accepted();
    case GetWifiState:
        return {Success, s.wifiState, true};
    case SetWifiSettings:
        if (payload.size() != 404)
            return refused();
        if (!keeps)
            s.wifiSettings = payload;
        stallAfterWrite();
        return accepted();
    case GetWifiSettings:
        return {Success, s.wifiSettings, true};
    case GetWifiAddress:
        return {Success, s.wifiAddress, true};
    case SetTxPower:
        if (payload.size() != 4)
            return refused();
        // Read as unsigned and cast, so the bytes FF FF FF FF store -1; the fault check above does
        // not apply to the power.
        s.wifiTxPower = int32_t(u32At(payload, 0));
        return accepted();
    case GetTxPower:
        return {Success, u32Bytes(uint32_t(s.wifiTxPower)), true};
    case GetAccessPoint:
        return {Success, s.accessPointInfo, true};
    default:
        return refused();
    }
}

BoardControlChannel::Reply BoardControlChannel::answerFactory(uint16_t command, const QByteArray &payload)
{
    BoardControlState &s = m_state;
    switch (command) {
    case GetFuseSerial:
        // 16 bytes of serial text, then its length as a 32-bit value.
        return {Success, textField(s.fuseSerial, 16) + u32Bytes(uint32_t(s.fuseSerial.size())), true};
    case SetFuseSerial: {
        // Layout: serial text in bytes 0 to 15, its length at 16, the marker at 20, and at 24 a
        // checksum over the first 24 bytes; a length above 16 is refused.
        if (payload.size() != 28 || u32At(payload, 20) != Marker || !checksumFits(payload, 0, 24, 24)
            || u32At(payload, 16) > 16)
            return refused();
        s.fuseSerial = payload.left(int(u32At(payload, 16)));
        return accepted();
    }
    case SetFuseKeys:
        // A 56-byte record with the key marker at 48 and at 52 a checksum over bytes 0 to 51; it
        // is stored whole.
        if (payload.size() != 56 || u32At(payload, 48) != FuseKeyMarker || !checksumFits(payload, 0, 52, 52))
            return refused();
        s.fuseKeys = payload;
        return accepted();
    case SetBoardInfo:
        // Revision at byte 0, rugged flag at byte 1, marker at 4, and at 8 a checksum over bytes 0
        // to 7.
        if (payload.size() != 12 || u32At(payload, 4) != Marker || !checksumFits(payload, 0, 8, 8))
            return refused();
        s.boardRevision = uint8_t(payload[0]);
        s.rugged = payload[1] != 0;
        return accepted();
    case GetBoardInfo: {
        // Built in the setter's 12-byte layout with a fresh checksum, so a record written with
        // SetBoardInfo reads back in the same form.
        QByteArray record(8, '\0');
        record[0] = char(s.boardRevision);
        record[1] = char(s.rugged ? 1 : 0);
        record.replace(4, 4, u32Bytes(Marker));
        return {Success, record + u32Bytes(boardCrc32(record)), true};
    }
    case SetBoardInfo2:
        // Here the checksum comes first, at offset 0, and covers bytes 4 to 31, which start with
        // the marker; the field at 12 may not exceed 16.
        if (payload.size() != 32 || u32At(payload, 4) != Marker || !checksumFits(payload, 4, 28, 0)
            || u32At(payload, 12) > 16)
            return refused();
        s.boardInfo2 = payload;
        return accepted();
    case GetBoardInfo2:
        return {Success, s.boardInfo2, true};
    default:
        return refused();
    }
}
