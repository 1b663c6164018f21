/*
 * Checks the control channel's wire format in both directions without a board. Request rows call
 * one channel method and compare the bytes it writes, seen as SignalRecorder lines, with messages
 * built by message(). Those messages are a little-endian 16-bit total length, a 16-bit command, a
 * response byte, then the payload. Reply rows push raw bytes through a DatalinkManager's DataReady
 * signal and compare the signals the channel emits. That includes the fallback values and response
 * codes it substitutes for short, long or data-less payloads and for malformed frames. The
 * remaining slots check queued calls by slot name, metatype names and record accessors.
 */
#include "BoardCrc.h"
#include "ControlChannel.h"
#include "ControlChannelRecords.h"
#include "DatalinkManager.h"
#include "RegisteredTest.h"
#include "SignalRecorder.h"
#include "TestBytes.h"

#include <QTest>
#include <QtEndian>

#include <functional>

using Request = std::function<void(ControlChannel &)>;
// Lets std::function requests travel in a QTest data column.
Q_DECLARE_METATYPE(Request)

namespace {

// A control message with the length that fits its payload.
QByteArray message(uint16_t command, uint8_t response, const QByteArray &payload = QByteArray())
{
    // The header is five bytes, and the length field counts them together with the payload. For
    // example, message(9, 2) gives 05 00 09 00 02, and message(9, 2) with the one payload byte 01
    // gives 06 00 09 00 02 01.
    QByteArray m(5, '\0');
    qToLittleEndian<quint16>(quint16(payload.size() + 5), m.data());
    qToLittleEndian<quint16>(command, m.data() + 2);
    m[4] = char(response);
    return m + payload;
}

// Matches the line the recorder logs for each write by the channel, with the written bytes as
// lower-case hex.
QString written(const QByteArray &bytes)
{
    return "write 1 true " + QString::fromLatin1(bytes.toHex());
}

// A version reply payload is a 32-bit verified flag, then the text zero-filled to 16 bytes. Only
// when bootTimeout is zero or more do two more 32-bit words follow; the app and ESP rows leave
// them off. So versionPayload(1, "1.2.3", 30000, 12500) is 4 + 16 + 8 = 28 bytes.
QByteArray versionPayload(uint32_t verified, const QByteArray &text, int bootTimeout = -1, int remaining = -1)
{
    QByteArray payload = le32(verified) + zeroFilled(text, 16);
    if (bootTimeout >= 0)
        payload += le32(uint32_t(bootTimeout)) + le32(uint32_t(remaining));
    return payload;
}

// Every field holds a different value, so both the encoded date below and the read-back check in
// recordsKeepTheirFields show a field put in the wrong slot.
ControlChannel::TimeDate sampleDate()
{
    ControlChannel::TimeDate date;
    date.seconds = 5;
    date.minutes = 4;
    date.hours = 23;
    date.day = 29;
    date.month = 2;
    date.year = 2024;
    date.weekDay = 4;
    date.yearDay = 60;
    return date;
}

} // namespace

// The control channel: every request as bytes, and every reply as the signals it
// gives (including wrong sizes, error responses and malformed messages).
class tst_ControlChannel : public QObject
{
    Q_OBJECT

private slots:
    // Each row calls one channel method and lists every write expected from it; an empty list
    // means the channel must write nothing at all.
    void requestsAreEncoded_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QStringList>("expected");

        using C = ControlChannel;
        const auto simple = [](const char *name, Request request, const char *bytes) {
            QTest::newRow(name) << request << QStringList{written(hex(bytes))};
        };
        // A request without arguments is a bare header: "05000d0000" is length 5, command 0x000d,
        // response 0 and no payload.
        simple("disconnect", &C::disconnectDevice, "05000d0000");
        simple("reset", &C::resetDevice, "0500010000");
        simple("get fuse serial", &C::getFuseSerial, "0500020000");
        simple("serial downloader mode", &C::goToSerialDownloaderMode, "0500040000");
        simple("get date", &C::getDate, "0500060000");
        // Open and close requests carry one byte, 01 to open and 00 to close, so their length is
        // 6.
        simple(
            "open update service", [](C &c) { c.openCloseUpdateService(true); }, "060009000001");
        simple(
            "close update service", [](C &c) { c.openCloseUpdateService(false); }, "060009000000");
        simple(
            "open monitoring", [](C &c) { c.openCloseMonitoringService(true); }, "06000a000001");
        simple(
            "open error channel", [](C &c) { c.openCloseErrorChannelService(true); }, "06000b000001");
        simple(
            "close file service", [](C &c) { c.openCloseFileControlService(false); }, "06000c000000");
        simple("restore defaults", &C::restoreDefaultSettings, "05000f0000");
        simple("get board info", &C::getBoardInfo, "0500110000");
        simple("get board info 2", &C::getBoardInfo2, "0500130000");
        simple("firmware version", &C::getFirmwareVersion, "0500200000");
        simple("app version", &C::getAppVersion, "0500210000");
        simple("ESP version", &C::getESPVersion, "0500220000");
        simple("verify firmware", &C::verifyFirmware, "0500230000");
        simple("verify ESP firmware", &C::verifyESPFirmware, "0500240000");
        simple("image details", &C::getFwImageDetails, "0500250000");
        simple("extended app version", &C::getExtendedAppVersion, "0500260000");
        simple("mass storage state", &C::getMscState, "0500400000");
        simple("mass storage insert", &C::mscInsert, "0500410000");
        simple("mass storage eject", &C::mscEject, "0500420000");
        simple("get wifi state", &C::getWifiState, "0500610000");
        simple("get wifi settings", &C::getWifiSettings, "0500630000");
        simple("get wifi address", &C::getWifiIP, "0500640000");
        simple("get transmit power", &C::getWifiTxPower, "0500690000");
        simple("get access point info", &C::getWifiAPInfo, "05006a0000");
        // Start and stop use the opposite byte values from the service rows: 00 starts and 01
        // stops.
        simple(
            "start app", [](C &c) { c.startStopApp(true); }, "060080000000");
        simple(
            "stop app", [](C &c) { c.startStopApp(false); }, "060080000001");
        simple("app status", &C::getAppStatus, "0500810000");
        simple("external mode status", &C::getExtModStatus, "0500820000");
        simple("build id", &C::getCurrentBuildID, "0500830000");
        simple("app name", &C::getAppName, "0500840000");
        // A command above 255 shows the command field is little-endian: 0x0100 goes out as 00 01.
        simple("reset ESP to recovery", &C::resetESPToRecovery, "0500000100");
        simple(
            "set wifi state",
            [](C &c) {
                // The three state fields go out as one byte each, in order: length 8, command
                // 0x60, response 0, payload 01 00 01.
                c.setWifiState({1, 0, 1});
            },
            "0800600000010001");
        // The power goes out as a signed 32-bit little-endian value, so -5 becomes fb ff ff ff
        // after a header of length 9 and command 0x68.
        simple(
            "set transmit power", [](C &c) { c.setWifiTxPower(-5); }, "0900680000fbffffff");

        // The date record is nine 32-bit little-endian words: seconds, minutes, hours, day, month,
        // year, week day and year day, then one zero word. For example, 23 hours becomes 17000000
        // and the year becomes e8070000.
        QTest::newRow("set date") << Request([](C &c) { c.setDate(sampleDate()); })
                                  << QStringList{written(message(7, 0,
                                                                 hex("05000000 04000000 17000000 1d000000 02000000"
                                                                     "e8070000 04000000 3c000000 00000000")))};

        // The settings record is copied verbatim after a hand-written header. Its length 0x0199 is
        // 409, the five header bytes plus the 404-byte record. The pattern shows any reordering or
        // truncation.
        const QByteArray settings = pattern(ControlChannel::WifiSettings::Size, 3);
        QTest::newRow("set wifi settings") << Request([settings](C &c) {
            ControlChannel::WifiSettings record;
            std::copy(settings.begin(), settings.end(), record.bytes.begin());
            c.setWifiSettings(record);
        }) << QStringList{written(hex("99016200 00") + settings)};

        // The fuse serial record is the serial zero-filled to 16 bytes, then its length as a
        // 32-bit word, then a fixed 32-bit word. The board CRC of those 24 bytes follows the
        // record.
        const QByteArray serialRecord = zeroFilled("ZB-0815", 16) + le32(7) + le32(0x0013BA38);
        QTest::newRow("set fuse serial") << Request([](C &c) {
            c.setFuseSerial("ZB-0815");
        }) << QStringList{written(message(3, 0, serialRecord + le32(boardCrc32(serialRecord))))};
        // Exactly 16 bytes fills the field with no terminating zero and is still sent. With one
        // byte more, nothing is written at all.
        const QByteArray fullSerial = "0123456789ABCDEF";
        const QByteArray fullRecord = fullSerial + le32(16) + le32(0x0013BA38);
        QTest::newRow("set fuse serial of 16 bytes")
            << Request([fullSerial](C &c) { c.setFuseSerial(fullSerial); })
            << QStringList{written(message(3, 0, fullRecord + le32(boardCrc32(fullRecord))))};
        QTest::newRow("fuse serial over 16 bytes is not sent")
            << Request([](C &c) { c.setFuseSerial("0123456789ABCDEFG"); }) << QStringList{};

        // In board info, the first byte is the number passed in and the second is 1 when rugged
        // and 0 otherwise. The fixed word comes next, and the CRC follows the record.
        const QByteArray boardInfo = hex("03010000 38ba1300");
        QTest::newRow("set board info") << Request([](C &c) {
            c.setBoardInfo(3, true);
        }) << QStringList{written(message(16, 0, boardInfo + le32(boardCrc32(boardInfo))))};
        const QByteArray plainBoard = hex("07000000 38ba1300");
        QTest::newRow("set board info, not rugged")
            << Request([](C &c) { c.setBoardInfo(7, false); })
            << QStringList{written(message(16, 0, plainBoard + le32(boardCrc32(plainBoard))))};

        // Board info 2 differs from the other CRC-checked records: the CRC comes before the record
        // it covers. The record is the fixed word, the device type as a 32-bit value, the serial
        // length, then the serial zero-filled to 16 bytes.
        const QByteArray info2 = le32(0x0013BA38) + le32(13) + le32(7) + zeroFilled("ZB-0815", 16);
        QTest::newRow("set board info 2")
            << Request([](C &c) { c.setBoardInfo2(ostdevice::Tavrin, QStringLiteral("ZB-0815")); })
            << QStringList{written(message(18, 0, le32(boardCrc32(info2)) + info2))};
        // The serial goes out as Latin-1, one byte per character, with its length counted in
        // characters (3 here). A device type of ReadError is expected as all-ones.
        const QByteArray latin = le32(0x0013BA38) + le32(uint32_t(-1)) + le32(3) + zeroFilled("\xe4\xf6\xfc", 16);
        QTest::newRow("set board info 2, Latin-1 serial")
            << Request([](C &c) { c.setBoardInfo2(ostdevice::ReadError, QString::fromUtf8("äöü")); })
            << QStringList{written(message(18, 0, le32(boardCrc32(latin)) + latin))};
        // As with the fuse serial, 17 characters is too many and nothing is written.
        QTest::newRow("board info 2 serial over 16 characters is not sent")
            << Request([](C &c) { c.setBoardInfo2(ostdevice::Tavrin, QStringLiteral("0123456789ABCDEFG")); })
            << QStringList{};

        // The fuse keys record is the 16 AES bytes (a0 to af here), the eight SRK words
        // little-endian, then one more fixed word. The CRC of all of it is appended. The SRK
        // values include 0 and all-ones so word boundaries and byte order show.
        std::array<uint8_t, 16> aes{};
        for (std::size_t i = 0; i < aes.size(); ++i)
            aes[i] = uint8_t(0xA0 + i);
        const std::array<uint32_t, 8> srk{0x01020304, 0x05060708, 0, 0xFFFFFFFF, 1, 2, 3, 0xDEADBEEF};
        QByteArray keys(reinterpret_cast<const char *>(aes.data()), 16);
        for (uint32_t word : srk)
            keys += le32(word);
        keys += le32(0xBB40E64D);
        QTest::newRow("set fuse keys") << Request([aes, srk](C &c) { c.setFuseKeys(aes, srk); })
                                       << QStringList{written(message(14, 0, keys + le32(boardCrc32(keys))))};
    }

    void requestsAreEncoded()
    {
        QFETCH(Request, request);
        QFETCH(QStringList, expected);

        // Built with null manager arguments; each write still reaches the recorder as a line from
        // describeControlChannelRecord.
        ControlChannel channel(nullptr, 1, true, nullptr);
        SignalRecorder recorder(&channel, describeControlChannelRecord);
        request(channel);
        QCOMPARE(recorder.lines, expected);
    }

    // Each row is a raw reply as it would arrive, with the signal lines expected from it in order;
    // an empty list means the reply is dropped without any signal. With response 2 the payload is
    // passed on. The rows show short or overlong payloads turned into response 4 with a zeroed
    // record, and response 3 keeping its code but dropping the data.
    void repliesAreDecoded_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("expected");

        const struct
        {
            uint16_t code;
            const char *signal;
        } responseOnly[] = {
            {1, "ResetReceived"},
            {3, "SetFuseSerialReceived"},
            {4, "GoToSerialDownloaderModeReceived"},
            {7, "SetDateReceived"},
            {14, "SetFuseKeysReceived"},
            {15, "RestoreDefaultSettingsReceived"},
            {16, "SetBoardInfoReceived"},
            {18, "SetBoardInfo2Received"},
            {35, "VerifyFirmwareReceived"},
            {36, "VerifyESPFirmwareReceived"},
            {96, "SetWifiStateReceived"},
            {98, "SetWifiSettingsReceived"},
            {104, "SetWifiTxPowerReceived"},
            {256, "ResetESPToRecoveryReceived"},
        };
        // Replies to these commands carry nothing but the response byte, which is passed on as it
        // came.
        for (const auto &[code, signal] : responseOnly)
            QTest::addRow("%s", signal) << message(code, 2) << QStringList{QString("%1 2").arg(signal)};
        QTest::newRow("response-only error") << message(98, 4) << QStringList{"SetWifiSettingsReceived 4"};
        // Unlisted response values are passed on too, and a payload on a response-only reply is
        // ignored.
        QTest::newRow("unknown response passed on") << message(1, 9, "x") << QStringList{"ResetReceived 9"};

        // Fuse serial: 16 bytes then the length.
        QTest::newRow("fuse serial") << message(2, 2, zeroFilled("ZB42", 16) + le32(4))
                                     << QStringList{"GetFuseSerialReceived 2 " + zeroFilled("ZB42", 16).toHex()};
        // Bytes past the stated length are zeroed: with length 4, the twelve X bytes come out as
        // zeros.
        QTest::newRow("fuse serial beyond its length is cut")
            << message(2, 2, QByteArray("ZB42XXXXXXXXXXXX") + le32(4))
            << QStringList{"GetFuseSerialReceived 2 " + zeroFilled("ZB42", 16).toHex()};
        // A length over 16 cannot fit the field, so the reply becomes response 4 with an all-zero
        // serial. A payload one byte longer than 20 gets the same result in the next row.
        QTest::newRow("fuse serial length over 16")
            << message(2, 2, zeroFilled("ZB42", 16) + le32(17))
            << QStringList{"GetFuseSerialReceived 4 " + QByteArray(16, '\0').toHex()};
        QTest::newRow("fuse serial of the wrong size")
            << message(2, 2, zeroFilled("ZB42", 16) + le32(4) + "x")
            << QStringList{"GetFuseSerialReceived 4 " + QByteArray(16, '\0').toHex()};
        // With response 3 the serial is not read, even though the payload is intact.
        QTest::newRow("fuse serial without data")
            << message(2, 3, zeroFilled("ZB42", 16) + le32(4))
            << QStringList{"GetFuseSerialReceived 3 " + QByteArray(16, '\0').toHex()};

        // Fixed records.
        const QByteArray date = sampleDate().toBytes();
        QTest::newRow("date") << message(6, 2, date) << QStringList{"GetDateReceived 2 " + date.toHex()};
        // The date only has to be long enough, so bytes after the record are ignored. One byte
        // short gives response 4 and a 0 in place of the record.
        QTest::newRow("date with more bytes")
            << message(6, 2, date + "more") << QStringList{"GetDateReceived 2 " + date.toHex()};
        QTest::newRow("date too short") << message(6, 2, date.chopped(1)) << QStringList{"GetDateReceived 4 0"};
        QTest::newRow("date without data") << message(6, 3, date) << QStringList{"GetDateReceived 3 0"};
        // The board info 2 reply begins with an extra 32-bit word before the fixed word, so it is
        // four bytes longer than the record a set request sends.
        const QByteArray info2 = le32(0x11223344) + le32(0x0013BA38) + le32(13) + le32(4) + zeroFilled("ZB42", 16);
        QTest::newRow("board info 2") << message(19, 2, info2)
                                      << QStringList{"GetBoardInfo2Received 2 " + info2.toHex()};
        QTest::newRow("board info 2 too short")
            << message(19, 2, info2.chopped(1)) << QStringList{"GetBoardInfo2Received 4 0"};
        // An error response here drops the record as well, unlike the status replies further down.
        QTest::newRow("board info 2 error") << message(19, 4, info2) << QStringList{"GetBoardInfo2Received 4 0"};
        // Image details must be exactly 12 bytes: one more or one fewer both give response 4.
        const QByteArray image = pattern(12, 1);
        QTest::newRow("image details") << message(37, 2, image)
                                       << QStringList{"GetFwImageDetailsReceived 2 " + image.toHex()};
        QTest::newRow("image details too long")
            << message(37, 2, image + "x") << QStringList{"GetFwImageDetailsReceived 4 0"};
        QTest::newRow("image details too short")
            << message(37, 2, image.chopped(1)) << QStringList{"GetFwImageDetailsReceived 4 0"};
        QTest::newRow("image details without data")
            << message(37, 3, image) << QStringList{"GetFwImageDetailsReceived 3 0"};

        // Board information.
        QTest::newRow("board info") << message(17, 2, hex("03050000 38ba1300 00000000"))
                                    << QStringList{"GetBoardInfoReceived 2 3 true"};
        // The board info reply is 12 bytes, and its second byte decides rugged. Any nonzero value
        // reads as true, such as the 05 in the row above.
        QTest::newRow("board info, not rugged")
            << message(17, 2, hex("07000000 38ba1300 00000000")) << QStringList{"GetBoardInfoReceived 2 7 false"};
        QTest::newRow("board info of the wrong size")
            << message(17, 2, hex("03050000 38ba1300 000000")) << QStringList{"GetBoardInfoReceived 4 0 false"};
        QTest::newRow("board info without data")
            << message(17, 3, hex("03050000 38ba1300 00000000")) << QStringList{"GetBoardInfoReceived 3 0 false"};

        // Opening and closing services.
        QTest::newRow("update service opened")
            << message(9, 2, hex("01")) << QStringList{"OpenCloseUpdateServiceReceived 2 true"};
        QTest::newRow("monitoring closed")
            << message(10, 2, hex("00")) << QStringList{"OpenCloseMonitoringServiceReceived 2 false"};
        // Open and close replies carry one byte, and any nonzero value reads as true, 05 included.
        // The byte is still read on response 4. An empty or two-byte payload gives response 4 and
        // false.
        QTest::newRow("error channel opened")
            << message(11, 2, hex("05")) << QStringList{"OpenCloseErrorChannelServiceReceived 2 true"};
        QTest::newRow("file service refused")
            << message(12, 4, hex("01")) << QStringList{"OpenCloseFileControlServiceReceived 4 true"};
        QTest::newRow("open reply without payload")
            << message(9, 2) << QStringList{"OpenCloseUpdateServiceReceived 4 false"};
        QTest::newRow("open reply of two bytes")
            << message(11, 2, hex("0101")) << QStringList{"OpenCloseErrorChannelServiceReceived 4 false"};

        // Versions.
        QTest::newRow("verified firmware") << message(32, 2, versionPayload(1, "1.2.3", 30000, 12500))
                                           << QStringList{"GetFwVersionReceived true '1.2.3' 30000 12500"};
        // An unverified firmware makes the channel write a verify-firmware request before it emits
        // the version, so the write comes first in the list.
        QTest::newRow("unverified firmware is verified first")
            << message(32, 2, versionPayload(0, "1.2.3", 30000, 12500))
            << QStringList{written(hex("0500230000")), "GetFwVersionReceived false '1.2.3' 30000 12500"};
        // The text FwVersionError becomes an empty version with zero times. No verify request is
        // written, although the verified flag is 0.
        QTest::newRow("firmware version error") << message(32, 2, versionPayload(0, "FwVersionError", 0, 0))
                                                << QStringList{"GetFwVersionReceived false '' 0 0"};
        // A 16-character version fills the field with no zero and is kept whole.
        QTest::newRow("firmware version of 16 characters")
            << message(32, 2, versionPayload(1, "1.2.3-abcdefghij", 1, 2))
            << QStringList{"GetFwVersionReceived true '1.2.3-abcdefghij' 1 2"};
        // A short version reply, or one with response 3, emits nothing at all, unlike most other
        // queries.
        QTest::newRow("firmware version too short")
            << message(32, 2, versionPayload(1, "1.2.3", 0, 0).chopped(1)) << QStringList{};
        QTest::newRow("firmware version without data")
            << message(32, 3, versionPayload(1, "1.2.3", 0, 0)) << QStringList{};
        // App versions are not verified by the channel: an unverified one is passed on as false,
        // with no write.
        QTest::newRow("app version") << message(33, 2, versionPayload(0, "4.5"))
                                     << QStringList{"GetAppVersionReceived false '4.5'"};
        QTest::newRow("app version too short") << message(33, 2, versionPayload(1, "4.5").chopped(1)) << QStringList{};
        QTest::newRow("verified ESP") << message(34, 2, versionPayload(1, "esp-2"))
                                      << QStringList{"GetESPVersionReceived true 'esp-2'"};
        // ESP versions behave like firmware versions but with their own verify request. The text
        // NoESPAvailable gives an empty version and no request.
        QTest::newRow("unverified ESP is verified first")
            << message(34, 2, versionPayload(0, "esp-2"))
            << QStringList{written(hex("0500240000")), "GetESPVersionReceived false 'esp-2'"};
        QTest::newRow("no ESP") << message(34, 2, versionPayload(0, "NoESPAvailable"))
                                << QStringList{"GetESPVersionReceived false ''"};
        // An extended version ends at the first zero byte, or at the end of the payload. Response
        // 3 yields an empty version still marked true, and response 4 emits nothing.
        QTest::newRow("extended app version") << message(38, 2, QByteArray("2.0.1-rc1\0junk", 14))
                                              << QStringList{"GetExtendedAppVersionReceived true '2.0.1-rc1'"};
        QTest::newRow("extended app version without zero")
            << message(38, 2, "2.0.1") << QStringList{"GetExtendedAppVersionReceived true '2.0.1'"};
        QTest::newRow("extended app version without data")
            << message(38, 3) << QStringList{"GetExtendedAppVersionReceived true ''"};
        QTest::newRow("extended app version error") << message(38, 4, "2.0") << QStringList{};

        // Status replies: always passed on, with the command's fallback on errors.
        QTest::newRow("mass storage state") << message(64, 2, hex("01")) << QStringList{"GetMscStateReceived 2 1"};
        // On an error response, each status command emits its own fallback instead of the payload:
        // 2 for mass storage state, 0 for insert, 1 for eject, and 255 for start/stop and for app
        // status.
        QTest::newRow("mass storage state error")
            << message(64, 4, hex("01")) << QStringList{"GetMscStateReceived 4 2"};
        QTest::newRow("mass storage insert error") << message(65, 4) << QStringList{"MscInsertReceived 4 0"};
        QTest::newRow("mass storage eject error") << message(66, 4) << QStringList{"MscEjectReceived 4 1"};
        QTest::newRow("mass storage eject") << message(66, 2, hex("01")) << QStringList{"MscEjectReceived 2 1"};
        QTest::newRow("app started") << message(128, 2, hex("03")) << QStringList{"StartStopAppReceived 2 3"};
        QTest::newRow("app start without data")
            << message(128, 3, hex("02")) << QStringList{"StartStopAppReceived 3 2"};
        QTest::newRow("app start error") << message(128, 4, hex("03")) << QStringList{"StartStopAppReceived 4 255"};
        QTest::newRow("app status") << message(129, 2, hex("04")) << QStringList{"GetAppStatusReceived 2 4"};
        // An empty status payload with response 2 reads as 0, not as the fallback.
        QTest::newRow("app status without payload") << message(129, 2) << QStringList{"GetAppStatusReceived 2 0"};
        // Response 7, which no other row uses, also takes the fallback 255.
        QTest::newRow("app status error") << message(129, 7) << QStringList{"GetAppStatusReceived 7 255"};
        QTest::newRow("external mode open")
            << message(130, 2, hex("01")) << QStringList{"GetExtModStatusReceived 2 true"};
        // External mode reads false for response 3 whatever the payload byte is, and also for an
        // empty payload.
        QTest::newRow("external mode without data")
            << message(130, 3, hex("01")) << QStringList{"GetExtModStatusReceived 3 false"};
        QTest::newRow("external mode without payload")
            << message(130, 2) << QStringList{"GetExtModStatusReceived 2 false"};

        // Wi-Fi queries.
        QTest::newRow("wifi state") << message(97, 2, hex("010001")) << QStringList{"GetWifiStateReceived 2 010001"};
        // Response 3 with a full record emits twice: first with 0 in place of the record, then
        // with the record itself. Without a record only the first line comes. Response 4 still
        // passes the record on, while a two-byte payload emits nothing.
        QTest::newRow("wifi state without data, with record")
            << message(97, 3, hex("010001"))
            << QStringList{"GetWifiStateReceived 3 0", "GetWifiStateReceived 3 010001"};
        QTest::newRow("wifi state without data") << message(97, 3) << QStringList{"GetWifiStateReceived 3 0"};
        QTest::newRow("wifi state error with record")
            << message(97, 4, hex("000100")) << QStringList{"GetWifiStateReceived 4 000100"};
        QTest::newRow("wifi state of the wrong size") << message(97, 2, hex("0100")) << QStringList{};
        // Wifi settings are 404 bytes and follow the same rules as wifi state; a payload one byte
        // short is dropped without a signal.
        const QByteArray settings = pattern(404, 9);
        QTest::newRow("wifi settings") << message(99, 2, settings)
                                       << QStringList{"GetWifiSettingsReceived 2 " + settings.toHex()};
        QTest::newRow("wifi settings without data, with record")
            << message(99, 3, settings)
            << QStringList{"GetWifiSettingsReceived 3 0", "GetWifiSettingsReceived 3 " + settings.toHex()};
        QTest::newRow("wifi settings one byte short") << message(99, 2, settings.chopped(1)) << QStringList{};
        // The wifi address reply is 208 bytes and the access point reply 44. An access point
        // payload one byte too long is dropped.
        const QByteArray address = pattern(208, 2);
        QTest::newRow("wifi address") << message(100, 2, address)
                                      << QStringList{"GetWifiIPReceived 2 " + address.toHex()};
        // Response 3 replaces the address with 0 even though a payload is present.
        QTest::newRow("wifi address without data")
            << message(100, 3, hex("00")) << QStringList{"GetWifiIPReceived 3 0"};
        // Transmit power is read as a signed 32-bit little-endian value, so fb ff ff ff gives -5.
        QTest::newRow("transmit power") << message(105, 2, hex("fbffffff"))
                                        << QStringList{"GetWifiTxPowerReceived 2 -5"};
        // Response 3 gives 0 here, even with no payload to read.
        QTest::newRow("transmit power without data") << message(105, 3) << QStringList{"GetWifiTxPowerReceived 3 0"};
        const QByteArray accessPoint = pattern(44, 5);
        QTest::newRow("access point") << message(106, 2, accessPoint)
                                      << QStringList{"GetWifiAPInfoReceived 2 " + accessPoint.toHex()};
        QTest::newRow("access point too long") << message(106, 2, accessPoint + "x") << QStringList{};

        // Build and name of the board's application.
        QTest::newRow("build id") << message(131, 2, hex("00ff10"))
                                  << QStringList{"GetCurrentBuildIDReceived 2 00ff10"};
        // The build id is passed on as raw bytes. Response 3 gives an empty id, and response 4
        // gives no signal.
        QTest::newRow("build id without data")
            << message(131, 3, hex("01")) << QStringList{"GetCurrentBuildIDReceived 3 "};
        QTest::newRow("build id error") << message(131, 4, hex("01")) << QStringList{};
        // The app name ends at its first zero byte, and the signal carries no response code.
        // Response 3 gives an empty name, and response 4 gives no signal.
        QTest::newRow("app name") << message(132, 2, QByteArray("blink\0\0", 7))
                                  << QStringList{"GetAppNameReceived 'blink'"};
        QTest::newRow("app name without data") << message(132, 3, "blink") << QStringList{"GetAppNameReceived ''"};
        QTest::newRow("app name error") << message(132, 4, "blink") << QStringList{};

        // Commands without a reply of their own.
        QTest::newRow("disconnect") << message(13, 2) << QStringList{};
        // Command 13 (disconnect), codes 5 and 8, and an unknown code produce no signal, even with
        // a payload.
        QTest::newRow("code 5") << message(5, 2, hex("01")) << QStringList{};
        QTest::newRow("code 8") << message(8, 2, hex("01")) << QStringList{};
        QTest::newRow("unknown code") << message(0x7777, 2, hex("01")) << QStringList{};

        // Malformed messages.
        QTest::newRow("shorter than the header") << hex("06000b00") << QStringList{};
        // Frames are checked against their length field. Here 0x28 declares 40 bytes but only 30
        // arrive; the next rows declare a length below the five-byte header, or zero. Each of
        // these emits nothing.
        QTest::newRow("shorter than declared") << hex("28000b0002") + QByteArray(25, '\1') << QStringList{};
        QTest::newRow("declared length under the header") << hex("03000b000201") << QStringList{};
        QTest::newRow("declared length zero") << hex("00008100020303") << QStringList{};
        // Bytes after the declared length are ignored: declared 6 keeps the payload byte 01 and
        // drops 00 ff. Declared 5 leaves an empty payload even though a byte follows, so the open
        // reply becomes response 4 and false.
        QTest::newRow("bytes beyond the declared length")
            << hex("06000b00020100ff") << QStringList{"OpenCloseErrorChannelServiceReceived 2 true"};
        QTest::newRow("declared header only, payload beyond it")
            << hex("05000b000201") << QStringList{"OpenCloseErrorChannelServiceReceived 4 false"};
    }

    void repliesAreDecoded()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, expected);

        // The reply goes through the manager's DataReady with the same number the channel was
        // built with, as if the datalink had delivered it.
        DatalinkManager manager;
        ControlChannel channel(&manager, 1, true, &manager);
        SignalRecorder recorder(&channel, describeControlChannelRecord);
        emit manager.DataReady(1, reply);
        QCOMPARE(recorder.lines, expected);
    }

    // The board object queues these by name, and the settings editor's records travel
    // through queued connections under their short names.
    void queriesCanBeQueuedByName_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("image details") << QByteArray("getFwImageDetails") << hex("0500250000");
        QTest::newRow("external mode") << QByteArray("getExtModStatus") << hex("0500820000");
        QTest::newRow("mass storage") << QByteArray("getMscState") << hex("0500400000");
        QTest::newRow("app status") << QByteArray("getAppStatus") << hex("0500810000");
        QTest::newRow("date") << QByteArray("getDate") << hex("0500060000");
        QTest::newRow("wifi settings") << QByteArray("getWifiSettings") << hex("0500630000");
        QTest::newRow("build id") << QByteArray("getCurrentBuildID") << hex("0500830000");
    }

    // invokeMethod returns true only if the name resolves to an invokable method of the channel.
    // With a queued call nothing is written until the event loop runs, which QTRY_COMPARE does
    // while it waits.
    void queriesCanBeQueuedByName()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, bytes);

        ControlChannel channel(nullptr, 1, true, nullptr);
        SignalRecorder recorder(&channel, describeControlChannelRecord);
        QVERIFY(QMetaObject::invokeMethod(&channel, slot.constData(), Qt::QueuedConnection));
        QVERIFY(recorder.lines.isEmpty());
        QTRY_COMPARE(recorder.lines, QStringList{written(bytes)});
    }

    void recordTypesAreKnownByName()
    {
        // The channel is not used beyond its construction, which happens before the lookups by
        // name.
        ControlChannel channel(nullptr, 1, true, nullptr);
        QCOMPARE(QMetaType::fromName("ResponseCode"), QMetaType::fromType<ControlChannel::ResponseCode>());
        QCOMPARE(QMetaType::fromName("WifiSettings"), QMetaType::fromType<ControlChannel::WifiSettings>());
        QCOMPARE(QMetaType::fromName("WifiState"), QMetaType::fromType<ControlChannel::WifiState>());
    }

    void recordsKeepTheirFields()
    {
        // A date must survive toBytes followed by read unchanged.
        const ControlChannel::TimeDate date = sampleDate();
        QCOMPARE(ControlChannel::TimeDate::read(date.toBytes()), date);

        ControlChannel::BoardInfo2 info;
        // serialNumber clamps the stated length to the 16-byte field: 40 gives all 16 characters,
        // and 3 gives the first three.
        info.serialLength = 40; // more than the field holds
        std::fill(info.serial.begin(), info.serial.end(), 'S');
        QCOMPARE(info.serialNumber(), QString(16, 'S'));
        info.serialLength = 3;
        QCOMPARE(info.serialNumber(), QString("SSS"));

        ControlChannel::ImageDetails details;
        details.bytes = {0x84, 0x01, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
        // The boot state is the first two bytes read little-endian, so 84 01 gives 0x0184; the
        // remaining bytes play no part.
        QCOMPARE(details.bootState(), 0x0184u);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ControlChannel)
#include "tst_ControlChannel.moc"
