/*
 * Drives a BoardSimulator as a host would: each request is built little-endian, encoded as a frame
 * on channel 2 and fed into the simulator's USB link, and what the board sends is caught through
 * frameSent and kept per channel. Control replies are compared byte by byte after regrouping
 * packets into messages; data messages are decoded by records into text lines and compared with
 * lines computed from the expected waveforms. The data channel's own ticking is turned off, so
 * time only moves when a test calls produce with a board time in nanoseconds; the real-time tests
 * switch ticking on and wait with QTRY. Models come either from the board's built-in fixture or
 * from JSON parsed by MonitoringModelFile.
 */
#include "BoardControlChannel.h"
#include "BoardFrame.h"
#include "BoardLink.h"
#include "BoardMonitoringControl.h"
#include "BoardMonitoringData.h"
#include "BoardSimulator.h"
#include "MonitoringModelFile.h"
#include "RegisteredTest.h"
#include "TestBytes.h"

#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <numbers>

namespace {

// JSON written with single quotes, which read better inside C++ strings.
QByteArray json(const char *text)
{
    // Every single quote becomes a double quote, so names in these strings cannot contain an
    // apostrophe.
    return QByteArray(text).replace('\'', '"');
}

template<typename T>
T le(const QByteArray &bytes, qsizetype offset)
{
    // The caller must make sure sizeof(T) bytes exist from offset on; no bounds are checked here.
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

template<typename T>
QByteArray leBytes(T value)
{
    QByteArray bytes(sizeof(T), '\0');
    // Fills the buffer sized above, so the result is always exactly sizeof(T) bytes.
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

QByteArray doubleBytes(double value)
{
    // The IEEE bit pattern of the double, in the byte order the board sends.
    return leBytes<quint64>(std::bit_cast<quint64>(value));
}
QByteArray floatBytes(float value)
{
    return leBytes<quint32>(std::bit_cast<quint32>(value));
}

// Bytes of a literal that holds zero bytes.
template<qsizetype N>
QByteArray literal(const char (&text)[N])
{
    // N counts the terminating zero, so N - 1 keeps embedded zeros that the plain const char *
    // constructor would stop at: literal("a\0b\0") gives 4 bytes.
    return QByteArray(text, N - 1);
}

double sine(int64_t step, double amplitude, int64_t period, double offset = 0)
{
    // The phase restarts every period: step 250 with period 1000 and amplitude 1 gives sin(π / 2)
    // = 1.
    return offset + amplitude * std::sin(2 * std::numbers::pi * double(step % period) / double(period));
}

QByteArray request(int16_t command, const QByteArray &payload = QByteArray())
{
    // Header of five bytes: int16 command, uint16 length counting header and payload, then a zero
    // status byte; request(12) with one payload byte has length 6.
    return leBytes<int16_t>(command) + leBytes<uint16_t>(uint16_t(payload.size() + 5)) + QByteArray(1, '\0') + payload;
}

QByteArray streamRequest(uint16_t ref, uint16_t model, int32_t rate, uint16_t size, uint16_t offset, uint8_t kind = 1)
{
    // Stream request (command 15) payload: ref, model, int32 rate, value size, offset within the
    // variable, a kind byte and three zero bytes, 16 bytes in all.
    return request(15, leBytes(ref) + leBytes(model) + leBytes(rate) + leBytes(size) + leBytes(offset)
                           + QByteArray(1, char(kind)) + QByteArray(3, '\0'));
}

QByteArray parameterWrite(uint16_t ref, uint16_t model, uint16_t type, uint16_t element, uint8_t memory,
                          const QByteArray &value)
{
    // Parameter write (command 13): leftJustified pads the value with zeros to 16 bytes and leaves
    // longer values uncut.
    return request(13, leBytes(ref) + leBytes(model) + leBytes(type) + leBytes(element) + QByteArray(1, '\0')
                           + QByteArray(1, char(memory)) + value.leftJustified(16, '\0'));
}

// A board running a model, with one USB link whose sent payloads are kept by channel.
struct Board
{
    BoardSimulator board;
    // Declared after board so that board is constructed before attachLink is called on it.
    BoardLink *link = board.attachLink(BoardLinkType::USB);
    QList<QByteArray> control; // channel 2, one entry per packet
    QList<QByteArray> data;    // channel 3

    explicit Board(bool serving = true)
    {
        // Every frame the board sends passes through here; mid(6) drops the frame's first six
        // bytes, keeping only the payload the tests compare.
        QObject::connect(&board, &BoardSimulator::frameSent, &board,
                         [this](BoardLinkType, uint16_t channel, const QByteArray &frame, bool reliable) {
                             if (channel == 2) {
                                 QVERIFY(reliable);
                                 control << frame.mid(6);
                             } else if (channel == 3) {
                                 QVERIFY(!reliable);
                                 data << frame.mid(6);
                             }
                         });
        // With ticking off, samples appear only when a test calls produce, so every timestamp is
        // fixed by the test.
        monitoringData()->setTicking(false);
        setServing(serving);
    }

    void setServing(bool serving)
    {
        // Both the service flag and the application status follow serving;
        // answersOnlyWhileTheModelRuns and streamsEndWithTheModel depend on the board honouring
        // them.
        auto &state = qobject_cast<BoardControlChannel *>(board.channel(1))->state();
        state.openServices[10] = serving;
        state.appStatus = serving ? 3 : 2;
    }
    BoardMonitoringControl *monitoringControl() const
    {
        // qobject_cast gives null if the channel under that number is of another type.
        return qobject_cast<BoardMonitoringControl *>(board.channel(BoardMonitoringControl::Number));
    }
    BoardMonitoringData *monitoringData() const
    {
        return qobject_cast<BoardMonitoringData *>(board.channel(BoardMonitoringData::Number));
    }
    // Feeds the link as if the bytes came from the host, wrapped as a channel-2 frame.
    void hostSends(const QByteArray &payload) { link->receiveStream(BoardFrameCodec::encode(2, payload)); }
    // The whole messages sent on channel 2 since the last call.
    QList<QByteArray> replies()
    {
        QList<QByteArray> messages;
        QByteArray pending;
        // std::exchange empties control, so the next call sees only packets sent after this one.
        for (const QByteArray &packet : std::exchange(control, {})) {
            pending += packet;
            // A message is complete once at least the five header bytes are in and its length
            // field is reached; a 1018-byte first packet of a longer reply waits here for the next
            // one.
            if (pending.size() >= 5 && pending.size() >= le<uint16_t>(pending, 2))
                messages << std::exchange(pending, {});
        }
        if (!pending.isEmpty())
            messages << pending; // an unfinished message shows as it stands
        return messages;
    }
    QByteArray reply(int16_t command, const QByteArray &payload = QByteArray())
    {
        hostSends(request(command, payload));
        const QList<QByteArray> all = replies();
        // Anything but exactly one reply yields a text that equals no real reply, so the
        // comparison that follows fails.
        return all.size() == 1 ? all.first() : QByteArray("not one reply");
    }
};

QByteArray reply(int16_t command, int8_t status, const QByteArray &payload = QByteArray())
{
    // Same layout as a request, with the status byte filled in; refusals in this file carry -22.
    return leBytes<int16_t>(command) + leBytes<uint16_t>(uint16_t(payload.size() + 5)) + QByteArray(1, char(status))
           + payload;
}

// A small model whose description is checked byte by byte.
QByteArray smallModel()
{
    // Model references are 1-based with 0 for the root, as are fixed-point scalings: 'model': 1
    // names Small/Ref and 'fixedPoint': 1 the only scaling. That scaling's slope is 0.5 × 2^-2 =
    // 0.125 with bias 1, which gives the raw values in the parameter memory rows. infoWord 99 is
    // 0x63, seen in the information reply.
    return json(
        "{"
        "    'name': 'Small',"
        "    'infoWord': 99,"
        "    'models': [{'parent': 0, 'path': 'Small/Ref'}],"
        "    'fixedPoint': [{'wordLength': 12, 'signed': false, 'fraction': 0.5, 'exponent': -2, 'bias': 1}],"
        "    'types': ["
        "        {'name': 'double', 'second': 'real_T', 'id': 0},"
        "        {'name': 'ufix12', 'id': 5},"
        "        {'name': 'cint8', 'id': 2, 'complex': true},"
        "        {'name': 'Pair', 'elements': [{'name': 'a', 'type': 'double'}, {'name': 'b', 'type': 'ufix12', "
        "'fixedPoint': 1, 'dims': [2]}]}"
        "    ],"
        "    'signals': ["
        "        {'ref': 3, 'block': 'Small/A//B', 'name': 'x', 'port': 2, 'rate': 100, 'type': 'double'},"
        "        {'ref': 4, 'model': 1, 'block': 'Small/Ref/C', 'name': 'x', 'rate': 7, 'type': 'Pair', 'dims': [2, "
        "3], 'layout': 2}"
        "    ],"
        "    'inputs': [{'ref': 5, 'block': 'Small/In', 'name': 'u', 'type': 'cint8'}],"
        "    'outputs': [],"
        "    'states': [{'ref': 6, 'block': 'Small/Ref/C', 'name': 's', 'rate': 9, 'type': 'double', 'dims': [4]}],"
        "    'blockParameters': ["
        "        {'ref': 7, 'block': 'Small/A//B', 'name': 'K', 'type': 'ufix12', 'fixedPoint': 1, 'dims': [2],"
        "         'values': [2.25, 'inf']},"
        "        {'ref': 8, 'block': 'Small/Gain', 'name': 'G', 'type': 'double', 'dims': [0], 'values': []}"
        "    ],"
        "    'modelParameters': [{'ref': 9, 'model': 1, 'name': 'K', 'type': 'cint8', 'values': [-3]}]"
        "}");
}

using Expected = std::function<QByteArray(int64_t step)>;

// One readable line per sample, so QCOMPARE on lists shows exactly which sample differs.
QString sampleLine(uint16_t ref, uint16_t offset, int64_t time, const QByteArray &value)
{
    return QStringLiteral("%1 %2 %3 %4").arg(ref).arg(offset).arg(time).arg(QString::fromLatin1(value.toHex()));
}

// The samples of one data message, as sampleLine gives them, read with the layout of
// each reference (whether its records carry an offset, and its value size); checks
// the header on the way.
QStringList records(const QByteArray &message, const QMap<uint16_t, std::pair<bool, uint16_t>> &layout)
{
    QStringList lines;
    // A data message has command 1, a length field equal to its size, at least the 12-byte header
    // and at most 1018 bytes, one packet.
    if (message.size() < 12 || le<int16_t>(message, 0) != 1 || le<uint16_t>(message, 2) != message.size()
        || message.size() > 1018)
        return {QStringLiteral("bad header %1").arg(QString::fromLatin1(message.left(12).toHex()))};
    // Each record's int32 time offset is added to this int64 base to give its timestamp.
    const int64_t base = le<int64_t>(message, 4);
    qsizetype pos = 12;
    // A record is uint16 ref, int32 time offset, a uint16 data offset only if the layout says so,
    // then the value: 14 bytes for a double without offset, 12 for a float with one.
    while (pos < message.size()) {
        const uint16_t ref = le<uint16_t>(message, pos);
        const int32_t offset = le<int32_t>(message, pos + 2);
        pos += 6;
        // Without the reference's layout the record's length is unknown, so decoding cannot go on.
        if (!layout.contains(ref))
            return lines << QStringLiteral("unknown reference %1").arg(ref);
        const auto [withOffset, size] = layout.value(ref);
        uint16_t dataOffset = 0;
        if (withOffset) {
            dataOffset = le<uint16_t>(message, pos);
            pos += 2;
        }
        // mid stops at the message end, so a value cut short still yields a line, and the check
        // below reports it.
        lines << sampleLine(ref, dataOffset, base + offset, message.mid(pos, size));
        pos += size;
    }
    // pos past the end means the last record claimed more bytes than the message holds.
    if (pos != message.size())
        lines << QStringLiteral("message ends inside a record");
    return lines;
}

} // namespace

// Lets Expected be a column of data-driven rows.
Q_DECLARE_METATYPE(Expected)

// The simulated board's monitoring channels on their own: the model file, the
// description of a model byte by byte, refused requests, parameter writes and the
// samples of its streams, with the board's clock set by the test.
class tst_BoardMonitoring : public QObject
{
    Q_OBJECT

    static MonitoringModel small()
    {
        // A fixture that does not parse would make every test using it meaningless, so the run
        // stops.
        QString error;
        const std::optional<MonitoringModel> model = MonitoringModelFile::parse(smallModel(), &error);
        if (!model)
            qFatal("%s", qPrintable(error));
        return *model;
    }

private slots:
    void modelFileErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");

        // Two types, d (id 0) and i (id 4), that the rows below refer to by name.
        const QByteArray types = json("'types': [{'name': 'd', 'id': 0}, {'name': 'i', 'id': 4}]");
        const auto model = [&types](const char *rest) { return "{" + types + ", " + rest + "}"; };
        QTest::newRow("not JSON") << QByteArray("{") << "not JSON";
        QTest::newRow("a list") << QByteArray("[]") << "model: must be an object";
        QTest::newRow("unknown key") << QByteArray(json("{'signal': []}")) << "model: unknown key \"signal\"";
        QTest::newRow("reference id twice")
            << model(json("'signals': [{'ref': 1, 'type': 'd'}], 'states': [{'ref': 1, 'type': 'd'}]"))
            << "states[0]: the reference id 1 is used twice";
        QTest::newRow("type not defined") << model(json("'signals': [{'ref': 1, 'type': 'x'}]"))
                                          << "signals[0]: the type \"x\" is not defined before";
        QTest::newRow("type without id") << QByteArray(json("{'types': [{'name': 't'}]}"))
                                         << "types[0]: \"id\" is missing";
        QTest::newRow("bus element of a later type") << QByteArray(
            json("{'types': [{'name': 'b', 'elements': [{'name': 'e', 'type': 'c'}]}, {'name': 'c', 'id': 0}]}"))
                                                     << "types[0].elements[0]: the type \"c\" is not defined before";
        QTest::newRow("sine without period")
            << model(json("'signals': [{'ref': 1, 'type': 'd', 'wave': {'kind': 'sine'}}]"))
            << "signals[0].wave: a sine needs a period";
        QTest::newRow("parameter values")
            << model(json("'blockParameters': [{'ref': 1, 'type': 'd', 'dims': [2], 'values': [1]}]"))
            << "blockParameters[0]: \"values\" must hold 2 values";
        QTest::newRow("fixed point on a double")
            << model(json("'fixedPoint': [{'wordLength': 8}], 'signals': [{'ref': 1, 'type': 'd', 'fixedPoint': 1}]"))
            << "signals[0]: a fixed-point scaling needs an integer type";
        QTest::newRow("fixed point wider than its type")
            << model(json("'fixedPoint': [{'wordLength': 17}], 'signals': [{'ref': 1, 'type': 'i', 'fixedPoint': 1}]"))
            << "signals[0]: a fixed-point scaling needs an integer type as wide as its word length";
        // With no scalings listed, index 0 (none) is the only valid value.
        QTest::newRow("fixed point not listed") << model(json("'signals': [{'ref': 1, 'type': 'i', 'fixedPoint': 1}]"))
                                                << "signals[0]: \"fixedPoint\" must be a whole number from 0 to 0";
        QTest::newRow("three sizes") << model(json("'signals': [{'ref': 1, 'type': 'd', 'dims': [1, 2, 3]}]"))
                                     << "signals[0]: \"dims\" must hold one or two sizes";
        // 8192 doubles are 65,536 bytes, one past what a 16-bit offset reaches.
        QTest::newRow("value larger than an offset reaches")
            << model(json("'signals': [{'ref': 1, 'type': 'd', 'dims': [8192]}]"))
            << "signals[0]: the value is larger than 65535 bytes";
        QTest::newRow("model reference not listed") << model(json("'signals': [{'ref': 1, 'model': 1, 'type': 'd'}]"))
                                                    << "signals[0]: \"model\" must be a whole number from 0 to 0";
        QTest::newRow("parent not listed before") << QByteArray(json("{'models': [{'parent': 1, 'path': 'p'}]}"))
                                                  << "models[0]: \"parent\" must be a whole number from 0 to 0";
        QTest::newRow("a port on a state")
            << model(json("'states': [{'ref': 1, 'type': 'd', 'port': 2}]")) << "states[0]: only signals have a port";
        QTest::newRow("a bus parameter") << QByteArray(
            json("{'types': [{'name': 'd', 'id': 0}, {'name': 'b', 'elements': [{'name': 'e', 'type': 'd'}]}],"
                 "                'modelParameters': [{'ref': 1, 'type': 'b', 'values': [1]}]}"))
                                         << "modelParameters[0]: a parameter cannot be a bus";
        // 2731 signals are enough to exceed one message, which the parser must refuse.
        QTest::newRow("a signal list longer than a message")
            << "{" + types + json(", 'signals': [") +
                   [] {
                       QByteArrayList entries;
                       for (int i = 0; i < 2731; ++i)
                           entries << json("{'ref': ") + QByteArray::number(i) + json(", 'type': 'd'}");
                       return entries.join(',');
                   }()
                   + "]}"
            << "model: the signal list does not fit into one message";
    }

    void modelFileErrors()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QString message;
        // Only the start of the message is matched, so rows need not spell out what follows it.
        QVERIFY(!MonitoringModelFile::parse(json, &message));
        QVERIFY2(message.startsWith(error), qPrintable(message));
    }

    void describesTheModel_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");

        // The second word is the model's infoWord 99, little-endian.
        QTest::newRow("information") << request(1) << reply(1, 0, hex("02000000 63000000"));
        QTest::newRow("block paths of signals")
            << request(12, hex("00")) << reply(12, 0, hex("00") + literal("Small/A//B\0Small/Ref/C\0"));
        // Both signals are named x, but the name appears once.
        QTest::newRow("signal names, each once") << request(12, hex("05")) << reply(12, 0, literal("\x05x\0"));
        QTest::newRow("model references") << request(12, hex("0b"))
                                          << reply(12, 0,
                                                   literal("\x0bSmall\0"
                                                           "0\0Small\0"
                                                           "0\0Small/Ref\0"));
        QTest::newRow("type names") << request(12, hex("0c"))
                                    << reply(12, 0,
                                             literal("\x0c"
                                                     "double\0ufix12\0cint8\0Pair\0"));
        QTest::newRow("second type names")
            << request(12, hex("0d")) << reply(12, 0, literal("\x0dreal_T\0ufix12\0cint8\0Pair\0"));
        QTest::newRow("bus element names") << request(12, hex("0e"))
                                           << reply(12, 0,
                                                    literal("\x0e"
                                                            "a\0b\0"));
        QTest::newRow("no output names") << request(12, hex("09")) << reply(12, 0, hex("09"));
        QTest::newRow("signals") << request(5)
                                 << reply(5, 0,
                                          hex("0300 0000 0000 0000 02 000000 6400 0000 0000 00 01 0100 0000"
                                              "0400 0100 0100 0000 01 000000 0700 0300 0000 02 02 0200 0300"));
        QTest::newRow("inputs") << request(9)
                                << reply(9, 0, hex("0500 0000 0000 0000 01 000000 0000 0200 0000 00 01 0100 0000"));
        QTest::newRow("outputs") << request(10) << reply(10, 0);
        QTest::newRow("states") << request(8)
                                << reply(8, 0, hex("0600 0000 0000 0000 0000 0000 0000 01 01 0400 0000 00000000 0900"));
        QTest::newRow("block parameters") << request(6)
                                          << reply(6, 0,
                                                   hex("0700 0000 0000 0000 00 00 0100 0100 01 01 0200 0000"
                                                       "0800 0000 0100 0100 00 00 0000 0000 01 01 0000 0000"));
        QTest::newRow("model parameters")
            << request(7) << reply(7, 0, hex("0900 0100 0000 0000 02 00 0200 0000 00 01 0100 0000"));
        // 2.25 is raw (2.25 - 1) / 0.125 = 10; infinity saturates at 4095, the largest of 12 bits.
        QTest::newRow("block parameter memory") << request(11, hex("02")) << reply(11, 0, hex("02 0a00 ff0f"));
        QTest::newRow("model parameter memory") << request(11, hex("03")) << reply(11, 0, hex("03 fd03"));
        QTest::newRow("data types") << request(18)
                                    << reply(18, 0,
                                             hex("0000 0000 0000 0000 0000 0800 00 00 00 00"
                                                 "0000 0100 0000 0000 0000 0200 05 00 00 00"
                                                 "0000 0200 0000 0000 0000 0200 02 01 00 00"
                                                 "0000 0300 0000 0200 0000 0c00 ff 00 00 00"));
        QTest::newRow("bus elements") << request(19)
                                      << reply(19, 0,
                                               hex("0000 0000 0000 0000 0000 00 01 0100 0000"
                                                   "0000 0100 0800 0100 0100 01 01 0200 0000"));
        QTest::newRow("fixed point, after the record that stands for none")
            << request(20)
            << reply(20, 0, QByteArray(24, '\0') + hex("00000000 00 0c fe 00 000000000000e03f 000000000000f03f"));
        QTest::newRow("no active signals") << request(17) << reply(17, 0);
    }

    void describesTheModel()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        Board board;
        board.monitoringControl()->setModel(small());
        // The comma operator sends first, then collects the replies.
        const QList<QByteArray> replies = (board.hostSends(request), board.replies());
        QCOMPARE(replies.size(), 1);
        // Spaced hex shows where a mismatch starts.
        QCOMPARE(replies.first().toHex(' '), expected.toHex(' '));
    }

    // A hundred long signal names make the name table longer than one packet.
    void longRepliesAreSplit()
    {
        Board board;
        QByteArray text = json("{'types': [{'name': 'd', 'id': 0}], 'signals': [");
        for (int i = 0; i < 100; ++i)
            text += (i ? "," : "") + json("{'ref': ") + QByteArray::number(i)
                    + json(", 'type': 'd', 'name': 'signal number ") + QByteArray::number(i) + "\"}";
        QString error;
        const auto model = MonitoringModelFile::parse(text + "]}", &error);
        QVERIFY2(model, qPrintable(error));
        board.monitoringControl()->setModel(*model);
        board.hostSends(request(12, hex("05")));
        QCOMPARE(board.control.size(), 2);
        // The first packet is full at 1018 bytes and the rest follows in a second one.
        QCOMPARE(board.control[0].size(), 1018);
        const QByteArray whole = board.control[0] + board.control[1];
        // The length field counts the whole message across both packets.
        QCOMPARE(le<uint16_t>(whole, 2), whole.size());
        QVERIFY(whole.endsWith(literal("signal number 99\0")));
    }

    void refusesRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int16_t>("command");

        QTest::newRow("raw data of kind 4") << request(11, hex("04")) << int16_t(11);
        QTest::newRow("raw data without a kind") << request(11) << int16_t(11);
        QTest::newRow("string table 15") << request(12, hex("0f")) << int16_t(12);
        QTest::newRow("a list asked with a payload") << request(5, hex("00")) << int16_t(5);
        QTest::newRow("command 3") << request(3) << int16_t(3);
        QTest::newRow("update parameters from the host") << request(14) << int16_t(14);
        QTest::newRow("stream of an unknown reference") << streamRequest(99, 0, 10, 8, 0) << int16_t(15);
        QTest::newRow("stream of a parameter") << streamRequest(7, 0, 10, 2, 0) << int16_t(15);
        QTest::newRow("stream in the wrong model") << streamRequest(3, 1, 10, 8, 0) << int16_t(15);
        // Signal 3 is a single double of 8 bytes, so 8 bytes from offset 1 run past it.
        QTest::newRow("stream beyond the value") << streamRequest(3, 0, 10, 8, 1) << int16_t(15);
        // Signal 4 is in model 1, so only the size is at fault here.
        QTest::newRow("stream of 17 bytes") << streamRequest(4, 1, 10, 17, 0) << int16_t(15);
        QTest::newRow("stream of 0 bytes") << streamRequest(4, 1, 10, 0, 0) << int16_t(15);
        QTest::newRow("stream rate -2") << streamRequest(3, 0, -2, 8, 0) << int16_t(15);
        // The payload stops after the size field.
        QTest::newRow("stream request cut short") << request(15, hex("0300 0000 0a000000 0800")) << int16_t(15);
        // Parameter 7 has two elements, 0 and 1.
        QTest::newRow("write beyond the parameter") << parameterWrite(7, 0, 1, 2, 0, hex("0100")) << int16_t(13);
        // Parameter 8 has dims [0], so it has no element to write.
        QTest::newRow("write of the zero-element parameter")
            << parameterWrite(8, 0, 0, 0, 0, hex("0100")) << int16_t(13);
        // The type field indexes the types list (double 0, ufix12 1, cint8 2); parameter 7 is
        // ufix12.
        QTest::newRow("write with another type") << parameterWrite(7, 0, 0, 0, 0, hex("0100")) << int16_t(13);
        // Block parameters are written to memory 0 and model parameters to memory 2, as
        // parameterWrites shows.
        QTest::newRow("write into the other memory") << parameterWrite(7, 0, 1, 0, 2, hex("0100")) << int16_t(13);
        QTest::newRow("write into memory 3") << parameterWrite(9, 1, 2, 0, 3, hex("01")) << int16_t(13);
        QTest::newRow("write in the wrong model") << parameterWrite(9, 0, 2, 0, 2, hex("01")) << int16_t(13);
    }

    void refusesRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int16_t, command);
        Board board;
        board.monitoringControl()->setModel(small());
        board.hostSends(request);
        // Exactly one refusal with status -22 and no stream started.
        QCOMPARE(board.replies(), QList<QByteArray>{reply(command, -22)});
        QVERIFY(board.monitoringData()->streams().isEmpty());
        // The parameter memory still holds its initial values, so no refused write changed it.
        QCOMPARE(board.reply(11, hex("02")), reply(11, 0, hex("02 0a00 ff0f")));
    }

    void dropsMalformedRequests()
    {
        Board board;
        // A length of 4 is less than the five header bytes.
        board.hostSends(hex("0100 0400 00")); // shorter than its header
        // Requests carry status 0; a host message with another status is dropped.
        board.hostSends(hex("0100 0500 ff")); // a status from the host
        QVERIFY(board.replies().isEmpty());
        QCOMPARE(board.monitoringControl()->rejectedMessages(), 2);
        // A request in two pieces is answered once whole.
        board.hostSends(request(12, hex("0b")).first(3));
        QVERIFY(board.replies().isEmpty());
        board.hostSends(request(12, hex("0b")).sliced(3));
        QCOMPARE(board.replies().size(), 1);
    }

    void answersOnlyWhileTheModelRuns()
    {
        Board board(false);
        board.hostSends(request(1));
        QVERIFY(board.replies().isEmpty());
        board.setServing(true);
        // Without smallModel the board answers with its built-in fixture model.
        QCOMPARE(board.reply(1), reply(1, 0, hex("02000000 07000000"))); // the fixture's information
        // Both requests are recorded, including the one that went unanswered.
        QCOMPARE(board.monitoringControl()->requests().size(), 2);
    }

    // A write changes the parameter memory; the board acknowledges it and then
    // announces the element it changed.
    void parameterWrites()
    {
        Board board;
        board.monitoringControl()->setModel(small());
        // Element 1 of parameter 7 gets raw 0x1234; the acknowledgement and the announcement both
        // carry element 1 and reference 7.
        board.hostSends(parameterWrite(7, 0, 1, 1, 0, hex("3412")));
        QCOMPARE(board.replies(), (QList<QByteArray>{reply(13, 0, hex("0100 0700")), reply(14, 0, hex("0100 0700"))}));
        // Element 0 keeps its raw 10; element 1 now holds the written bytes.
        QCOMPARE(board.reply(11, hex("02")), reply(11, 0, hex("02 0a00 3412")));

        // Parameter 9 is in model 1, with type 2 (cint8), in memory 2.
        board.hostSends(parameterWrite(9, 1, 2, 0, 2, hex("8011")));
        QCOMPARE(board.replies(), (QList<QByteArray>{reply(13, 0, hex("0000 0900")), reply(14, 0, hex("0000 0900"))}));
        QCOMPARE(board.reply(11, hex("03")), reply(11, 0, hex("03 8011")));
        // The block parameter memory is unchanged by the model parameter write.
        QCOMPARE(board.reply(11, hex("02")), reply(11, 0, hex("02 0a00 3412")));
    }

    void faults()
    {
        Board board;
        board.monitoringControl()->setModel(small());
        auto &faults = board.monitoringControl()->faults();
        // Command 5 is answered with status -5, and command 18 not at all.
        faults.status.insert(5, -5);
        faults.silent.insert(18);
        QCOMPARE(board.reply(5), reply(5, -5));
        board.hostSends(request(18));
        QVERIFY(board.replies().isEmpty());

        // With these faults a stream request gets a 15 and then a 16, both with status -7; a write
        // gets its 13 with -7 while the 14 that follows has status 0.
        faults.acknowledgeLater = true;
        faults.acceptedStatus = true;
        board.hostSends(streamRequest(3, 0, 100, 8, 0));
        QCOMPARE(board.replies(), (QList<QByteArray>{reply(15, -7), reply(16, -7, hex("0000 0300"))}));
        board.hostSends(parameterWrite(7, 0, 1, 0, 0, hex("0100")));
        QCOMPARE(board.replies(), (QList<QByteArray>{reply(13, -7, hex("0000 0700")), reply(14, 0, hex("0000 0700"))}));
    }

    // Each stream of the fixture model sends its element's value at every step its rate
    // asks for, with the offset field where the variable is not a scalar or is a bus.
    void streamsFollowTheWaveforms_data()
    {
        QTest::addColumn<uint16_t>("ref");
        QTest::addColumn<uint16_t>("model");
        QTest::addColumn<int32_t>("rate");
        QTest::addColumn<uint16_t>("size");
        QTest::addColumn<uint16_t>("offset");
        QTest::addColumn<bool>("withOffset");
        QTest::addColumn<Expected>("expected");

        // Rate 1000 per second with 1 ms steps samples every step.
        QTest::newRow("sine, every step") << uint16_t(1) << uint16_t(0) << 1000 << uint16_t(8) << uint16_t(0) << false
                                          << Expected([](int64_t s) { return doubleBytes(sine(s, 1, 1000)); });
        // Rate 0 also gives a sample at every step.
        QTest::newRow("ramp at rate 0, every step")
            << uint16_t(2) << uint16_t(0) << 0 << uint16_t(8) << uint16_t(0) << false
            << Expected([](int64_t s) { return doubleBytes(0.001 * double(s)); });
        // Rate 500 samples every second step, so odd steps expect nothing.
        QTest::newRow("constant at 500 per second, every other step")
            << uint16_t(3) << uint16_t(0) << 500 << uint16_t(8) << uint16_t(0) << false
            << Expected([](int64_t s) { return s % 2 ? QByteArray() : doubleBytes(42.5); });
        // The first 5 steps of every 250 are NaN.
        QTest::newRow("NaN bursts")
            << uint16_t(4) << uint16_t(0) << 1000 << uint16_t(8) << uint16_t(0) << false
            << Expected([](int64_t s) { return s % 250 < 5 ? hex("000000000000f87f") : doubleBytes(sine(s, 2, 500)); });
        QTest::newRow("infinity bursts")
            << uint16_t(5) << uint16_t(0) << 1000 << uint16_t(8) << uint16_t(0) << false << Expected([](int64_t s) {
                   return s % 400 < 3 ? hex("000000000000f07f") : doubleBytes(0.01 * double(s));
               });
        // Element i of a variable is the waveform plus i × its element step.
        QTest::newRow("element 2 of a single vector")
            << uint16_t(6) << uint16_t(0) << 1000 << uint16_t(4) << uint16_t(8) << true
            << Expected([](int64_t s) { return floatBytes(float(0.5 * double(s % 200) + 20)); });
        QTest::newRow("element 0 of a vector carries its offset too")
            << uint16_t(6) << uint16_t(0) << 1000 << uint16_t(4) << uint16_t(0) << true
            << Expected([](int64_t s) { return floatBytes(float(0.5 * double(s % 200))); });
        // Offset 5 is row 2 plus column 1 × 3 rows; the value is the wave plus 5 × 16.
        QTest::newRow("element (2, 1) of a column-major uint8 matrix")
            << uint16_t(7) << uint16_t(0) << 1000 << uint16_t(1) << uint16_t(5) << true
            << Expected([](int64_t s) { return QByteArray(1, char(s % 80 + 5 * 16)); });
        // Leaves: wheel.speed 0, wheel.slip 1, gear 2, valid 3.
        QTest::newRow("a bus element in a nested bus")
            << uint16_t(8) << uint16_t(0) << 1000 << uint16_t(4) << uint16_t(8) << true
            << Expected([](int64_t s) { return floatBytes(float(sine(s, 10, 2000, 20) + 1)); });
        QTest::newRow("a scalar bus element at offset 0 carries its offset")
            << uint16_t(8) << uint16_t(0) << 1000 << uint16_t(8) << uint16_t(0) << true
            << Expected([](int64_t s) { return doubleBytes(sine(s, 10, 2000, 20)); });
        // Leaf 2 at offset 12 is an int16, rounded from the wave plus 2.
        QTest::newRow("an int16 in a bus")
            << uint16_t(8) << uint16_t(0) << 1000 << uint16_t(2) << uint16_t(12) << true
            << Expected([](int64_t s) { return leBytes<int16_t>(int16_t(std::nearbyint(sine(s, 10, 2000, 20) + 2))); });
        // The raw value of a slope of 0.1 rounds to the nearest step.
        QTest::newRow("fixed point")
            << uint16_t(9) << uint16_t(0) << 1000 << uint16_t(2) << uint16_t(0) << false
            << Expected([](int64_t s) { return leBytes<int16_t>(int16_t(std::nearbyint(sine(s, 100, 1000) / 0.1))); });
        QTest::newRow("enumeration of int32")
            << uint16_t(10) << uint16_t(0) << 1000 << uint16_t(4) << uint16_t(0) << false
            << Expected([](int64_t s) { return leBytes<int32_t>(int32_t(std::nearbyint(0.01 * double(s % 400)))); });
        // 16 bytes: 8 for the real part, then 8 for the imaginary part.
        QTest::newRow("complex double, real then imaginary")
            << uint16_t(11) << uint16_t(0) << 1000 << uint16_t(16) << uint16_t(0) << false
            << Expected([](int64_t s) { return doubleBytes(sine(s, 3, 250)) + doubleBytes(-sine(s, 3, 250)); });
        QTest::newRow("boolean")
            << uint16_t(17) << uint16_t(0) << 1000 << uint16_t(1) << uint16_t(0) << false
            << Expected([](int64_t s) { return QByteArray(1, char(sine(s, 1, 200) != 0 ? 1 : 0)); });
        QTest::newRow("a signal of the referenced model")
            << uint16_t(19) << uint16_t(1) << 1000 << uint16_t(8) << uint16_t(0) << false
            << Expected([](int64_t s) { return doubleBytes(0.0005 * double(s)); });
        QTest::newRow("a state") << uint16_t(30) << uint16_t(1) << 1000 << uint16_t(8) << uint16_t(0) << false
                                 << Expected([](int64_t s) { return doubleBytes(0.0005 * double(s)); });
        QTest::newRow("a root input") << uint16_t(40) << uint16_t(0) << 1000 << uint16_t(8) << uint16_t(0) << false
                                      << Expected([](int64_t) { return doubleBytes(1.5); });
        QTest::newRow("a root output") << uint16_t(50) << uint16_t(0) << 1000 << uint16_t(8) << uint16_t(0) << false
                                       << Expected([](int64_t s) { return doubleBytes(sine(s, 4, 1000)); });
    }

    void streamsFollowTheWaveforms()
    {
        QFETCH(uint16_t, ref);
        QFETCH(uint16_t, model);
        QFETCH(int32_t, rate);
        QFETCH(uint16_t, size);
        QFETCH(uint16_t, offset);
        QFETCH(bool, withOffset);
        QFETCH(Expected, expected);

        Board board;
        board.hostSends(streamRequest(ref, model, rate, size, offset, 1));
        QCOMPARE(board.replies(), QList<QByteArray>{reply(15, 0, leBytes(offset) + leBytes(ref))});
        // 1 ns short of step 601, so exactly steps 1 to 600 are produced.
        board.monitoringData()->produce(600 * 1000000 + 999999);
        QStringList received;
        for (const QByteArray &message : std::as_const(board.data))
            received += records(message, {{ref, {withOffset, size}}});
        QStringList wanted;
        // Steps start at 1: no sample has time 0.
        for (int64_t step = 1; step <= 600; ++step) {
            const QByteArray value = expected(step);
            if (!value.isEmpty())
                wanted << sampleLine(ref, withOffset ? offset : 0, step * 1000000, value);
        }
        QCOMPARE(received, wanted);
    }

    // Samples of several streams go step by step, in the order the streams started; a
    // message fills one packet, and a stopped stream sends nothing more.
    void messagesOfSeveralStreams()
    {
        Board board;
        // Per 100 steps: 100 doubles, 50 floats and 100 uint16 values, 250 records.
        board.hostSends(streamRequest(1, 0, 1000, 8, 0));
        board.hostSends(streamRequest(6, 0, 500, 4, 4));
        board.hostSends(streamRequest(16, 0, 0, 2, 0));
        QCOMPARE(board.replies().size(), 3);
        BoardMonitoringData *data = board.monitoringData();
        // Produces steps 1 to 100 in one call.
        data->produce(100 * 1000000);

        const QMap<uint16_t, std::pair<bool, uint16_t>> layout{{1, {false, 8}}, {6, {true, 4}}, {16, {false, 2}}};
        QStringList received;
        for (const QByteArray &message : std::as_const(board.data)) {
            QVERIFY(message.size() <= 1018);
            received += records(message, layout);
        }
        QStringList wanted;
        for (int64_t s = 1; s <= 100; ++s) {
            wanted << sampleLine(1, 0, s * 1000000, doubleBytes(sine(s, 1, 1000)));
            if (s % 2 == 0)
                wanted << sampleLine(6, 4, s * 1000000, floatBytes(float(0.5 * double(s) + 10)));
            wanted << sampleLine(16, 0, s * 1000000, leBytes<uint16_t>(uint16_t(s)));
        }
        QCOMPARE(received, wanted);
        // 250 records of 8 to 14 bytes: each message but the last is as full as a
        // packet allows.
        QCOMPARE(board.data.size(), 3);
        // Each of the first two messages is within one largest record of 1018 bytes.
        QVERIFY(board.data[0].size() > 1018 - 14 && board.data[1].size() > 1018 - 14);
        // The second message's base falls on a whole step.
        QCOMPARE(le<int64_t>(board.data[1], 4) % 1000000, 0);

        // Rate -1 stops stream 1; the reply carries its offset 0 and reference 1.
        board.hostSends(streamRequest(1, 0, -1, 8, 0));
        QCOMPARE(board.replies(), QList<QByteArray>{reply(15, 0, hex("0000 0100"))});
        // The active list (17) now holds only streams 6 and 16, in the order they started.
        QCOMPARE(board.reply(17), reply(17, 0,
                                        hex("0600 0000 f4010000 0400 0400 01 000000"
                                            "1000 0000 00000000 0200 0000 01 000000")));
        board.data.clear();
        // Steps 101 and 102: stream 16 at both, stream 6 only at the even one, stream 1 at
        // neither.
        data->produce(102 * 1000000);
        received.clear();
        for (const QByteArray &message : std::as_const(board.data))
            received += records(message, layout);
        QCOMPARE(received, (QStringList{sampleLine(16, 0, 101000000, leBytes<uint16_t>(101)),
                                        sampleLine(6, 4, 102000000, floatBytes(float(0.5 * 102 + 10))),
                                        sampleLine(16, 0, 102000000, leBytes<uint16_t>(102))}));
    }

    // The board sends at most the last second of its clock (1000 steps of 1 ms) of a late
    // tick; time offsets stay within a message's 32-bit range.
    void lateTicksLoseOldSteps()
    {
        Board board;
        board.hostSends(streamRequest(16, 0, 0, 2, 0));
        // What it never sent is said, so that a run can tell the board's losses from
        // the host's.
        QTest::ignoreMessage(QtWarningMsg,
                             "The board's clock ran 4 s ahead of its sending: 4000 samples were never sent");
        // From 0 to 5000 ms in one call: only steps 4001 to 5000 are sent.
        board.monitoringData()->produce(int64_t(5000) * 1000000);
        QStringList received;
        for (const QByteArray &message : std::as_const(board.data))
            received += records(message, {{16, {false, 2}}});
        QCOMPARE(received.size(), 1000);
        QCOMPARE(received.first(), sampleLine(16, 0, 4001000000, leBytes<uint16_t>(4001)));
        QCOMPARE(received.last(), sampleLine(16, 0, 5000000000, leBytes<uint16_t>(5000)));
    }

    // A lossy link sends all but every n-th data message, and counts the samples of
    // those it did not send.
    void lossyLinkCountsWhatItDidNotSend()
    {
        Board board;
        board.hostSends(streamRequest(16, 0, 0, 2, 0));
        // Every third data message is left unsent.
        board.monitoringData()->setLossEvery(3);
        // 1000 steps of 8-byte records: 125 in a message, 8 messages.
        board.monitoringData()->produce(int64_t(1000) * 1000000);
        QStringList received;
        for (const QByteArray &message : std::as_const(board.data))
            received += records(message, {{16, {false, 2}}});
        // Of the 8 messages, the 3rd and 6th are not sent.
        QCOMPARE(board.data.size(), 8 - 2);
        // Sent and unsent together account for each of the 1000 steps.
        QCOMPARE(received.size() + board.monitoringData()->samplesNotSent(), 1000);
        QCOMPARE(received.first(), sampleLine(16, 0, 1000000, leBytes<uint16_t>(1)));
    }

    // A link that reorders and repeats sends every sample, in another order: every
    // third message after the next, every second twice.
    void reorderingLinkSendsEverySample()
    {
        Board board;
        board.hostSends(streamRequest(16, 0, 0, 2, 0));
        board.monitoringData()->setSwapEvery(3);
        board.monitoringData()->setRepeatEvery(2);
        // 1000 steps of 8-byte records: 125 in a message, 8 messages.
        board.monitoringData()->produce(int64_t(1000) * 1000000);
        QStringList received;
        QList<int> firstSteps;
        for (const QByteArray &message : std::as_const(board.data)) {
            const QStringList lines = records(message, {{16, {false, 2}}});
            received += lines;
            firstSteps << int(le<int64_t>(message, 4) / 1000000);
        }
        // Messages start at steps 1, 126, 251 and so on; here some come out of order and some
        // twice.
        QCOMPARE(firstSteps, (QList<int>{1, 126, 126, 376, 376, 251, 501, 751, 626, 876, 876}));
        // 1000 distinct lines: repeats add nothing new and no step is missing.
        QCOMPARE(QSet<QString>(received.cbegin(), received.cend()).size(), 1000);
        QCOMPARE(board.monitoringData()->samplesNotSent(), 0);
    }

    // When the application stops or the service closes, the streams end.
    void streamsEndWithTheModel()
    {
        Board board;
        board.hostSends(streamRequest(16, 0, 0, 2, 0));
        // Two steps, so stream 16 has sent something before the service closes.
        board.monitoringData()->produce(2 * 1000000);
        QVERIFY(!board.data.isEmpty());
        board.setServing(false);
        board.data.clear();
        // While not serving, producing sends nothing and the streams are gone.
        board.monitoringData()->produce(4 * 1000000);
        QVERIFY(board.data.isEmpty());
        QVERIFY(board.monitoringData()->streams().isEmpty());
        board.setServing(true);
        // Serving again does not restart streams; the host would have to ask anew.
        board.monitoringData()->produce(6 * 1000000);
        QVERIFY(board.data.isEmpty());
    }

    // A board whose sending fell behind (its thread held on a loaded machine) sends what
    // it took over many turns: its heartbeat and its answers, which wait for the same
    // thread, never wait behind the whole backlog. Every step is sent once, in order, or
    // said as never sent.
    void lateSamplesGoInSlices_data()
    {
        QTest::addColumn<int>("catchUpMilliseconds");
        // Catch-up longer than any backlog here: every late step is sent.
        QTest::newRow("everything it took, late") << 3600 * 1000;
        // Catch-up shorter than the one-second hold: older steps are dropped with a warning.
        QTest::newRow("the last half second of it") << 500;
    }
    void lateSamplesGoInSlices()
    {
        QFETCH(int, catchUpMilliseconds);
        // The plot screen's load: 64 doubles at 10 kHz, 640,000 samples a second.
        QByteArray model = R"({"name": "Load", "stepNanoseconds": 100000,
            "types": [{"name": "real_T", "second": "double", "id": 0}], "signals": [)";
        for (int ref = 1; ref <= 64; ++ref)
            model +=
                QStringLiteral(R"(%1{"ref": %2, "block": "Load/C%2", "name": "c%2", "rate": 10000, "type": "real_T",
                "wave": {"kind": "sine", "amplitude": 1, "period": %3}})")
                    .arg(ref > 1 ? QStringLiteral(",") : QString())
                    .arg(ref)
                    .arg(1000 + ref)
                    .toUtf8();
        model += "]}";
        QString error;
        const std::optional<MonitoringModel> load = MonitoringModelFile::parse(model, &error);
        QVERIFY2(load, qPrintable(error));
        Board board;
        board.monitoringControl()->setModel(*load);
        BoardMonitoringData *data = board.monitoringData();
        data->setCatchUp(std::chrono::milliseconds(catchUpMilliseconds));
        // Held longer than the catch-up, the board says what it never sent.
        if (catchUpMilliseconds < 1000)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("The board's clock ran .* ahead of its sending: .* never sent"));
        data->setTicking(true);
        for (uint16_t ref = 1; ref <= 64; ++ref)
            board.hostSends(streamRequest(ref, 0, 10000, 8, 0));
        // Counted from here on, after every stream is running.
        const int64_t startStep = data->lastStep();
        QTRY_VERIFY_WITH_TIMEOUT(!board.data.isEmpty(), 5000);

        // Records of 6 bytes and a double after a header of 12.
        const auto sentSoFar = [&] {
            qsizetype sent = 0;
            for (const QByteArray &message : std::as_const(board.data))
                sent += (message.size() - 12) / 14;
            return sent;
        };
        const qsizetype sentBeforeTheHold = sentSoFar();
        constexpr int HeldMilliseconds = 1000;
        // A full second passes without this thread handling events, so roughly 640,000 samples
        // fall due at once.
        QThread::msleep(HeldMilliseconds);
        qsizetype sentBeforeOtherWork = -1;
        // A timer, as the board's heartbeat is (a call of 0 ms would be a posted event, which
        // comes before every timer).
        QTimer::singleShot(std::chrono::milliseconds(1), Qt::PreciseTimer, &board.board,
                           [&] { sentBeforeOtherWork = sentSoFar() - sentBeforeTheHold; });
        // Set by the timer: what was sent between the end of the hold and the timer's turn.
        QTRY_VERIFY_WITH_TIMEOUT(sentBeforeOtherWork >= 0, 30000);
        data->setTicking(false);

        // What is sent late: the backlog, or the catch-up's steps when it is shorter.
        const qsizetype late = 64 * 10 * std::min(HeldMilliseconds, catchUpMilliseconds);
        // Less than half of that before the timer shows the backlog went out in slices with other
        // work in between.
        QVERIFY2(sentBeforeOtherWork < late / 2,
                 qPrintable(QStringLiteral("%1 samples of the %2 or more sent late went before the board's other work")
                                .arg(sentBeforeOtherWork)
                                .arg(late)));
        int64_t previousBase = 0;
        for (const QByteArray &message : std::as_const(board.data)) {
            // Every message holds whole 14-byte records.
            QCOMPARE((message.size() - 12) % 14, 0);
            const int64_t base = le<int64_t>(message, 4);
            // Bases never go back, so the slices keep step order.
            QVERIFY2(base >= previousBase,
                     qPrintable(QStringLiteral("a message of %1 ns after one of %2 ns").arg(base).arg(previousBase)));
            previousBase = base;
        }
        // Each step since startStep, for all 64 streams, is either sent or counted as skipped; any
        // loss or repeat breaks the equality.
        QCOMPARE(sentSoFar() + data->samplesSkipped(), 64 * (data->lastStep() - startStep));
    }

    // The board's own clock drives the streams: timestamps keep rising and each
    // value follows from its timestamp.
    void streamsInRealTime()
    {
        Board board;
        // Ticking on: the board's own clock now produces steps.
        board.monitoringData()->setTicking(true);
        board.hostSends(streamRequest(1, 0, 1000, 8, 0));
        QTRY_VERIFY_WITH_TIMEOUT(board.data.size() >= 3, 5000);
        int64_t previous = 0;
        for (const QByteArray &message : std::as_const(board.data)) {
            for (const QString &line : records(message, {{1, {false, 8}}})) {
                const QStringList parts = line.split(' ');
                const int64_t time = parts[2].toLongLong();
                // Strictly rising times, each on a whole millisecond step.
                QVERIFY(time > previous);
                QCOMPARE(time % 1000000, 0);
                // The value follows from its timestamp alone: the step number fed into the sine of
                // period 1000.
                QCOMPARE(parts[3], QString::fromLatin1(doubleBytes(sine(time / 1000000, 1, 1000)).toHex()));
                previous = time;
            }
        }
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_BoardMonitoring)
#include "tst_BoardMonitoring.moc"
