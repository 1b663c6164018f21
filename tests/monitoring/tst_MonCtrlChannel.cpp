/*
 * Tests MonCtrlChannel, the monitoring control channel, in both directions. Requests must come out
 * as exact bytes written on datalink channel 2, in 1018-byte pieces when long. The board's
 * messages arrive as payloads of the DatalinkManager's DataReady signal and must turn into the
 * signals that ControlChannelRecorder writes down as text lines. The message() helper builds a
 * header of command, total length and status, so rows show the board's bytes directly. Rig wires a
 * manager, a channel and a recorder together and collects every write.
 */
#include "ControlChannelRecorder.h"
#include "DatalinkManager.h"
#include "MonCtrlChannel.h"
#include "RegisteredTest.h"
#include "TestBytes.h"

#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <functional>

using namespace monitoring;
using namespace monitoring::protocol;

using Request = std::function<void(MonCtrlChannel &)>;
// Registers the request functor as a metatype so requestsAreEncoded_data can hold it in a QTest
// column.
Q_DECLARE_METATYPE(Request)

namespace {

// A message of the channel whose length fits its payload.
QByteArray message(int16_t command, int8_t status, const QByteArray &payload = QByteArray())
{
    // The header is command (16-bit little-endian), total length including the header (16-bit
    // little-endian) and a status byte. The expected encodings below show it as five bytes, e.g.
    // "0100 0500 00".
    QByteArray m(ControlHeader::Size, '\0');
    qToLittleEndian<int16_t>(command, m.data());
    // The length counts the header too. A 3-byte payload gives 8.
    qToLittleEndian<uint16_t>(uint16_t(payload.size() + ControlHeader::Size), m.data() + 2);
    m[4] = char(status);
    return m + payload;
}

// A board whose payloads reach the channel through a datalink manager.
struct Rig
{
    // Members are built in declaration order: the manager must exist before the channel that is
    // given it, and the channel before the recorder that listens to it.
    DatalinkManager manager;
    MonCtrlChannel channel{&manager, &manager};
    ControlChannelRecorder recorder{&channel};
    QList<QByteArray> written;

    Rig()
    {
        QObject::connect(&channel, &MonCtrlChannel::write,
                         [this](DatalinkChannelId ch, bool reliable, const QByteArray &p) {
                             // Every request must leave on channel 2 and be marked reliable; a
                             // write that breaks either fails the test from inside the lambda.
                             QCOMPARE(ch, DatalinkChannelId(2));
                             QVERIFY(reliable);
                             written << p;
                         });
    }

    // Defaults to channel 2; channelAndInitialize passes 3 to check that other channels are
    // ignored.
    void receive(const QByteArray &payload, uint16_t ch = 2) { emit manager.DataReady(ch, payload); }
};

} // namespace

// The monitoring control channel: requests as bytes, and what the board's messages
// become (signals, rejections), also when they come in pieces or malformed.
class tst_MonCtrlChannel : public QObject
{
    Q_OBJECT

private slots:
    // Any warning not announced with QTest::ignoreMessage fails the test, so rows must list each
    // warning they expect.
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void requestsAreEncoded_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("expected");

        using C = MonCtrlChannel;
        QTest::newRow("information") << Request(&C::requestInfo) << hex("0100 0500 00");
        QTest::newRow("signals") << Request(&C::requestSignals) << hex("0500 0500 00");
        QTest::newRow("block parameters") << Request(&C::requestBlockParams) << hex("0600 0500 00");
        QTest::newRow("model parameters") << Request(&C::requestModelParams) << hex("0700 0500 00");
        QTest::newRow("block states") << Request(&C::requestBlockStates) << hex("0800 0500 00");
        QTest::newRow("inputs") << Request(&C::requestInputs) << hex("0900 0500 00");
        QTest::newRow("outputs") << Request(&C::requestOutputs) << hex("0a00 0500 00");
        // The memory kind travels as one byte after the header, and the length grows from 5 to 6.
        QTest::newRow("model parameter memory")
            << Request([](C &c) { c.requestRawData(ModelParameterMemory); }) << hex("0b00 0600 00 03");
        QTest::newRow("string table 14") << Request([](C &c) { c.requestStrings(14); }) << hex("0c00 0600 00 0e");
        QTest::newRow("active signals") << Request(&C::requestActiveSignals) << hex("1100 0500 00");
        QTest::newRow("data types") << Request(&C::requestDataTypes) << hex("1200 0500 00");
        QTest::newRow("struct elements") << Request(&C::requestStructElements) << hex("1300 0500 00");
        QTest::newRow("fixed point") << Request(&C::requestFixedPointInfo) << hex("1400 0500 00");

        param_set_t write;
        write.referenceId = 0x0102;
        write.elementIndex = 3;
        write.memory = param_set_t::ModelParameterMemory;
        write.value[0] = 0xAB;
        // Length 0x1f is 31, so the parameter record takes 26 bytes after the 5-byte header. The
        // set-signal length 0x15 is 21, so its record takes 16.
        QTest::newRow("set parameter") << Request([write](C &c) { c.setParameter(write); })
                                       << hex("0d00 1f00 00") + write.toBytes();
        const signal_set_t stop{7, 0, signal_set_t::StopRate, 8, 24, 1};
        QTest::newRow("set signal") << Request([stop](C &c) { c.setSignal(stop); })
                                    << hex("0f00 1500 00") + stop.toBytes();
    }

    void requestsAreEncoded()
    {
        QFETCH(Request, request);
        QFETCH(QByteArray, expected);
        Rig rig;
        request(rig.channel);
        QCOMPARE(rig.written, QList<QByteArray>{expected});
    }

    // A message longer than a link packet goes out in pieces, in order; one the
    // length field cannot describe does not go out at all.
    void longMessagesAreSplit()
    {
        Rig rig;
        const QByteArray payload = pattern(1095);
        // 1095 payload bytes plus the 5-byte header make 1100, sent as one piece of 1018 and one
        // of 82. Joined, they must equal the whole message.
        rig.channel.sendCommand(RawData, payload);
        QCOMPARE(rig.written.size(), 2);
        QCOMPARE(rig.written[0].size(), 1018);
        QCOMPARE(rig.written[1].size(), 82);
        QCOMPARE(rig.written[0] + rig.written[1], message(RawData, 0, payload));

        rig.written.clear();
        QTest::ignoreMessage(QtWarningMsg, "Refusing a monitoring request of 65531 bytes");
        // 65531 plus the header is 65536, one more than the 16-bit length field holds, so nothing
        // is written and a warning is logged.
        rig.channel.sendCommand(RawData, QByteArray(65531, 'x'));
        QVERIFY(rig.written.isEmpty());
        rig.channel.sendCommand(RawData, QByteArray(65530, 'x'));
        // 65530 plus 5 is exactly 65535; 64 full pieces carry 65152 bytes and a 65th carries the
        // last 383.
        QCOMPARE(rig.written.size(), 65); // 65535 bytes in 1018-byte pieces
    }

    void messagesBecomeSignals_data()
    {
        QTest::addColumn<QList<QByteArray>>("packets");
        // A "|" line is added after each packet, so the lines show which packet made which signal,
        // or that one made none.
        QTest::addColumn<QStringList>("expected"); // "|" marks the end of each packet
        QTest::addColumn<QString>("warning");

        const auto one = [](const QByteArray &m) { return QList<QByteArray>{m}; };
        signal_t first;
        first.referenceId = 1;
        first.dimensionCount = 1;
        first.dimensions = {1, 0};
        signal_t second = first;
        second.referenceId = 2;
        second.port = 3;
        const QByteArray twoSignals = first.toBytes() + second.toBytes();

        // The eight payload bytes are read as two little-endian 32-bit words. Per the version-3
        // row, the first is a version: 2 is accepted and 3 is not.
        QTest::newRow("information") << one(message(1, 0, hex("02000000 07000000")))
                                     << QStringList{"infoReceived 2 7", "|"} << QString();
        // The information payload must be exactly eight bytes; 12 or 3 bytes give a communication
        // error with the message's command and status.
        QTest::newRow("information of 12 bytes") << one(message(1, 0, hex("02000000 07000000 00000000")))
                                                 << QStringList{"communicationError 1 0", "|"} << QString();
        QTest::newRow("information of version 3")
            << one(message(1, 0, hex("03000000 07000000"))) << QStringList{"communicationError 1 0", "|"}
            << "Unsupported monitoring version 3";
        QTest::newRow("information of 3 bytes")
            << one(message(1, 0, hex("020000"))) << QStringList{"communicationError 1 0", "|"} << QString();
        // A nonzero status makes the message an error even with a valid payload; the status is
        // reported as a signed byte.
        QTest::newRow("information with an error") << one(message(1, -22, hex("02000000 07000000")))
                                                   << QStringList{"communicationError 1 -22", "|"} << QString();

        QTest::newRow("signals") << one(message(5, 0, twoSignals))
                                 << QStringList{"signalsReceived 2 " + twoSignals.toHex(), "|"} << QString();
        QTest::newRow("no signals") << one(message(5, 0)) << QStringList{"signalsReceived 0 ", "|"} << QString();
        // A signal list must be a whole number of records; one byte short turns the whole list
        // into an error.
        QTest::newRow("signals cut short")
            << one(message(5, 0, twoSignals.chopped(1))) << QStringList{"communicationError 5 0", "|"} << QString();
        QTest::newRow("signals with an error")
            << one(message(5, 1, twoSignals)) << QStringList{"communicationError 5 1", "|"} << QString();
        const struct
        {
            int16_t command;
            qsizetype size;
            const char *name;
        } lists[] = {
            {6, 20, "blockParamsReceived"}, {7, 20, "modelParamsReceived"},     {8, 26, "blockStatesReceived"},
            {9, 24, "inputsReceived"},      {10, 24, "outputsReceived"},        {17, 16, "activeSignalsReceived"},
            {18, 16, "dataTypesReceived"},  {19, 16, "structElementsReceived"}, {20, 24, "fixedPointInfoReceived"}};
        // Each list command has its own record size. One zeroed record must be reported with a
        // count of 1 and its bytes in hex, and one spare byte makes the list an error.
        for (const auto &list : lists) {
            QTest::addRow("%s", list.name)
                << one(message(list.command, 0, QByteArray(list.size, '\0')))
                << QStringList{QStringLiteral("%1 1 ").arg(list.name) + QString(list.size * 2, '0'), "|"} << QString();
            QTest::addRow("%s, one byte too many", list.name)
                << one(message(list.command, 0, QByteArray(list.size + 1, '\0')))
                << QStringList{QStringLiteral("communicationError %1 0").arg(list.command), "|"} << QString();
        }

        // The first byte is the memory type, and the rest is the data, which may be empty.
        QTest::newRow("raw data") << one(message(11, 0, hex("02 aabb"))) << QStringList{"rawDataReceived 2 aabb", "|"}
                                  << QString();
        QTest::newRow("raw data without data")
            << one(message(11, 0, hex("03"))) << QStringList{"rawDataReceived 3 ", "|"} << QString();
        QTest::newRow("raw data without a type")
            << one(message(11, 0)) << QStringList{"communicationError 11 0", "|"} << "Invalid raw data packet";
        // The table number comes first, then strings each ended by a NUL. The trailing "43" has no
        // NUL after it, so only 'A' and 'B' are reported.
        QTest::newRow("strings") << one(message(12, 0, hex("05 41 00 42 00 43")))
                                 << QStringList{"stringsReceived 5 'A' 'B'", "|"} << QString();
        QTest::newRow("empty strings") << one(message(12, 0, hex("0e 00 00")))
                                       << QStringList{"stringsReceived 14 '' ''", "|"} << QString();
        // With no table byte, the table is reported as 0 with no strings, and unlike raw data no
        // error is raised.
        QTest::newRow("strings without a table")
            << one(message(12, 0)) << QStringList{"stringsReceived 0", "|"} << QString();
        QTest::newRow("strings with an error")
            << one(message(12, 4, hex("05 41 00"))) << QStringList{"communicationError 12 4", "|"} << QString();

        // Status -7 (0xF9) on a set-signal answer still counts as handled references. The first
        // number tells which of the three acknowledging commands answered.
        QTest::newRow("set signal acknowledged with 0xF9")
            << one(message(15, -7, hex("0000 0700 0800 0700")))
            << QStringList{"referencesHandled 0 0000070008000700", "|"} << QString();
        QTest::newRow("set parameter acknowledged")
            << one(message(13, 0, hex("0200 0900"))) << QStringList{"referencesHandled 1 02000900", "|"} << QString();
        QTest::newRow("references handled with 0xF9")
            << one(message(16, -7, hex("0800 0400"))) << QStringList{"referencesHandled 2 08000400", "|"} << QString();
        QTest::newRow("update parameters") << one(message(14, 0, hex("0200 0900")))
                                           << QStringList{"updateParametersReceived 1 02000900", "|"} << QString();
        // The same status on an update-parameters message is an error, so -7 is accepted only for
        // some commands.
        QTest::newRow("update parameters with 0xF9") << one(message(14, -7, hex("0000 0700 0800 0700")))
                                                     << QStringList{"communicationError 14 -7", "|"} << QString();
        // A refusal is the board's answer to one request, not a broken channel.
        QTest::newRow("set signal refused")
            << one(message(15, -22)) << QStringList{"requestRefused 15 -22", "|"} << QString();
        QTest::newRow("set parameter refused")
            << one(message(13, 1, hex("0200 0900"))) << QStringList{"requestRefused 13 1", "|"} << QString();
        QTest::newRow("references handled with an error status")
            << one(message(16, -22)) << QStringList{"communicationError 16 -22", "|"} << QString();
        // The acknowledgement must be made of whole 4-byte entries; the 5 bytes here are not.
        QTest::newRow("acknowledgement cut short")
            << one(message(15, 0, hex("0000 0700 08"))) << QStringList{"communicationError 15 0", "|"} << QString();

        for (int16_t command : {0, 2, 3, 4}) {
            QTest::addRow("command %d is none of the host's", command)
                << one(message(command, 0)) << QStringList{QStringLiteral("communicationError %1 0").arg(command), "|"}
                << QString();
        }
        // Rejected at once, although the length says more is to come.
        QTest::newRow("command 21") << QList<QByteArray>{hex("1500 6400 03"), message(1, 0, hex("02000000 07000000"))}
                                    << QStringList{"communicationError 21 3", "|", "infoReceived 2 7", "|"}
                                    << QString();
        // Command 0x8000 reads as -32768. Its length of 10 is honoured, so the error comes only
        // when the other 5 bytes arrive.
        QTest::newRow("negative command waits for its length")
            << QList<QByteArray>{hex("0080 0a00 00"), hex("0102030405")}
            << QStringList{"|", "communicationError -32768 0", "|"} << QString();

        // A type byte plus 1994 data bytes plus the header make 2000 bytes, split 1018 and 982.
        // Nothing is reported until the second piece completes it.
        QTest::newRow("reply of 2000 bytes in two packets")
            << QList<QByteArray>{message(11, 0, hex("02") + pattern(1994)).first(1018),
                                 message(11, 0, hex("02") + pattern(1994)).sliced(1018)}
            << QStringList{"|", "rawDataReceived 2 <1994 bytes>", "|"} << QString();
        // A packet shorter than a header is dropped with a warning, and the next packet starts a
        // fresh message.
        QTest::newRow("first packet of 3 bytes")
            << QList<QByteArray>{hex("010008"), message(1, 0, hex("0200000007000000"))}
            << QStringList{"|", "infoReceived 2 7", "|"} << "eMonitor: Incomplete packet received";
        // Extra bytes after a complete message are not kept as the start of another. The second
        // packet parses on its own.
        QTest::newRow("bytes after a message are dropped")
            << QList<QByteArray>{message(1, 0, hex("02000000 07000000")) + hex("0100"),
                                 message(1, 0, hex("02000000 08000000"))}
            << QStringList{"infoReceived 2 7", "|", "infoReceived 2 8", "|"} << QString();
        // The first 30 of 40 bytes are held until the other 10 arrive. The first payload byte is
        // read as type 1, and the other 34 as data.
        QTest::newRow("a message waits for its length")
            << QList<QByteArray>{message(11, 0, pattern(35, 1)).first(30), message(11, 0, pattern(35, 1)).sliced(30)}
            << QStringList{"|", "rawDataReceived 1 <34 bytes>", "|"} << QString();
        // Shorter than its own header: nothing can be read from it.
        QTest::newRow("length 4") << QList<QByteArray>{hex("0100 0400 00 02000000 07000000"), message(5, 0)}
                                  << QStringList{"communicationError 1 0", "|", "signalsReceived 0 ", "|"}
                                  << "eMonitor: message shorter than its header received";
        QTest::newRow("length 0") << one(hex("0500 0000 09")) << QStringList{"communicationError 5 9", "|"}
                                  << "eMonitor: message shorter than its header received";
    }

    void messagesBecomeSignals()
    {
        QFETCH(QList<QByteArray>, packets);
        QFETCH(QStringList, expected);
        QFETCH(QString, warning);

        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        Rig rig;
        for (const QByteArray &packet : packets) {
            rig.receive(packet);
            rig.recorder.lines << "|";
        }
        QCOMPARE(rig.recorder.lines, expected);
        // Received messages must never cause the channel to write anything back.
        QVERIFY(rig.written.isEmpty());
    }

    // Only payloads of channel 2 reach the channel; initialize drops a message begun.
    void channelAndInitialize()
    {
        Rig rig;
        // A complete message on channel 3 produces no signal at all.
        rig.receive(message(1, 0, hex("02000000 07000000")), 3);
        QVERIFY(rig.recorder.lines.isEmpty());

        rig.receive(message(11, 0, pattern(35, 1)).first(30));
        // Called through the meta-object system, so initialize must be invokable. It throws away
        // the 30 bytes already held, so the next message is read from its own header.
        QVERIFY(QMetaObject::invokeMethod(&rig.channel, "initialize"));
        rig.receive(message(1, 0, hex("02000000 07000000")));
        QCOMPARE(rig.recorder.lines, QStringList{"infoReceived 2 7"});
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_MonCtrlChannel)
#include "tst_MonCtrlChannel.moc"
