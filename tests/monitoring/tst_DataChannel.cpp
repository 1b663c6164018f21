#include "ActivationMap.h"
#include "BoardControlChannel.h"
#include "BoardFrame.h"
#include "BoardLink.h"
#include "BoardMonitoringControl.h"
#include "BoardMonitoringData.h"
#include "BoardSimulator.h"
#include "DataChannel.h"
#include "DatalinkManager.h"
#include "GeneratedLink.h"
#include "HostClockFollowingTheBoard.h"
#include "LogCapture.h"
#include "MonitoringModelFile.h"
#include "DataMessages.h"
#include "PropertyCheck.h"
#include "RecordingSink.h"
#include "RegisteredTest.h"
#include "StreamTimeGrid.h"
#include "TestBytes.h"

#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <limits>

using namespace monitoring;

namespace {

struct Registration
{
    uint16_t referenceId;
    uint16_t dataOffset;
    uint16_t valueSize;
    bool withOffset;
    int sink; // 0 or 1
};

struct Rig
{
    DatalinkManager manager;
    // The host's clock: it follows the board's, as over a link that carries each message
    // at once, unless a test steps it itself (hostFollowsBoard false).
    HostClockFollowingTheBoard host;
    DataChannel::Clock::time_point &now = host.now;
    bool hostFollowsBoard = true;
    DataChannel channel{&manager, &manager, host.reader()};
    QStringList lines;
    RecordingSink a{QStringLiteral("a"), &lines};
    RecordingSink b{QStringLiteral("b"), &lines};

    void registerAll(const QList<Registration> &registrations)
    {
        for (const Registration &r : registrations)
            channel.registerStream(r.referenceId, r.dataOffset, r.valueSize, r.withOffset, r.sink ? &b : &a);
    }
    void receive(const QByteArray &payload, uint16_t ch = 3)
    {
        if (hostFollowsBoard)
            host.follow(payload);
        emit manager.DataReady(ch, payload);
    }
    // A message that arrives at the host's time at.
    void receiveAt(const QByteArray &payload, std::chrono::nanoseconds at)
    {
        now = DataChannel::Clock::time_point(at);
        emit manager.DataReady(3, payload);
    }
    // A sample of the stream at time stamp step × 100 ms.
    void sampleAt(int64_t step, uint16_t referenceId = 1)
    {
        receive(samples(step * 100'000'000, record(referenceId, 0, doubleBytes(1))));
    }
    // The stream goes on until the late window has passed its newest time stamp, so
    // that every gap still open counts. It is asked for again at 10 Hz first: a new
    // rate's grid is learnt anew, so any stream of these tests goes on without a gap.
    void runPastTheLateWindow(uint16_t referenceId, uint64_t newest, uint16_t valueSize = 8)
    {
        constexpr uint64_t step = 100'000'000;
        channel.registerStream(referenceId, 0, valueSize, false, &a);
        const auto last = newest + uint64_t(DataChannel::LateWindow.count()) + step;
        for (uint64_t time = newest + step; time != last + step; time += step)
            receiveAt(samples(std::bit_cast<int64_t>(time), record(referenceId, 0, QByteArray(valueSize, '\0'))),
                      now.time_since_epoch() + std::chrono::nanoseconds(step));
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<Registration>)

// One sample record as the test sends it: the reference id (1 or 2) and the time in
// steps of 100 µs; reference 0 asks for stream 1 again.
struct TimedRecord
{
    uint16_t referenceId;
    int64_t step;
};
Q_DECLARE_METATYPE(QList<TimedRecord>)

// The newest time stamp of a stream among the records, in nanoseconds.
uint64_t newestOf(const QList<TimedRecord> &records, uint16_t referenceId)
{
    int64_t newest = 0;
    for (const TimedRecord &r : records) {
        if (r.referenceId == referenceId)
            newest = std::max(newest, r.step);
    }
    return uint64_t(newest) * 100'000;
}

// A peer streaming one signal on a 10 ms grid, five samples to a message, over a link
// that loses, reorders and repeats messages as UDP may; it counts what it never sent.
struct Peer
{
    int messages = 0;
    int skipEvery = 0;     // this message is never sent
    int swapEvery = 0;     // this message goes after the one that follows it
    int repeatEvery = 0;   // this message is sent twice
    int stepBackEvery = 0; // after this message, the last 0.3 s are sent again
    static constexpr int PerMessage = 5;
    static constexpr int64_t Step = 10'000'000;

    QByteArray message(int index) const
    {
        QByteArray records;
        for (int i = 0; i < PerMessage; ++i)
            records += record(1, int32_t(i * Step), doubleBytes(index * PerMessage + i));
        return samples((1 + int64_t(index) * PerMessage) * Step, records);
    }
    // The time stamp of the last sample sent.
    uint64_t newest() const { return uint64_t(int64_t(messages) * PerMessage) * Step; }
    // The messages in the order they go out; skipped counts the samples never sent.
    QList<QByteArray> sent(qint64 *skipped) const
    {
        const auto every = [](int n, int index) { return n > 0 && index % n == n - 1; };
        QList<QByteArray> out;
        QSet<int> notSent;
        // The first and the last messages go out as they are, so that every gap lies
        // between two samples received.
        for (int index = 0; index < messages; ++index) {
            const bool middle = index > 0 && index < messages - 2;
            if (middle && every(skipEvery, index)) {
                notSent << index;
                continue;
            }
            if (middle && every(swapEvery, index) && !every(skipEvery, index + 1)) {
                out << message(index + 1) << message(index);
                ++index;
            } else {
                out << message(index);
            }
            if (middle && every(repeatEvery, index))
                out << message(index);
            if (middle && every(stepBackEvery, index)) {
                constexpr int back = int(300'000'000 / Step / PerMessage);
                for (int earlier = std::max(0, index - back); earlier <= index; ++earlier) {
                    if (!notSent.contains(earlier))
                        out << message(earlier);
                }
            }
        }
        *skipped = notSent.size() * PerMessage;
        return out;
    }
};
Q_DECLARE_METATYPE(Peer)

// A link that drops and delays a board's datagrams by rule, one sample each, 100 a second
// from 1 s on: it records what became of each. Every every-th datagram of a rule is sent
// with its delays (a first copy delayed by firstMs, and a second againMs after it when
// that is not 0); the first rule that takes a datagram holds. Datagrams stretchFrom to
// stretchTo (not inclusive) are delayed by stretchMs. The first datagrams come in order,
// as a stream starts, and so do those of the last 9 s, so that the board's clock has run
// on past every datagram delayed when it arrives.
struct DelayingLink
{
    struct Rule
    {
        int every = 0;
        int againMs = 0;
        int firstMs = 0;
        int spreadMs = 0; // the first copy's delay goes up to this much further
    };
    static constexpr int Datagrams = 3000;
    static constexpr int LastDelayed = Datagrams - 900;
    static constexpr int64_t StepNanoseconds = 10'000'000;

    QList<Rule> rules;
    int dropEvery = 0;
    int stretchFrom = 0;
    int stretchTo = 0;
    int stretchMs = 0;

    static int64_t timeOf(int index) { return 1'000'000'000 + index * StepNanoseconds; }
    // The delay of each copy of datagram index, in ms; none when it is dropped.
    QList<int> delaysOf(int index) const
    {
        if (index < 10 || index >= LastDelayed)
            return {0};
        if (dropEvery > 0 && index % dropEvery == 0)
            return {};
        if (index >= stretchFrom && index < stretchTo)
            return {stretchMs};
        for (const Rule &rule : rules) {
            if (index % rule.every != 0)
                continue;
            const int first = rule.firstMs + (rule.spreadMs > 0 ? index * 7919 % (rule.spreadMs + 1) : 0);
            return rule.againMs > 0 ? QList<int>{first, first + rule.againMs} : QList<int>{first};
        }
        return {0};
    }
};
Q_DECLARE_METATYPE(DelayingLink)

// Keeps the time stamps of the samples it is handed, nothing else: links of seconds
// at 10 kHz.
class TimeStampSink : public monitoring::StreamSink
{
public:
    void onActivationAck(uint16_t) override {}
    void onSample(uint16_t, std::span<const uint8_t>, uint64_t timestamp) override { timestamps.push_back(timestamp); }
    void onClockRestarted(uint16_t) override { restartedAt.push_back(timestamps.size()); }
    std::vector<uint64_t> timestamps;
    std::vector<size_t> restartedAt; // the samples handed on before each restart was told
};

// What a data channel made of a link: the samples it counted lost, and the time stamps
// it handed on to be drawn up to the board's last datagram of the link, each once.
struct ChannelOutcome
{
    qint64 lost = 0;
    std::vector<uint64_t> drawn;
    // How often a restart of the board's clock was told, and the time stamps handed on
    // since the last one (the chart starts again there), each once.
    size_t restarts = 0;
    std::vector<uint64_t> sinceRestart;
};

// The link's datagrams arrive in their order (the system stamps each as it comes) and
// the program reads them as reading says; then the board's last run of its clock goes
// on over a sound link until a restart of its clock has been told and the late window
// has passed.
ChannelOutcome channelOver(const GeneratedLink &link, const LinkOutcome &outcome, const LateReading &reading = {})
{
    Rig rig;
    TimeStampSink sink;
    rig.channel.registerStream(1, 0, 8, false, &sink);
    const auto message = [&](int64_t firstNanoseconds, int count) {
        QByteArray records;
        for (int i = 0; i < count; ++i)
            records += record(1, int32_t(i * link.stepNanoseconds), doubleBytes(i));
        return samples(firstNanoseconds, records);
    };
    int64_t read = 0;
    const auto arrive = [&](const QByteArray &datagram, int64_t atMicroseconds) {
        read = reading.readAt(atMicroseconds, read);
        rig.channel.packetReceivedAt(DataChannel::Channel, PacketReceivedAt(std::chrono::microseconds(atMicroseconds)));
        rig.receiveAt(datagram, std::chrono::microseconds(read));
    };
    for (const Arrival &arrival : outcome.arrivals)
        arrive(message(arrival.firstNanoseconds, arrival.samples), arrival.atMicroseconds);
    const GeneratedLink::Run &last = link.runs.back();
    int64_t next = (last.firstStep + int64_t(last.datagrams.size()) * link.samplesPerDatagram) * link.stepNanoseconds;
    ChannelOutcome result;
    const auto drawnUpTo = uint64_t(next);
    const std::chrono::nanoseconds tail = DataChannel::ClockRestartWait + DataChannel::LateWindow;
    const int64_t end = next + int64_t(tail.count()) + 2 * link.stepNanoseconds;
    // In datagrams of 10 ms at least: seconds at 10 kHz cost no more than at 100 Hz.
    const int tailSamples = int(std::max<int64_t>(link.samplesPerDatagram,
                                                  GeneratedLink::SlowStepNanoseconds / link.stepNanoseconds));
    // Each goes once its last sample is taken, as the link's datagrams do.
    for (auto at = outcome.lastArrivalMicroseconds; next <= end; next += tailSamples * link.stepNanoseconds) {
        at += tailSamples * link.stepNanoseconds / 1000;
        arrive(message(next, tailSamples), at);
    }
    result.lost = rig.channel.lostSamples();
    for (uint64_t timestamp : sink.timestamps) {
        if (timestamp < drawnUpTo)
            result.drawn.push_back(timestamp);
    }
    // A repeat within the late window goes to the chart again, which keeps one.
    const auto eachOnce = [](std::vector<uint64_t> &timestamps) {
        std::sort(timestamps.begin(), timestamps.end());
        timestamps.erase(std::unique(timestamps.begin(), timestamps.end()), timestamps.end());
    };
    eachOnce(result.drawn);
    result.restarts = sink.restartedAt.size();
    const size_t chartFrom = sink.restartedAt.empty() ? 0 : sink.restartedAt.back();
    result.sinceRestart.assign(sink.timestamps.cbegin() + qsizetype(chartFrom), sink.timestamps.cend());
    eachOnce(result.sinceRestart);
    return result;
}
Q_DECLARE_METATYPE(QList<int64_t>)
Q_DECLARE_METATYPE(GeneratedLink)

// What the data channel logs over a generated link: its losses, its board clock's moves
// and samples too late to be drawn, kept from the test's output.
bool isWhatGeneratedLinksLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    return text.startsWith(QLatin1String("Samples lost: "))
           || text.startsWith(QLatin1String("The board's clock moved ahead"))
           || text.startsWith(QLatin1String("The board's clock ran again below"))
           || text.startsWith(QLatin1String("Samples of reference 1 at offset 0 came more than"));
}

// The monitoring data channel: how sample messages are taken apart by the streams
// registered, what happens to records it cannot place, and the stream registry; and
// the activation map that routes the board's acknowledgements.
class tst_DataChannel : public QObject
{
    Q_OBJECT

private slots:
    // Streams from which nothing comes for longer than their rate allows are silent
    // (the board stopped them, or its datagrams go to another program): ten of the
    // slowest step, and never less than three seconds, since the stream was registered
    // or since its last sample. A sample ends the silence; so does the end of the streams.
    void streamsSilentForLongerThanTheirRateAllowsAreSaid_data()
    {
        QTest::addColumn<qint64>("stepNanoseconds");
        QTest::addColumn<qint64>("limitMilliseconds");
        QTest::newRow("1 kHz") << qint64(1'000'000) << qint64(3000);
        QTest::newRow("10 Hz") << qint64(100'000'000) << qint64(3000);
        QTest::newRow("2 Hz") << qint64(500'000'000) << qint64(5000);
        QTest::newRow("one sample a second") << qint64(1'000'000'000) << qint64(10000);
    }

    void streamsSilentForLongerThanTheirRateAllowsAreSaid()
    {
        QFETCH(qint64, stepNanoseconds);
        QFETCH(qint64, limitMilliseconds);
        using std::chrono::milliseconds, std::chrono::nanoseconds;
        LogCapture log("Monitoring.DataChannel");
        Rig rig;
        rig.hostFollowsBoard = false;
        QSignalSpy silence(&rig.channel, &DataChannel::silenceChanged);
        rig.now = DataChannel::Clock::time_point(std::chrono::hours(1));
        const DataChannel::Clock::time_point registered = rig.now;
        rig.channel.registerStream(1, 0, 8, false, &rig.a);
        // Nothing came yet: the limit runs from the registration.
        rig.now = registered + milliseconds(3000) - nanoseconds(1);
        rig.channel.checkSilence();
        QVERIFY(!rig.channel.isSilent());
        rig.now = registered + milliseconds(3001);
        rig.channel.checkSilence();
        QVERIFY(rig.channel.isSilent());

        // Samples come, one each step, over a link that carries them at once.
        DataChannel::Clock::time_point last;
        for (int i = 0; i < 20; ++i) {
            last = registered + milliseconds(4000) + nanoseconds(i * stepNanoseconds);
            rig.receiveAt(samples(i * stepNanoseconds, record(1, 0, doubleBytes(i))), last.time_since_epoch());
            if (i == 0)
                QVERIFY(!rig.channel.isSilent());
            rig.channel.checkSilence();
        }
        QCOMPARE(silence.size(), 2);
        rig.now = last + milliseconds(limitMilliseconds) - nanoseconds(1);
        rig.channel.checkSilence();
        QVERIFY(!rig.channel.isSilent());
        rig.now = last + milliseconds(limitMilliseconds) + milliseconds(1);
        rig.channel.checkSilence();
        rig.channel.checkSilence();
        QVERIFY(rig.channel.isSilent());
        QCOMPARE(silence.size(), 3);
        QCOMPARE(silence.last().at(0).toBool(), true);
        QCOMPARE(log.countStartingWith("No samples for "), 2);

        rig.channel.clearStreams();
        QVERIFY(!rig.channel.isSilent());
        rig.now += std::chrono::hours(1);
        rig.channel.checkSilence();
        QVERIFY(!rig.channel.isSilent());
        QCOMPARE(silence.size(), 4);
    }

    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void messagesAreDecoded_data()
    {
        QTest::addColumn<QList<Registration>>("registrations");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<QStringList>("expected");

        const QList<Registration> scalar{{9, 0, 8, false, 0}};
        const QList<Registration> vector{{4, 0, 4, true, 0}, {4, 8, 4, true, 1}};
        const auto one = [](const QByteArray &p) { return QList<QByteArray>{p}; };

        QTest::newRow("no records") << scalar << one(samples(5, {})) << QStringList{};
        QTest::newRow("a scalar, time offset -500")
            << scalar << one(samples(1000000, record(9, -500, doubleBytes(1.5))))
            << QStringList{"a 0 000000000000f83f 999500"};
        QTest::newRow("records in order")
            << scalar << one(samples(100, record(9, 0, doubleBytes(1)) + record(9, 10, doubleBytes(2))))
            << QStringList{"a 0 000000000000f03f 100", "a 0 0000000000000040 110"};
        QTest::newRow("records with a data offset")
            << vector
            << one(samples(7, recordWithOffset(4, 1, 8, hex("01020304")) + recordWithOffset(4, 2, 0, hex("0a0b0c0d"))))
            << QStringList{"b 8 01020304 8", "a 0 0a0b0c0d 9"};
        QTest::newRow("a base time near the end of the range")
            << scalar << one(samples(std::numeric_limits<int64_t>::max(), record(9, 1, doubleBytes(0))))
            << QStringList{"a 0 0000000000000000 9223372036854775808"};

        // A record that cannot be placed ends the message: its value's size is unknown.
        QTest::newRow("an unknown reference ends the message")
            << scalar << one(samples(0, record(3, 0, doubleBytes(1)) + record(9, 0, doubleBytes(2)))) << QStringList{};
        QTest::newRow("samples before an unknown reference are kept")
            << scalar
            << one(samples(0,
                           record(9, 0, doubleBytes(1)) + record(3, 0, doubleBytes(2)) + record(9, 0, doubleBytes(3))))
            << QStringList{"a 0 000000000000f03f 0"};
        QTest::newRow("an offset that is not registered ends the message")
            << vector
            << one(samples(0, recordWithOffset(4, 0, 4, hex("01020304")) + recordWithOffset(4, 0, 8, hex("01020304"))))
            << QStringList{};
        QTest::newRow("a reference beyond the table ends the message")
            << scalar << one(samples(0, record(60000, 0, doubleBytes(1)))) << QStringList{};
        QTest::newRow("a record cut inside its value")
            << scalar << one(samples(0, record(9, 0, doubleBytes(1)) + record(9, 0, doubleBytes(2)).chopped(1)))
            << QStringList{"a 0 000000000000f03f 0"};
        QTest::newRow("a record cut inside its offset")
            << vector << one(samples(0, recordWithOffset(4, 0, 8, hex("01020304")) + hex("0400 00000000 08")))
            << QStringList{"b 8 01020304 0"};
        QTest::newRow("a message of another command")
            << scalar << one(samples(0, record(9, 0, doubleBytes(1)), 0)) << QStringList{};
        QTest::newRow("a message shorter than its base time")
            << scalar << one(hex("0100 0800 01020304")) << QStringList{};

        const QByteArray message = samples(20, record(9, 0, doubleBytes(1)) + record(9, 5, doubleBytes(2)));
        QTest::newRow("a message in two packets") << scalar << QList<QByteArray>{message.first(16), message.sliced(16)}
                                                  << QStringList{"a 0 000000000000f03f 20", "a 0 0000000000000040 25"};
        QTest::newRow("30 of 40 bytes wait for the rest")
            << scalar << QList<QByteArray>{message.first(30), message.sliced(30)}
            << QStringList{"a 0 000000000000f03f 20", "a 0 0000000000000040 25"};
        QTest::newRow("bytes after a message are dropped")
            << scalar
            << QList<QByteArray>{message + record(9, 0, doubleBytes(3)), samples(1, record(9, 0, doubleBytes(4)))}
            << QStringList{"a 0 000000000000f03f 20", "a 0 0000000000000040 25", "a 0 0000000000001040 1"};
        QTest::newRow("command 2 is dropped")
            << scalar << QList<QByteArray>{samples(0, record(9, 0, doubleBytes(1)), 2), message}
            << QStringList{"a 0 000000000000f03f 20", "a 0 0000000000000040 25"};
        QTest::newRow("length 4 is dropped") << scalar << QList<QByteArray>{hex("0100 0400 0000"), message}
                                             << QStringList{"a 0 000000000000f03f 20", "a 0 0000000000000040 25"};
        QTest::newRow("3 bytes are dropped") << scalar << QList<QByteArray>{hex("0100 28"), message}
                                             << QStringList{"a 0 000000000000f03f 20", "a 0 0000000000000040 25"};
    }

    void messagesAreDecoded()
    {
        QFETCH(QList<Registration>, registrations);
        QFETCH(QList<QByteArray>, packets);
        QFETCH(QStringList, expected);

        Rig rig;
        rig.registerAll(registrations);
        for (const QByteArray &packet : packets)
            rig.receive(packet);
        QCOMPARE(rig.lines, expected);
    }

    // The samples of a stream lie on its time grid: a gap in its time stamps is a loss,
    // counted, logged and announced once the stream has run on past the late window.
    void lostSamplesAreCounted_data()
    {
        QTest::addColumn<QList<TimedRecord>>("records");
        QTest::addColumn<qint64>("lost");
        QTest::addColumn<int>("reports"); // the first at once, the others a report interval later
        QTest::newRow("an unbroken grid") << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 3}, {1, 4}} << qint64(0) << 0;
        QTest::newRow("two missing in the middle")
            << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 3}, {1, 6}, {1, 7}} << qint64(2) << 1;
        QTest::newRow("losses add up") << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 4}, {1, 5}, {1, 105}} << qint64(1 + 99)
                                       << 2;
        QTest::newRow("a repeated sample is no gap")
            << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 2}, {1, 3}} << qint64(0) << 0;
        QTest::newRow("a clock that goes back starts the grid from there")
            << QList<TimedRecord>{{1, 20000}, {1, 20001}, {1, 20002}, {1, 1}, {1, 2}, {1, 3}} << qint64(0) << 0;
        QTest::newRow("each stream has its own grid")
            << QList<TimedRecord>{{1, 1}, {2, 10}, {1, 2}, {1, 3}, {2, 20}, {1, 4}, {2, 30}, {2, 50}} << qint64(1) << 1;
        QTest::newRow("a stream asked for again, at a slower rate, starts its grid anew")
            << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 3}, {0, 0}, {1, 10}, {1, 20}, {1, 30}} << qint64(0) << 0;
    }
    void lostSamplesAreCounted()
    {
        QFETCH(QList<TimedRecord>, records);
        QFETCH(qint64, lost);
        QFETCH(int, reports);

        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}, {2, 0, 8, false, 1}});
        QSignalSpy announced(&rig.channel, &DataChannel::lostSamplesChanged);
        for (int i = 0; i < reports; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Samples lost: \\d+, \\d+ in all$"));
        for (const TimedRecord &r : records) {
            if (r.referenceId == 0) {
                rig.channel.registerStream(1, 0, 8, false, &rig.a);
                continue;
            }
            rig.receive(samples(r.step * 100'000, record(r.referenceId, 0, doubleBytes(1))));
        }
        // Every sample reaches its sink.
        const auto sent = std::count_if(records.cbegin(), records.cend(),
                                        [](const TimedRecord &r) { return r.referenceId != 0; });
        QCOMPARE(rig.a.samples.size() + rig.b.samples.size(), sent);
        // All within the late window: nothing counts before the streams run on past it.
        QCOMPARE(rig.channel.lostSamples(), 0);
        rig.runPastTheLateWindow(1, newestOf(records, 1));
        rig.runPastTheLateWindow(2, newestOf(records, 2));
        QCOMPARE(rig.channel.lostSamples(), lost);
        // The first loss is announced at once, later ones within the report interval.
        QCOMPARE(announced.isEmpty(), lost == 0);
        if (lost > 0)
            QTRY_COMPARE(announced.last().at(0).toLongLong(), lost);
        QCOMPARE(announced.size(), reports);
    }

    // Datagrams that come late or twice were not lost: the count equals what the peer
    // skipped, however its link reordered and repeated the rest.
    void lateAndRepeatedSamplesAreNotLost_data()
    {
        QTest::addColumn<Peer>("peer");
        QTest::newRow("skips") << Peer{2000, 7};
        QTest::newRow("one in 50 after the next") << Peer{2000, 0, 50};
        QTest::newRow("every other after the next") << Peer{2000, 0, 2};
        QTest::newRow("swaps and skips") << Peer{2000, 13, 5};
        QTest::newRow("repeats and skips") << Peer{2000, 13, 0, 3};
        QTest::newRow("0.3 s again now and then") << Peer{2000, 0, 0, 0, 97};
        QTest::newRow("all at once") << Peer{2000, 11, 7, 5, 97};
    }
    void lateAndRepeatedSamplesAreNotLost()
    {
        QFETCH(Peer, peer);
        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}});
        qint64 skipped = 0;
        const QList<QByteArray> messages = peer.sent(&skipped);
        // Reports wait for the event loop: the first gap's is the only one. What comes
        // late or twice is never said to be lost, not even for a moment.
        if (peer.skipEvery > 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Samples lost: \\d+, \\d+ in all$"));
        QSignalSpy announced(&rig.channel, &DataChannel::lostSamplesChanged);
        for (const QByteArray &message : messages)
            rig.receive(message);
        // The gaps of the last second may still be filled until the stream runs on.
        rig.runPastTheLateWindow(1, peer.newest());
        QCOMPARE(rig.channel.lostSamples(), skipped);
        QCOMPARE(announced.isEmpty(), skipped == 0);
    }

    // Over every link, the count never exceeds the samples the board sent that never
    // arrived, and a datagram that comes later than the late window costs at most its
    // own samples, however late: a board's clock that moves ahead with the link kept is
    // no loss. Over one run of the board's clock, every sample the link dropped counts
    // too, and after a clock that moved ahead, every one dropped once a datagram of the
    // new clock has arrived undelayed. However late the program reads what arrived, it
    // counts the same. No sample is both drawn and counted lost; over one run of the
    // board's clock, every sample is one or the other.
    void theCountHoldsOverGeneratedLinks()
    {
        const LogCapture quiet(isWhatGeneratedLinksLog);
        HALVORA_CHECK_RULE("samples that arrive are never counted lost", [](const GeneratedLink &link) {
            const auto window = DataChannel::LateWindow / std::chrono::milliseconds(1);
            const LinkOutcome outcome = playLink(link, window);
            const LateReading reading = *lateReadingOver(outcome.lastArrivalMicroseconds);
            const auto longestStall = std::chrono::microseconds(reading.longestStallMicroseconds());
            RC_CLASSIFY(!reading.stalls.empty(), "the program read late");
            RC_TAG(longestStall > std::chrono::microseconds(DataChannel::ClockRestartWait)
                       ? "the reading stopped longer than the restart wait"
                   : longestStall > DataChannel::LateWindow      ? "the reading stopped longer than the late window"
                   : longestStall > std::chrono::microseconds(0) ? "the reading stopped within the late window"
                                                                 : "the reading never stopped");
            const size_t gaps = mostGapsOpen(link, outcome, DataChannel::LateWindow.count());
            RC_CLASSIFY(gaps > 4096, "more than 4,096 gaps open at once");
            RC_CLASSIFY(gaps > DataChannel::MaxOpenGaps, "more than 32,768 gaps open at once");
            RC_CLASSIFY(link.stepNanoseconds < 76'000, "above 13.1 kHz");
            RC_CLASSIFY(std::any_of(link.runs.cbegin() + 1, link.runs.cend(),
                                    [](const GeneratedLink::Run &run) {
                                        return run.jumpNanoseconds == 0 && run.downtimeMilliseconds == 0;
                                    }),
                        "the clock restarted with the link kept");
            RC_CLASSIFY(link.restarts(), "the clock restarted");
            for (size_t r = 1; r < link.runs.size(); ++r) {
                const GeneratedLink::Run &run = link.runs[r];
                if (run.jumpNanoseconds == 0 && run.downtimeMilliseconds == 0)
                    RC_TAG(run.pattern.count > 0 ? "a long run after a restart with the link kept"
                                                 : "a short run after a restart with the link kept");
                // The new clock's passages alone bound how far it can have run.
                if (const GeneratedLink::Run &before = link.runs[r - 1];
                    run.jumpNanoseconds > 0 && r > 1 && before.jumpNanoseconds == 0)
                    RC_TAG(before.downtimeMilliseconds == 0 ? "a move ahead right after a restart with the link kept"
                                                            : "a move ahead right after a restart without the link");
            }
            RC_CLASSIFY(outcome.tooLate > 0, "datagrams later than the late window after newer ones");
            // A run of the board's clock below the newest may come this much later than its pace.
            const int jitter = int(RunBelowTheNewest::Jitter / std::chrono::milliseconds(1));
            const auto heldBack = [&](int from, int to) {
                return std::any_of(link.runs.cbegin(), link.runs.cend(), [&](const GeneratedLink::Run &run) {
                    return std::any_of(run.datagrams.cbegin(), run.datagrams.cend(), [&](const auto &datagram) {
                        const int delay = *std::min_element(datagram.delaysMilliseconds.cbegin(),
                                                            datagram.delaysMilliseconds.cend());
                        return !datagram.dropped && from <= delay && delay <= to;
                    });
                });
            };
            RC_CLASSIFY(heldBack(1, jitter), "datagrams held back within the jitter a run allows");
            RC_CLASSIFY(heldBack(jitter + 1, 2 * jitter), "datagrams held back past the jitter a run allows");
            // A board's clock may run a thousandth fast: a jump no more than that over the
            // link's time, and a millisecond besides, is not told from samples lost; nor
            // is one that the first datagram after it, delayed, hid: of its run, or of a
            // later one where the link dropped all of its, or the board's going on after the
            // link's datagrams. (A thousandth of the link's time in µs is as many ns.)
            int64_t withinSlack = 0;
            for (size_t r = 1; r < link.runs.size(); ++r) {
                const int64_t jump = link.runs[r].jumpNanoseconds;
                if (jump == 0)
                    continue;
                int64_t hidden = (outcome.lastArrivalMicroseconds - outcome.lastSentMicroseconds) * 1000;
                for (size_t after = r; after < link.runs.size(); ++after) {
                    const auto first = std::find_if(outcome.arrivals.cbegin(), outcome.arrivals.cend(),
                                                    [after](const Arrival &a) { return a.run == int(after); });
                    if (first != outcome.arrivals.cend()) {
                        hidden = first->delayMicroseconds * 1000;
                        break;
                    }
                }
                const auto slack = DataChannel::ArrivalSlack.count() + outcome.lastArrivalMicroseconds + hidden;
                RC_TAG(jump <= DataChannel::ArrivalSlack.count() ? "a jump within 1 ms"
                       : jump <= DataChannel::LateWindow.count() ? "a jump within the late window"
                       : jump <= std::chrono::nanoseconds(DataChannel::ClockRestartWait).count()
                           ? "a jump within the restart wait"
                       : jump <= DataChannel::LongestGap.count() ? "a jump within a day"
                                                                 : "a jump past a day");
                if (jump <= slack)
                    withinSlack += jump / link.stepNanoseconds;
            }
            const ChannelOutcome channel = channelOver(link, outcome, reading);
            const qint64 lost = channel.lost;
            RC_ASSERT(lost <= outcome.dropped + outcome.late + withinSlack);
            // The samples the board sent; over a clock that started again, two runs can
            // hold the same time stamps.
            int64_t sent = 0;
            for (const GeneratedLink::Run &run : link.runs)
                sent += int64_t(run.datagrams.size()) * link.samplesPerDatagram;
            if (!link.restarts())
                RC_ASSERT(int64_t(channel.drawn.size()) + lost <= sent + withinSlack);
            const bool repeats = std::any_of(link.runs.cbegin(), link.runs.cend(), [](const GeneratedLink::Run &run) {
                return std::any_of(run.datagrams.cbegin(), run.datagrams.cend(),
                                   [](const GeneratedLink::Datagram &d) { return d.delaysMilliseconds.size() > 1; });
            });
            // Past the gaps kept apart, a repeat of a sample received passes for one missing.
            if (repeats && gaps > DataChannel::MaxOpenGaps)
                return;
            if (link.runs.size() == 1) {
                // Each sample the board sent is drawn, or counted lost: dropped, or too
                // late for its place.
                RC_ASSERT(lost == outcome.dropped + outcome.tooLate);
                RC_ASSERT(int64_t(channel.drawn.size()) == sent - outcome.dropped - outcome.tooLate);
            } else if (!link.restarts())
                RC_ASSERT(lost >= outcome.droppedAfterFirstOnTime(int(link.runs.size()) - 1, link.samplesPerDatagram));
        });
    }

    // The board's clock starts again with the link kept, and datagrams of one clock or
    // the other come a second time, 0 to 8 s later: before the restart is told (its
    // samples kept coming for 10 s while the clock before stood still) and after, within
    // the late window of the newest and beyond it. The link dropped nothing and delayed
    // no first copy, so nothing is lost: not the new clock's samples that the grid of
    // the clock before still reached when they came, nor their repeats once the new
    // clock was told, nor the clock before's repeats among the new clock's samples.
    // Two samples a datagram, 10 ms apart, the clock first from 1 s; then the new clock
    // goes on over a sound link, all of which the chart shows once.
    void lateRepeatsAroundAClockStartedAgainAreNoLoss_data()
    {
        QTest::addColumn<GeneratedLink>("link");
        // A run from firstStep of count datagrams, every repeatEvery-th sent again (0: none).
        const auto run = [](int64_t firstStep, int count, int repeatEvery, int64_t jumpNanoseconds = 0) {
            GeneratedLink::Run made;
            made.firstStep = firstStep;
            made.jumpNanoseconds = jumpNanoseconds;
            made.pattern = {.count = count, .repeatEvery = repeatEvery};
            made.datagrams = datagramsOf(made.pattern);
            return made;
        };
        const auto link = [](std::vector<GeneratedLink::Run> runs) {
            GeneratedLink made;
            made.runs = std::move(runs);
            return made;
        };
        // The smallest case the generated links found: the clock before runs to 10.67 s,
        // the new one to 6 s, within the late window of it from 5.67 s on.
        QTest::newRow("the new clock's repeats, the clock before nearly 10 s long")
            << link({run(100, 484, 0), run(1, 300, 2)});
        // The new clock runs on within the clock before's late window (to 10 s) when its
        // repeats tell the restart: its samples from there on come to the new grid.
        QTest::newRow("told while the new clock runs within the window before")
            << link({run(100, 484, 0), run(1, 500, 2)});
        // The new clock stays behind the clock before's window for longer than the wait:
        // the restart is told by its own samples, and both clocks' repeats come after.
        QTest::newRow("the repeats of both clocks, told by the new clock's samples")
            << link({run(100, 1000, 2), run(1, 600, 2)});
        QTest::newRow("the clock before's repeats among the new clock's samples")
            << link({run(100, 1000, 3), run(1, 600, 0)});
        // Two copies of the clock before come 20 s and 21.5 s after it sent them, when the
        // new clock was told and has come near their time stamps (12 s and 11 s).
        GeneratedLink::Run straggling = run(100, 1000, 0);
        straggling.datagrams[550].delaysMilliseconds.push_back(20'000);
        straggling.datagrams[500].delaysMilliseconds.push_back(21'500);
        QTest::newRow("the clock before's repeats within the told clock's window")
            << link({straggling, run(1, 1000, 0)});
        // An hour ahead first: the new clock lies far behind the clock before.
        QTest::newRow("the clock moved ahead, then started again")
            << link({run(100, 484, 0), run(1068 + 360'000, 200, 2, 3'600'000'000'000), run(1, 300, 2)});
        // The new clock comes within the clock before's late window at once and runs on
        // past it: it goes on with the grid before.
        QTest::newRow("the new clock within the late window of the one before")
            << link({run(100, 484, 2), run(800, 600, 2)});
    }
    void lateRepeatsAroundAClockStartedAgainAreNoLoss()
    {
        QFETCH(GeneratedLink, link);
        const LogCapture quiet(isWhatGeneratedLinksLog);
        const LinkOutcome outcome = playLink(link, DataChannel::LateWindow / std::chrono::milliseconds(1));
        QCOMPARE(outcome.dropped, 0);
        QCOMPARE(outcome.late, 0);

        const ChannelOutcome channel = channelOver(link, outcome);
        QCOMPARE(channel.lost, outcome.dropped + outcome.late);
        QVERIFY(channel.restarts <= 1u);
        // The chart goes on with the new clock: each of its samples that the board sent
        // after the link's datagrams is there, once.
        const GeneratedLink::Run &last = link.runs.back();
        const auto next = uint64_t((last.firstStep + int64_t(last.datagrams.size()) * link.samplesPerDatagram)
                                   * link.stepNanoseconds);
        const auto tail = std::find(channel.sinceRestart.cbegin(), channel.sinceRestart.cend(), next);
        QVERIFY(tail != channel.sinceRestart.cend());
        for (auto it = tail; it != channel.sinceRestart.cend(); ++it)
            QCOMPARE(*it, next + uint64_t(it - tail) * uint64_t(link.stepNanoseconds));
    }

    // The board's clock starts again, with the link kept or after a while without it,
    // and may move ahead right after, around runs that the link drops datagrams of: the
    // count holds no sample that arrived, nor any between two runs of the clock, and every
    // sample dropped that its run's clock had left a late window behind counts. (Those
    // dropped in a run's last seconds before the clock started again or moved ahead may go
    // uncounted: their gaps were still open.)
    void aClockStartedAgainCountsOnlyWhatTheLinkDropped_data()
    {
        QTest::addColumn<GeneratedLink>("link");
        const auto run = [](int64_t firstStep, GeneratedLink::Pattern pattern, int64_t jumpNanoseconds = 0) {
            GeneratedLink::Run made;
            made.firstStep = firstStep;
            made.jumpNanoseconds = jumpNanoseconds;
            made.pattern = pattern;
            made.datagrams = datagramsOf(pattern);
            return made;
        };
        const auto link = [](int samplesPerDatagram, std::vector<GeneratedLink::Run> runs) {
            GeneratedLink made;
            made.samplesPerDatagram = samplesPerDatagram;
            made.runs = std::move(runs);
            return made;
        };
        // A run of datagrams as a shrunk case spells them.
        const auto spelled = [](int64_t firstStep, std::string_view datagrams, int downtimeMilliseconds = 0) {
            GeneratedLink::Run made;
            made.firstStep = firstStep;
            made.downtimeMilliseconds = downtimeMilliseconds;
            made.datagrams = datagramsSpelled(datagrams);
            return made;
        };
        // A run after the board was away from the link for downtime ms.
        const auto restarted = [](GeneratedLink::Run made, int downtimeMilliseconds) {
            made.downtimeMilliseconds = downtimeMilliseconds;
            return made;
        };
        // The first run's last datagram comes 41 ms late, after the clock moved 7.94 s
        // ahead: it is older than the late window of the clock's newest, and is followed
        // apart until the clock starts again 32 s later.
        GeneratedLink::Run straggler = run(100, {.count = 20});
        straggler.datagrams.back().delaysMilliseconds = {41};
        QTest::newRow("a datagram of the clock before a move ahead, followed until a restart")
            << link(4, {straggler, run(974, {.count = 805, .dropEvery = 4}, 7'940'000'000), run(329, {.count = 1})});
        // The clock before's every 2nd datagram comes up to 5.1 s late; the new clock's
        // every 2nd 2.1 s late, every 18th dropped and every 10th sent again seconds later.
        QTest::newRow("a new clock that drops and repeats, both clocks' datagrams seconds late")
            << link(3, {run(100, {.count = 877, .lateFromMilliseconds = 18, .lateSpreadMilliseconds = 5082}),
                        run(1, {.count = 300, .lateFromMilliseconds = 2106, .dropEvery = 18, .repeatEvery = 10})});
        // The same, the new clock going on for 36 s: what it drops once it is told counts.
        QTest::newRow("the new clock goes on long after it is told")
            << link(3, {run(100, {.count = 877, .lateFromMilliseconds = 18, .lateSpreadMilliseconds = 5082}),
                        run(1, {.count = 1200, .lateFromMilliseconds = 2106, .dropEvery = 18, .repeatEvery = 10})});
        // No restart: every 2nd datagram comes 5.1 s late, all in order below the late
        // window as a clock that started again would, but never two in a row; every 3rd
        // is dropped, and each counts.
        QTest::newRow("one clock, its late datagrams in order 5.1 s late")
            << link(2, {run(100, {.count = 1500, .lateFromMilliseconds = 5100, .dropEvery = 3})});
        // No restart either, at 10 kHz, a sample a datagram: every 2nd datagram comes about
        // 1.6 s late, after the last on time, every 10th is dropped, and every 5th is sent
        // again 0 to 8 s later. One repeat comes as late as the late ones around it, and
        // the three run in order at the link's pace below the newest, as a clock that
        // started again would; the clock that goes on is the one before, and each drop counts.
        GeneratedLink repeatAmongLateOnes = link(1, {run(10'000, {.count = 8000,
                                                                  .lateFromMilliseconds = 1594,
                                                                  .lateSpreadMilliseconds = 2,
                                                                  .dropEvery = 10,
                                                                  .repeatEvery = 5})});
        repeatAmongLateOnes.stepNanoseconds = 100'000;
        QTest::newRow("one clock, a repeat in order among its late datagrams") << repeatAmongLateOnes;
        // The clock before runs from 1 s to 1.29 s; the new one starts at 0.01 s with the
        // link kept, within the late window of it, runs past it to 6 s (every 2nd datagram
        // sent again up to 8 s later) and then moves 50 ms ahead: less than the 1.3 s by
        // which the clock before's time stamps stood further ahead of their arrival.
        QTest::newRow("a new clock within the late window before, then 50 ms ahead") << link(
            2, {run(100, {.count = 15}), run(1, {.count = 300, .repeatEvery = 2}), run(606, {.count = 1}, 50'000'000)});
        // The same over longer runs (the clock before to 2.99 s, the new one to 18 s), and
        // the link drops every 5th datagram of each clock: of the clock before, of the new
        // clock, and after the move ahead.
        QTest::newRow("a new clock within the late window before, then ahead, each dropping")
            << link(2, {run(100, {.count = 100, .dropEvery = 5}), run(1, {.count = 900, .dropEvery = 5}),
                        run(1806, {.count = 600, .dropEvery = 5}, 50'000'000)});
        // The clock before runs from 1 s to 3.87 s; the new one starts at 0.01 s after 1.14 s
        // without the link, within the late window of it, a few of its datagrams 2 ms late
        // as a busy link's are, and moves 5.01 s ahead after 0.92 s, to 5.94 s: within 3 ms
        // of where the clock before would be by then. Every 3rd datagram after is dropped.
        // (The smallest case the generated links found; some datagrams of the clock before
        // come twice.)
        QTest::newRow("a new clock with its datagrams a little late, then ahead") << link(
            4,
            {spelled(100, "0+0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0+0 0 0+0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
                          "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0+0 0+0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"),
             spelled(1, "0 0 2 0 0 2 0 0 2 0 2 2 0+0 0 2 0 2 0 2 0 0 2 0", 1137),
             run(594, {.count = 300, .dropEvery = 3, .repeatEvery = 2}, 5'010'000'000)});
        // The clock before runs to 8.35 s; the new one starts at 0.01 s after 1 ms without
        // the link, further back than the late window, and is followed apart to 0.66 s; then
        // it moves 7.94 s ahead, to 8.61 s, within the late window above the clock before.
        QTest::newRow("a new clock followed apart, then ahead past the clock before") << link(
            2, {run(100, {.count = 368}), restarted(run(1, {.count = 33}), 1), run(861, {.count = 1}, 7'940'000'000)});
        // The smallest case the generated links found: the clock before's every 3rd datagram
        // comes up to 55 ms late, among the new clock's first ones (the link kept); after the
        // move ahead, every 3rd datagram is dropped and every 2nd sent twice.
        QTest::newRow("a new clock followed apart among late ones before, then ahead past it")
            << link(2, {run(100, {.count = 368, .lateEvery = 3, .lateSpreadMilliseconds = 55}), run(1, {.count = 33}),
                        run(861, {.count = 300, .dropEvery = 3, .repeatEvery = 2}, 7'940'000'000)});
        // The clock before's every 4th datagram comes 1.1 to 5.5 s late, one of them 5.5 s
        // late after its last: too old for it, the first sample that the grid followed
        // apart takes. The new clock starts at 0.01 s with the link kept and comes in order
        // below that sample, every 4th datagram up to 2 s late; told as a restart, it moves
        // 150 ms ahead, and every 3rd datagram is dropped and every 2nd sent twice. The move
        // ahead is no loss: the late datagram of the clock before says nothing of how fast
        // the new clock's come. (The smallest case the generated links found.)
        QTest::newRow("a new clock in order below a late datagram before, then ahead") << link(
            4, {run(100, {.count = 303, .lateEvery = 4, .lateFromMilliseconds = 1105, .lateSpreadMilliseconds = 4437}),
                run(1, {.count = 336, .lateEvery = 4, .lateSpreadMilliseconds = 2043}),
                run(1360, {.count = 300, .dropEvery = 3, .repeatEvery = 2}, 150'000'000)});
        // The clock runs from 1 s to 7 s, moves 3 s ahead and runs on for a second; then it
        // starts again at 8.5 s with the link kept, among the places the move skipped, which
        // the grid has no samples of: in order, it is a clock of its own. It passes the clock
        // before's newest, and moves 150 ms ahead: no loss. Every 3rd datagram after is dropped.
        QTest::newRow("a new clock among the places a move ahead skipped, then ahead")
            << link(2, {run(100, {.count = 300}), run(1000, {.count = 50}, 3'000'000'000), run(850, {.count = 400}),
                        run(1665, {.count = 300, .dropEvery = 3}, 150'000'000)});
        // At 20 kHz, a sample a datagram, every 2nd datagram of each clock 1.5 s late: the
        // new clock's first datagrams come in order within the late window of the clock
        // before, and it moves 6.3 s ahead before the clock before's late datagrams come.
        GeneratedLink fast =
            link(1, {run(20'000, {.count = 8000, .lateFromMilliseconds = 1500, .dropEvery = 3, .repeatEvery = 2}),
                     restarted(run(1, {.count = 8000, .lateFromMilliseconds = 1500}), 1),
                     run(134'192, {.count = 8000, .lateFromMilliseconds = 1500, .dropEvery = 3, .repeatEvery = 2},
                         6'309'550'000)});
        fast.stepNanoseconds = 50'000;
        QTest::newRow("at 20 kHz, the clock before's datagrams late after a new clock moved ahead") << fast;
        // The same, and the link drops every 5th datagram of each clock.
        QTest::newRow("a new clock followed apart, then ahead past the clock before, each dropping")
            << link(2, {run(100, {.count = 368, .dropEvery = 5}), restarted(run(1, {.count = 33, .dropEvery = 5}), 1),
                        run(861, {.count = 900, .dropEvery = 5}, 7'940'000'000)});
    }
    void aClockStartedAgainCountsOnlyWhatTheLinkDropped()
    {
        QFETCH(GeneratedLink, link);
        const LogCapture quiet(isWhatGeneratedLinksLog);
        const LinkOutcome outcome = playLink(link, DataChannel::LateWindow / std::chrono::milliseconds(1));
        const ChannelOutcome channel = channelOver(link, outcome);
        QCOMPARE_LE(channel.lost, outcome.dropped + outcome.late);
        QCOMPARE_GE(channel.lost,
                    droppedPastTheWindow(link, outcome, DataChannel::LateWindow.count(),
                                         std::chrono::microseconds(DataChannel::ClockRestartWait).count()));
    }

    // A grid that keeps fewer gaps apart than stand open joins the newest: what it
    // counts stays between what the link dropped and what it dropped or held too long.
    void aGridPastItsBoundCountsOnlyWhatLeavesTheWindow()
    {
        HALVORA_CHECK_RULE("a grid counts no sample that arrived", [](const GeneratedLink &link) {
            RC_PRE(link.runs.size() == 1u);
            const size_t keptApart = *rc::gen::inRange<size_t>(1, 9);
            const LinkOutcome outcome = playLink(link, StreamTimeGrid::LateWindow / std::chrono::milliseconds(1));
            RC_CLASSIFY(mostGapsOpen(link, outcome, StreamTimeGrid::LateWindow.count()) > keptApart,
                        "more gaps open than kept apart");
            const Arrival &first = outcome.arrivals.front();
            StreamTimeGrid grid(first.firstNanoseconds, std::chrono::microseconds(first.atMicroseconds), keptApart);
            qint64 lost = 0;
            const auto take = [&](uint64_t time, std::chrono::nanoseconds at) {
                bool jumped = false;
                if (time > grid.newest())
                    lost += grid.advance(time, at, &jumped);
                else if (time < grid.newest() && grid.reaches(time))
                    grid.fill(time);
            };
            for (const Arrival &arrival : outcome.arrivals) {
                for (int i = 0; i < arrival.samples; ++i)
                    take(uint64_t(arrival.firstNanoseconds + i * link.stepNanoseconds),
                         std::chrono::microseconds(arrival.atMicroseconds));
            }
            const auto last = uint64_t(link.runs.back().firstStep
                                       + int64_t(link.runs.back().datagrams.size()) * link.samplesPerDatagram)
                              * uint64_t(link.stepNanoseconds);
            // The board goes on over a sound link, as fast as its clock runs.
            auto at = std::chrono::nanoseconds(std::chrono::microseconds(outcome.lastArrivalMicroseconds));
            for (uint64_t time = last;
                 time <= last + uint64_t(StreamTimeGrid::LateWindow.count()) + 2 * uint64_t(link.stepNanoseconds);
                 time += uint64_t(link.stepNanoseconds))
                take(time, at += std::chrono::nanoseconds(link.stepNanoseconds));
            RC_ASSERT(lost <= outcome.dropped + outcome.late);
            const bool repeats = std::any_of(link.runs[0].datagrams.cbegin(), link.runs[0].datagrams.cend(),
                                             [](const GeneratedLink::Datagram &d) {
                                                 return d.delaysMilliseconds.size() > 1;
                                             });
            // A repeat of a sample received within joined gaps passes for one missing.
            if (!repeats)
                RC_ASSERT(lost >= outcome.dropped);
        });
    }

    // The board simulator over a link that loses, reorders and repeats its data
    // messages: four streams at 1 kHz and 100 Hz, ten seconds of its clock.
    void simulatedBoardOverAnUnreliableLink_data()
    {
        QTest::addColumn<int>("loseEvery");
        QTest::addColumn<int>("swapEvery");
        QTest::addColumn<int>("repeatEvery");
        QTest::newRow("one in 50 after the next") << 0 << 50 << 0;
        QTest::newRow("swaps and repeats") << 0 << 3 << 2;
        QTest::newRow("losses, swaps and repeats") << 7 << 5 << 4;
    }
    void simulatedBoardOverAnUnreliableLink()
    {
        QFETCH(int, loseEvery);
        QFETCH(int, swapEvery);
        QFETCH(int, repeatEvery);
        QString error;
        const std::optional<MonitoringModel> model = MonitoringModelFile::parse(
            R"({"types": [{"name": "double", "id": 0}], "stepNanoseconds": 1000000, "signals": [
                {"ref": 1, "type": "double", "rate": 1000, "wave": {"kind": "sine", "amplitude": 1, "period": 100}},
                {"ref": 2, "type": "double", "rate": 1000, "wave": {"kind": "ramp", "slope": 1, "period": 100}},
                {"ref": 3, "type": "double", "rate": 100, "wave": {"kind": "sine", "amplitude": 1, "period": 300}},
                {"ref": 4, "type": "double", "rate": 100, "wave": {"kind": "constant", "value": 2}}]})",
            &error);
        QVERIFY2(model, qPrintable(error));
        BoardSimulator board;
        auto &state = qobject_cast<BoardControlChannel *>(board.channel(1))->state();
        state.openServices[10] = true;
        state.appStatus = 3;
        qobject_cast<BoardMonitoringControl *>(board.channel(2))->setModel(*model);
        auto *data = qobject_cast<BoardMonitoringData *>(board.channel(3));
        data->setTicking(false);
        data->setLossEvery(loseEvery);
        data->setSwapEvery(swapEvery);
        data->setRepeatEvery(repeatEvery);
        Rig rig;
        connect(&board, &BoardSimulator::frameSent, this,
                [&rig](BoardLinkType, uint16_t channel, const QByteArray &frame, bool) {
                    if (channel == 3)
                        rig.receive(frame.mid(6));
                });
        BoardLink *link = board.attachLink(BoardLinkType::USB);
        for (uint16_t ref = 1; ref <= 4; ++ref) {
            const int32_t rate = ref <= 2 ? 1000 : 100;
            QByteArray request(5 + 16, '\0');
            qToLittleEndian<int16_t>(15, request.data());
            qToLittleEndian<uint16_t>(uint16_t(request.size()), request.data() + 2);
            qToLittleEndian<uint16_t>(ref, request.data() + 5);
            qToLittleEndian<int32_t>(rate, request.data() + 9);
            qToLittleEndian<uint16_t>(8, request.data() + 13);
            request[17] = 1;
            link->receiveStream(BoardFrameCodec::encode(2, request));
            rig.channel.registerStream(ref, 0, 8, false, ref % 2 ? &rig.a : &rig.b);
        }
        // Only what the link lost is ever said to be lost.
        if (loseEvery > 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Samples lost: \\d+, \\d+ in all$"));
        // A second at a time, as the board's ticks go; then over a sound link until the
        // late window has passed every gap.
        for (int64_t second = 1; second <= 10; ++second)
            data->produce(second * 1'000'000'000);
        data->setLossEvery(0);
        data->setSwapEvery(0);
        data->setRepeatEvery(0);
        for (int64_t second = 11; second <= 12 + DataChannel::LateWindow / std::chrono::seconds(1); ++second)
            data->produce(second * 1'000'000'000);
        QVERIFY(!rig.a.samples.isEmpty() && !rig.b.samples.isEmpty());
        QCOMPARE(rig.channel.lostSamples(), data->samplesNotSent());
    }

    // A sample fills one missing place once: again, or off the grid next to a sample
    // received, it takes nothing back.
    void lateSamplesTakeBackTheirOwnPlace_data()
    {
        QTest::addColumn<QList<TimedRecord>>("records");
        QTest::addColumn<qint64>("lost");
        QTest::newRow("one late") << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 4}, {1, 3}, {1, 5}} << qint64(0);
        QTest::newRow("one late twice") << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 5}, {1, 3}, {1, 3}, {1, 6}}
                                        << qint64(1);
        QTest::newRow("a sample received, again late")
            << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 3}, {1, 6}, {1, 3}, {1, 2}} << qint64(2);
        // The step learnt from the samples in order is twice the board's: the first late
        // one shows the finer grid, and the gap open counts on it.
        QTest::newRow("every other sample late from the first on")
            << QList<TimedRecord>{{1, 1}, {1, 3}, {1, 5}, {1, 9}, {1, 11}, {1, 2}, {1, 4}, {1, 8}, {1, 10}}
            << qint64(2);
        QTest::newRow("late into two gaps")
            << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 5}, {1, 9}, {1, 3}, {1, 7}, {1, 7}, {1, 10}} << qint64(3);
        // Asked for again (a second subscriber), the stream keeps its gaps: a sample on
        // its way still fills its place.
        QTest::newRow("asked for again while a sample is late")
            << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 4}, {0, 0}, {1, 3}, {1, 5}, {1, 6}} << qint64(0);
        QTest::newRow("asked for again between two losses")
            << QList<TimedRecord>{{1, 1}, {1, 2}, {1, 4}, {0, 0}, {1, 5}, {1, 6}, {1, 8}, {1, 9}} << qint64(2);
    }
    void lateSamplesTakeBackTheirOwnPlace()
    {
        QFETCH(QList<TimedRecord>, records);
        QFETCH(qint64, lost);
        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}});
        if (lost > 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Samples lost: \\d+, \\d+ in all$"));
        qsizetype sent = 0;
        for (const TimedRecord &r : records) {
            if (r.referenceId == 0) {
                rig.channel.registerStream(1, 0, 8, false, &rig.a);
                continue;
            }
            rig.receive(samples(r.step * 100'000, record(r.referenceId, 0, doubleBytes(1))));
            ++sent;
        }
        QCOMPARE(rig.a.samples.size(), sent);
        rig.runPastTheLateWindow(1, newestOf(records, 1));
        QCOMPARE(rig.channel.lostSamples(), lost);
    }

    // A board's clock that started again is told by what follows it: samples of the new
    // clock keep coming for ClockRestartWait on the host's clock while nothing newer of
    // the clock before arrives. The gaps still open on the clock before go uncounted,
    // those of the new clock count from its start. Samples every 100 ms, as the host
    // receives them; the clock before runs from 100 s to 110 s.
    void aClockThatStartsAgainIsToldByWhatFollows_data()
    {
        QTest::addColumn<QList<int64_t>>("missingBefore"); // steps of the clock before never sent
        QTest::addColumn<QList<int64_t>>("missingAfter");  // steps of the new clock never sent
        QTest::addColumn<int>("stragglers"); // the last samples of the clock before, arriving after the start
        QTest::addColumn<qint64>("lost");
        // A sample of the clock before that arrives once the start was told: not handed on.
        QTest::addColumn<bool>("strayAfterTold");
        QTest::newRow("nothing missing") << QList<int64_t>{} << QList<int64_t>{} << 0 << qint64(0) << false;
        QTest::newRow("a gap the window passed before the start counts; an open one does not")
            << QList<int64_t>{1010, 1095} << QList<int64_t>{} << 0 << qint64(1) << false;
        QTest::newRow("gaps of the new clock count, also before it was told")
            << QList<int64_t>{} << QList<int64_t>{30, 150} << 0 << qint64(2) << false;
        QTest::newRow("the clock before, late, holds the new one back only while it comes")
            << QList<int64_t>{1010} << QList<int64_t>{150} << 5 << qint64(2) << false;
        QTest::newRow("the clock before, later than the start was told")
            << QList<int64_t>{1099} << QList<int64_t>{} << 0 << qint64(0) << true;
    }
    void aClockThatStartsAgainIsToldByWhatFollows()
    {
        QFETCH(QList<int64_t>, missingBefore);
        QFETCH(QList<int64_t>, missingAfter);
        QFETCH(int, stragglers);
        QFETCH(qint64, lost);
        QFETCH(bool, strayAfterTold);
        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}});
        const LogCapture quiet([](QtMsgType, const QMessageLogContext &, const QString &text) {
            return text.startsWith(QLatin1String("Samples lost: "));
        });
        int64_t host = 0;
        int64_t lastBefore = 0; // when the clock before was last heard of (ms)
        int64_t toldAt = -1;
        const auto sample = [&](int64_t step) {
            if (step >= 1000 && toldAt < 0)
                lastBefore = host + 100;
            rig.receiveAt(samples(step * 100'000'000, record(1, 0, doubleBytes(1))),
                          std::chrono::milliseconds(host += 100));
        };
        // A sample the link lost took its time on the board all the same.
        for (int64_t step = 1000; step <= 1100 - stragglers; ++step)
            if (!missingBefore.contains(step))
                sample(step);
            else
                host += 100;
        // The new clock, for longer than the late window and the wait to tell it.
        const auto newSteps = 10 * (DataChannel::ClockRestartWait + DataChannel::LateWindow) / std::chrono::seconds(1);
        for (int64_t step = 1; step <= newSteps + 100; ++step) {
            if (step <= stragglers)
                sample(1100 - stragglers + step);
            if (!missingAfter.contains(step))
                sample(step);
            else
                host += 100;
            if (toldAt < 0 && !rig.a.restarts.isEmpty()) {
                toldAt = host;
                // The sink hears of the new clock before the sample that told it.
                QCOMPARE(rig.a.samples.last().timestamp, uint64_t(step) * 100'000'000);
                QCOMPARE(rig.a.lines().at(rig.a.lines().size() - 2), QStringLiteral("a restart 0"));
                if (strayAfterTold)
                    sample(1099);
            }
        }
        QCOMPARE(rig.channel.lostSamples(), lost);
        // The start is told once, when the clock before has stood still for the wait.
        QCOMPARE(rig.a.restarts, QList<uint16_t>{0});
        const auto wait = DataChannel::ClockRestartWait / std::chrono::milliseconds(1);
        QVERIFY2(toldAt - lastBefore >= wait && toldAt - lastBefore <= wait + 200,
                 qPrintable(QStringLiteral("told %1 ms after the clock before").arg(toldAt - lastBefore)));
        // Only the new clock's gaps counted: nothing of the clock before was counted as
        // a gap of the new one, nor the other way round.
        QCOMPARE(rig.a.samples.size(), 101 - missingBefore.size() + newSteps + 100 - missingAfter.size());
    }

    // A gap counts as lost once its stream has run on past it by the late window: no
    // sample of it can come any more then (one that old starts the clock anew). Until
    // then nothing is said, so nothing is ever taken back. Steps of 100 ms.
    void aLossCountsOnceTheLateWindowHasPassed_data()
    {
        QTest::addColumn<QList<int64_t>>("steps");
        QTest::addColumn<QList<qint64>>("lostAfterEach");
        const auto window = int64_t(DataChannel::LateWindow / std::chrono::milliseconds(100));
        const auto run = [](int64_t from, int64_t to) {
            QList<int64_t> steps;
            for (int64_t step = from; step <= to; ++step)
                steps << step;
            return steps;
        };
        const auto counts = [](qsizetype zeros, qsizetype ones) {
            return QList<qint64>(zeros, 0) + QList<qint64>(ones, 1);
        };
        const int64_t end = 2 * window + 10;
        QTest::newRow("a late sample fills its gap")
            << QList<int64_t>{1, 2, 4, 3} + run(5, end) << counts(4 + end - 4, 0);
        QTest::newRow("filled just before the window passes")
            << QList<int64_t>{1, 2, 4} + run(5, 3 + window) + QList<int64_t>{3} + run(4 + window, end)
            << counts(end, 0);
        QTest::newRow("unfilled, it counts once the window has passed")
            << QList<int64_t>{1, 2, 4} + run(5, end) << counts(3 + window, end - 4 - window);
        QTest::newRow("repeats and a late sample beside a loss")
            << QList<int64_t>{1, 2, 5, 3, 3, 2, 5} + run(6, end) << counts(7 + window, end - 5 - window);
    }
    void aLossCountsOnceTheLateWindowHasPassed()
    {
        QFETCH(QList<int64_t>, steps);
        QFETCH(QList<qint64>, lostAfterEach);
        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}});
        if (lostAfterEach.last() > 0)
            QTest::ignoreMessage(QtWarningMsg, "Samples lost: 1, 1 in all");
        QList<qint64> lost;
        for (int64_t step : steps) {
            rig.sampleAt(step);
            lost << rig.channel.lostSamples();
        }
        QCOMPARE(lost, lostAfterEach);
    }

    // The count and the charts agree. A sample that comes when its stream has run on
    // more than the late window past it is too late: its place is counted lost (or was
    // drawn, for a repeat), so it is not handed on to be drawn as well. What is drawn and
    // what is counted lost make what the board sent, each sample once, and the log says
    // once for the stream how many came too late. One sample a datagram, 100 a second
    // for 30 s; the link's record says which it dropped and which it delayed by how much
    // (from the late window by half a second at least, either way).
    void aSampleCountedLostIsNotDrawn_data()
    {
        QTest::addColumn<DelayingLink>("link");
        QTest::newRow("some over 5 s late, some less") << DelayingLink{{{7, 0, 6000, 0}, {5, 0, 3000, 0}}};
        QTest::newRow("5.5 s to 8 s late, with drops") << DelayingLink{{{4, 0, 5500, 2500}, {3, 0, 1000, 3500}}, 11};
        QTest::newRow("a stretch of two seconds over 6 s late") << DelayingLink{{}, 0, 500, 700, 6500};
        QTest::newRow("repeats 7 s later, some late within the window")
            << DelayingLink{{{6, 0, 2000, 0}, {9, 7000, 0, 0}}};
        // Nothing too late: everything drawn, nothing counted.
        QTest::newRow("all within the window") << DelayingLink{{{3, 0, 4500, 0}, {8, 0, 2000, 2000}}};
    }
    void aSampleCountedLostIsNotDrawn()
    {
        QFETCH(DelayingLink, link);
        const LogCapture log("Monitoring.DataChannel");
        Rig rig;
        rig.hostFollowsBoard = false;
        rig.registerAll({{1, 0, 8, false, 0}});
        struct Copy
        {
            int64_t at; // ns, the board's clock and the host's alike
            int index;
        };
        std::vector<Copy> copies;
        qint64 dropped = 0;
        qint64 tooLate = 0;
        qint64 keptBack = 0; // copies later than the window: the first, or a repeat
        QList<uint64_t> drawn;
        const auto window = DataChannel::LateWindow / std::chrono::milliseconds(1);
        for (int i = 0; i < DelayingLink::Datagrams; ++i) {
            const QList<int> delays = link.delaysOf(i);
            if (delays.isEmpty())
                ++dropped;
            else if (delays.first() > window)
                ++tooLate;
            else
                drawn << DelayingLink::timeOf(i);
            for (int delay : delays) {
                copies.push_back({DelayingLink::timeOf(i) + delay * 1'000'000LL, i});
                keptBack += delay > window ? 1 : 0;
            }
        }
        std::stable_sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) { return a.at < b.at; });
        for (const Copy &copy : copies)
            rig.receiveAt(samples(DelayingLink::timeOf(copy.index), record(1, 0, doubleBytes(copy.index))),
                          std::chrono::nanoseconds(copy.at));
        const auto last = uint64_t(DelayingLink::timeOf(DelayingLink::Datagrams - 1));
        rig.runPastTheLateWindow(1, last);

        QList<uint64_t> handedOn;
        for (const RecordingSink::Sample &sample : std::as_const(rig.a.samples)) {
            if (sample.timestamp <= last)
                handedOn << sample.timestamp;
        }
        std::sort(handedOn.begin(), handedOn.end());
        QCOMPARE(rig.channel.lostSamples(), dropped + tooLate);
        QCOMPARE(handedOn.size(), drawn.size());
        QCOMPARE(handedOn, drawn);
        // Said once, on the first: the stream lasted less than the interval between two.
        const QString said = QStringLiteral("Samples of reference 1 at offset 0 came more than 5 s after newer ones");
        QCOMPARE(log.countStartingWith(said), keptBack > 0 ? 1 : 0);
        if (keptBack > 0)
            QVERIFY(log.lines().filter(said).first().endsWith(QStringLiteral("not drawn, 1 so far")));
    }

    // After the board's clock moved ahead, a sample of a place counted lost before is
    // still not drawn, while one of a gap that the move left uncounted is. Samples every
    // 100 ms from 0.1 s; the link lost those at 1 s and 9.5 s; at 10 s the board's clock
    // moves an hour ahead within 100 ms of the host's; then both lost ones come, late.
    void aSampleCountedLostStaysUndrawnAfterTheClockMoved()
    {
        const LogCapture log("Monitoring.DataChannel");
        Rig rig;
        rig.hostFollowsBoard = false;
        rig.registerAll({{1, 0, 8, false, 0}});
        constexpr int64_t step = 100'000'000;
        constexpr int64_t hour = 3'600'000'000'000;
        const auto sample = [&](int64_t board, int64_t host) {
            rig.receiveAt(samples(board, record(1, 0, doubleBytes(1))), std::chrono::nanoseconds(host));
        };
        for (int64_t i = 1; i <= 100; ++i) {
            if (i != 10 && i != 95)
                sample(i * step, i * step);
        }
        QCOMPARE(rig.channel.lostSamples(), 1); // the one at 1 s; the one at 9.5 s is within the window
        for (int64_t i = 101; i <= 110; ++i)
            sample(hour + i * step, i * step);
        QCOMPARE(log.countStartingWith("The board's clock moved ahead"), 1);
        const qsizetype before = rig.a.samples.size();
        sample(10 * step, 111 * step);
        sample(95 * step, 112 * step);
        QCOMPARE(rig.a.samples.size(), before + 1);
        QCOMPARE(rig.a.samples.last().timestamp, uint64_t(95 * step));
        QCOMPARE(rig.channel.lostSamples(), 1);
    }

    // A stream that ends, removed or cleared, leaves its open gaps uncounted: their
    // samples may still be on their way, and nothing has said them lost. The gaps of the
    // streams that go on still count once the late window has passed. Steps of 100 ms:
    // the samples at 3 are on their way.
    void aStreamThatEndsLeavesItsOpenGapsUncounted_data()
    {
        QTest::addColumn<bool>("cleared"); // otherwise stream 1 is removed
        QTest::newRow("removed") << false;
        QTest::newRow("cleared") << true;
    }
    void aStreamThatEndsLeavesItsOpenGapsUncounted()
    {
        QFETCH(bool, cleared);
        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}, {2, 0, 8, false, 1}});
        for (int64_t step : {1, 2, 4}) {
            rig.sampleAt(step, 1);
            rig.sampleAt(step, 2);
        }
        if (cleared)
            rig.channel.clearStreams();
        else
            rig.channel.unregisterStream(1, 0);
        QCOMPARE(rig.channel.lostSamples(), 0);
        if (cleared)
            return;
        QTest::ignoreMessage(QtWarningMsg, "Samples lost: 1, 1 in all");
        rig.runPastTheLateWindow(2, 400'000'000);
        QCOMPARE(rig.channel.lostSamples(), 1);
    }

    // Time stamps are a board's word: near the ends of their range, or jumping by
    // centuries, they give a sensible count and no overflow. A gap counts only as far as
    // the time between the arrivals could have carried it: the samples missing were
    // taken by the board meanwhile. The host's clock at each arrival is given.
    // Datagrams that the program itself could not read in time (its link says where in
    // the line they went) are no loss of the link: the samples of the gaps that open
    // there count apart, as the program's own, and a late sample fills them as any gap.
    // Message i holds the samples of steps 5i to 5i + 4 on a 10 ms grid.
    void theProgramsOwnLossesCountApart_data()
    {
        QTest::addColumn<QList<int>>("droppedByTheLink");
        QTest::addColumn<QList<int>>("droppedByTheProgram");
        QTest::addColumn<QList<int>>("late"); // go after message 60
        QTest::newRow("nothing lost") << QList<int>{} << QList<int>{} << QList<int>{};
        QTest::newRow("the link lost one") << QList<int>{10} << QList<int>{} << QList<int>{};
        QTest::newRow("the program lost three in a row") << QList<int>{} << QList<int>{10, 11, 12} << QList<int>{};
        QTest::newRow("each lost some, apart") << QList<int>{10, 40} << QList<int>{20, 21, 50} << QList<int>{};
        QTest::newRow("one came late over the program's gap") << QList<int>{} << QList<int>{31} << QList<int>{30};
        QTest::newRow("one came late over the link's gap, the program lost the next")
            << QList<int>{31} << QList<int>{35} << QList<int>{30};
    }
    void theProgramsOwnLossesCountApart()
    {
        QFETCH(QList<int>, droppedByTheLink);
        QFETCH(QList<int>, droppedByTheProgram);
        QFETCH(QList<int>, late);
        constexpr int PerMessage = 5;
        constexpr int64_t Step = 10'000'000;
        constexpr int Messages = 100;
        const LogCapture quiet([](QtMsgType, const QMessageLogContext &, const QString &text) {
            return text.startsWith(QLatin1String("Samples lost: "))
                   || text.startsWith(QLatin1String("Samples that reached this computer"));
        });
        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}});
        const auto message = [](int index) {
            QByteArray records;
            for (int i = 0; i < PerMessage; ++i)
                records += record(1, int32_t(i * Step), doubleBytes(index * PerMessage + i));
            return samples(int64_t(index) * PerMessage * Step, records);
        };
        bool lossToSay = false;
        const auto send = [&](int index) {
            if (std::exchange(lossToSay, false))
                emit rig.manager.datagramsLostHere();
            rig.receive(message(index));
        };
        for (int i = 0; i < Messages; ++i) {
            if (droppedByTheLink.contains(i) || late.contains(i))
                continue;
            if (droppedByTheProgram.contains(i)) {
                lossToSay = true;
                continue;
            }
            send(i);
            if (i == 60) {
                for (const int held : std::as_const(late))
                    send(held);
            }
        }
        rig.runPastTheLateWindow(1, uint64_t(Messages * PerMessage - 1) * Step);
        QCOMPARE(rig.channel.lostSamples(), qint64(droppedByTheLink.size()) * PerMessage);
        QCOMPARE(rig.channel.unreadSamples(), qint64(droppedByTheProgram.size()) * PerMessage);
    }

    // What the link can have lost between two datagrams is bounded by when they reached
    // this computer, not by when the program got round to reading them: a program that
    // falls behind and catches up reads each one "faster" than the one before.
    void dropsCountWhenTheProgramReadsLate_data()
    {
        QTest::addColumn<qint64>("readingFrom"); // ns: nothing is read before
        QTest::addColumn<qint64>("readEach");    // ns: the reading pace until it caught up
        QTest::addColumn<int>("stallAt");        // the datagram before which reading stops
        QTest::addColumn<int>("clockMovesAt");   // the board's clock moves an hour ahead here (-1: never)
        constexpr qint64 ms = 1'000'000;
        QTest::newRow("busy as the stream starts") << 2000 * ms << qint64(100'000) << 0 << -1;
        QTest::newRow("held up in mid-stream") << 4000 * ms << qint64(10'000) << 2000 << -1;
        QTest::newRow("busy as it starts, the board's clock moves while it catches up")
            << 2000 * ms << qint64(100'000) << 0 << 1000;
        QTest::newRow("read as they come, the board's clock moves") << qint64(0) << qint64(0) << 0 << 5000;
    }

    void dropsCountWhenTheProgramReadsLate()
    {
        QFETCH(qint64, readingFrom);
        QFETCH(qint64, readEach);
        QFETCH(int, stallAt);
        QFETCH(int, clockMovesAt);
        constexpr int Datagrams = 10001;    // the last one arrives
        constexpr int64_t Step = 1'000'000; // 1 kHz, a sample a datagram
        constexpr int64_t Hour = 3'600'000'000'000;
        const LogCapture moves([](QtMsgType, const QMessageLogContext &, const QString &text) {
            return text.startsWith(QLatin1String("The board's clock moved ahead"))
                   || text.startsWith(QLatin1String("Samples lost: "));
        });
        Rig rig;
        rig.hostFollowsBoard = false;
        rig.registerAll({{1, 0, 8, false, 0}});
        qint64 dropped = 0;
        std::chrono::nanoseconds read{0};
        int64_t boardClock = 0;
        for (int i = 0; i < Datagrams; ++i) {
            if (i == clockMovesAt)
                boardClock += Hour;
            // Every 4th is lost on the way once the stream has begun, but for the late
            // window before the board's clock moves: what is open then goes uncounted.
            const bool beforeTheMove = clockMovesAt >= 0 && i < clockMovesAt
                                       && (clockMovesAt - i) * Step <= DataChannel::LateWindow.count() + Step;
            if (i % 4 == 3 && i > 32 && !beforeTheMove) {
                ++dropped;
                continue;
            }
            const auto arrived = std::chrono::nanoseconds(i * Step + Step / 2);
            if (i == stallAt)
                read = std::max(read, std::chrono::nanoseconds(readingFrom));
            read = std::max(arrived, read + std::chrono::nanoseconds(readEach));
            emit rig.manager.packetReceivedAt(DataChannel::Channel, PacketReceivedAt(arrived));
            rig.receiveAt(samples(boardClock + i * Step, record(1, 0, doubleBytes(i))), read);
        }
        rig.runPastTheLateWindow(1, uint64_t(boardClock + (Datagrams - 1) * Step));
        QCOMPARE(rig.channel.lostSamples(), dropped);
        QCOMPARE(moves.countStartingWith(QStringLiteral("The board's clock moved ahead")), clockMovesAt < 0 ? 0 : 1);
    }

    void lossesAtTheLimitsOfTime_data()
    {
        QTest::addColumn<QList<quint64>>("timestamps"); // nanoseconds
        QTest::addColumn<QList<qint64>>("arrivals");    // the host's, nanoseconds
        QTest::addColumn<qint64>("lost");

        constexpr quint64 top = std::numeric_limits<quint64>::max();
        constexpr qint64 ms = 1'000'000;
        constexpr qint64 s = 1000 * ms;
        const auto longest = quint64(DataChannel::LongestGap.count());
        // A datagram a millisecond, as a board streams.
        const auto everyMillisecond = [](qsizetype count) {
            QList<qint64> arrivals;
            for (qsizetype i = 0; i < count; ++i)
                arrivals << i * ms;
            return arrivals;
        };
        // Running on, its clock wraps: a clock that started again, which only what follows
        // tells, so the gap still open before it goes uncounted.
        QTest::newRow("the top of the range, one missing")
            << QList<quint64>{top - 3, top - 2, top} << everyMillisecond(3) << qint64(0);
        // The board's clock stepped by a day between two datagrams a millisecond apart:
        // no link loses a day of samples in a millisecond.
        QTest::newRow("a 1 ns grid, then the longest gap in a millisecond")
            << QList<quint64>{1, 2, 2 + longest} << everyMillisecond(3) << qint64(0);
        QTest::newRow("a 1 ms grid, then the longest gap in a millisecond")
            << QList<quint64>{ms, 2 * ms, 2 * ms + longest} << everyMillisecond(3) << qint64(0);
        QTest::newRow("a 1 ms grid, then a second's gap in half a second")
            << QList<quint64>{ms, 2 * ms, 2 * ms + s} << QList<qint64>{0, ms, ms + s / 2} << qint64(0);
        // A link silent for as long as the gap could have lost all of it.
        QTest::newRow("a 1 ms grid, then a second's gap in a second")
            << QList<quint64>{ms, 2 * ms, 2 * ms + s} << QList<qint64>{0, ms, ms + s} << qint64(999);
        QTest::newRow("a 1 ms grid, then the longest gap in as long")
            << QList<quint64>{ms, 2 * ms, 2 * ms + longest} << QList<qint64>{0, ms, ms + qint64(longest)}
            << qint64(longest / ms - 1);
        // A board's clock runs a little fast: 500 ppm over two seconds.
        QTest::newRow("a 1 ms grid, then a gap of 2.001 s in 2 s")
            << QList<quint64>{ms, 2 * ms, 2 * ms + 2001 * ms} << QList<qint64>{0, ms, ms + 2 * s} << qint64(2000);
        QTest::newRow("a gap just longer than the longest is a jump, and the grid goes on after it")
            << QList<quint64>{ms, 2 * ms, 2 * ms + longest + 1, 3 * ms + longest + 1, 5 * ms + longest + 1}
            << QList<qint64>{0, ms, ms + qint64(longest) + 1, 2 * ms + qint64(longest) + 1,
                             4 * ms + qint64(longest) + 1}
            << qint64(1);
        QTest::newRow("a step of a minute, and the grid goes on after it")
            << QList<quint64>{ms, 2 * ms, 2 * ms + 60 * s, 3 * ms + 60 * s, 5 * ms + 60 * s}
            << everyMillisecond(4) + QList<qint64>{5 * ms} << qint64(1);
        QTest::newRow("a 1 ns grid, then a jump to the top of the range")
            << QList<quint64>{1, 2, top} << everyMillisecond(3) << qint64(0);
        QTest::newRow("a jump to 2^63 among the first samples is not the grid")
            << QList<quint64>{1, 1ULL << 63, (1ULL << 63) + ms, (1ULL << 63) + 2 * ms, (1ULL << 63) + 4 * ms}
            << everyMillisecond(4) + QList<qint64>{5 * ms} << qint64(1);
    }
    void lossesAtTheLimitsOfTime()
    {
        QFETCH(QList<quint64>, timestamps);
        QFETCH(QList<qint64>, arrivals);
        QFETCH(qint64, lost);

        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}});
        const LogCapture steps([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            return type == QtInfoMsg && text.startsWith(QLatin1String("The board's clock moved ahead"));
        });
        if (lost > 0)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Samples lost: %1, %1 in all").arg(lost)));
        for (qsizetype i = 0; i < timestamps.size(); ++i)
            rig.receiveAt(samples(std::bit_cast<int64_t>(timestamps[i]), record(1, 0, doubleBytes(1))),
                          std::chrono::nanoseconds(arrivals.at(i)));
        QCOMPARE(rig.a.samples.size(), timestamps.size());
        QCOMPARE(rig.a.samples.last().timestamp, timestamps.last());
        rig.runPastTheLateWindow(1, timestamps.last());
        QCOMPARE(rig.channel.lostSamples(), lost);
    }

    // A board's clock that moves ahead with the link kept is no loss: the datagrams on
    // both sides of the step arrive a millisecond apart, and no link loses a second's
    // samples, or a day's, in a millisecond. The step is said once in the log, and the
    // count goes on from there: a datagram the link drops afterwards counts. 4 kHz, four
    // samples a datagram, a datagram a millisecond.
    void aClockThatMovesAheadIsNoLoss_data()
    {
        QTest::addColumn<qint64>("ahead"); // nanoseconds
        QTest::addColumn<bool>("dropAfter");
        using std::chrono::nanoseconds;
        const auto ns = [](auto duration) { return qint64(nanoseconds(duration).count()); };
        QTest::newRow("2 ms") << ns(std::chrono::milliseconds(2)) << false;
        QTest::newRow("1 s") << ns(std::chrono::seconds(1)) << false;
        QTest::newRow("1 min") << ns(std::chrono::minutes(1)) << false;
        QTest::newRow("1 h") << ns(std::chrono::hours(1)) << false;
        QTest::newRow("23 h") << ns(std::chrono::hours(23)) << false;
        QTest::newRow("25 h") << ns(std::chrono::hours(25)) << false;
        QTest::newRow("1 h, then a datagram dropped") << ns(std::chrono::hours(1)) << true;
        QTest::newRow("1 s, then a datagram dropped") << ns(std::chrono::seconds(1)) << true;
    }
    void aClockThatMovesAheadIsNoLoss()
    {
        QFETCH(qint64, ahead);
        QFETCH(bool, dropAfter);
        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}});
        const LogCapture steps([](QtMsgType, const QMessageLogContext &, const QString &text) {
            return text.startsWith(QLatin1String("The board's clock moved ahead"));
        });
        if (dropAfter)
            QTest::ignoreMessage(QtWarningMsg, "Samples lost: 4, 4 in all");
        constexpr int64_t step = 250'000;
        const auto datagram = [](int64_t first) {
            QByteArray records;
            for (int i = 0; i < 4; ++i)
                records += record(1, int32_t(i * step), doubleBytes(i));
            return samples(first, records);
        };
        constexpr int count = 4000;
        int64_t first = 1'000'000'000;
        for (int i = 0; i < count; ++i, first += 4 * step) {
            if (i == count / 2)
                first += ahead;
            if (!(dropAfter && i == count / 2 + 500))
                rig.receiveAt(datagram(first), std::chrono::milliseconds(i));
        }
        rig.runPastTheLateWindow(1, uint64_t(first - step));
        QCOMPARE(rig.channel.lostSamples(), dropAfter ? 4 : 0);
        QCOMPARE(steps.count(QStringLiteral("The board's clock moved ahead from %1 ns to %2 ns, further than the link "
                                            "could carry in the time: no samples counted as lost")
                                 .arg(1'000'000'000 + (count / 2) * 4 * step - step)
                                 .arg(1'000'000'000 + (count / 2) * 4 * step + ahead)),
                 1);
        QCOMPARE(steps.lines().size(), 1);
    }

    // A board that repeats the longest gap without end, each over as long on the host's
    // clock, cannot make the count overflow.
    void lossesStopAtTheLargestCount()
    {
        Rig rig;
        rig.registerAll({{1, 0, 1, false, 0}});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Samples lost: \\d+, \\d+ in all$"));
        const auto longest = quint64(DataChannel::LongestGap.count());
        const quint64 gaps = quint64(std::numeric_limits<qint64>::max()) / (longest - 1) + 1;
        // The host's clock from its earliest, so that it carries every gap.
        auto at = DataChannel::Clock::time_point::min().time_since_epoch();
        rig.receiveAt(samples(1, record(1, 0, hex("00"))), at);
        rig.receiveAt(samples(2, record(1, 0, hex("00"))), at += std::chrono::nanoseconds(1));
        quint64 timestamp = 2;
        for (quint64 gap = 0; gap < gaps; ++gap) {
            timestamp += longest;
            rig.receiveAt(samples(int64_t(timestamp), record(1, 0, hex("00"))),
                          at += std::chrono::nanoseconds(longest));
        }
        rig.runPastTheLateWindow(1, timestamp, 1);
        QCOMPARE(rig.channel.lostSamples(), std::numeric_limits<qint64>::max());
    }

    // Losses are logged at once, then together once a report interval has passed.
    void lossesAreReportedTogether()
    {
        Rig rig;
        rig.registerAll({{1, 0, 8, false, 0}});
        QSignalSpy announced(&rig.channel, &DataChannel::lostSamplesChanged);
        QTest::ignoreMessage(QtWarningMsg, "Samples lost: 1, 1 in all");
        // In steps of 100 ms: the gaps before 4, 17 and 30 count as the stream runs on
        // past them by the late window.
        for (int64_t step = 1; step <= 30; ++step) {
            if (step != 3 && step != 16 && step != 29)
                rig.sampleAt(step);
        }
        rig.runPastTheLateWindow(1, 3'000'000'000);
        QCOMPARE(announced.size(), 1);
        QTest::ignoreMessage(QtWarningMsg, "Samples lost: 2, 3 in all");
        QVERIFY(announced.wait(int(DataChannel::LossReportInterval.count()) * 3));
        QCOMPARE(announced.last().at(0).toLongLong(), 3);
        QCOMPARE(rig.channel.lostSamples(), 3);
    }

    void rejectedHeadersAreLogged()
    {
        Rig rig;
        QTest::ignoreMessage(QtDebugMsg, "eMonitor: unsupported command received");
        rig.receive(samples(0, {}, 2));
        QTest::ignoreMessage(QtDebugMsg, "eMonitor: Uncomplete package received. ");
        rig.receive(hex("0100 0400 00"));
        QTest::ignoreMessage(QtDebugMsg, "eMonitor: Uncomplete package received. ");
        rig.receive(hex("0100"));
    }

    void registry()
    {
        Rig rig;
        const QByteArray scalarRecord = record(4, 0, hex("01020304"));
        const QByteArray at0 = recordWithOffset(4, 0, 0, hex("01020304"));
        const QByteArray at8 = recordWithOffset(4, 0, 8, hex("05060708"));

        // The first registration of a key stays, with its size and sink.
        rig.channel.registerStream(4, 0, 4, false, &rig.a);
        rig.channel.registerStream(4, 0, 8, false, &rig.b);
        rig.receive(samples(0, scalarRecord));
        QCOMPARE(rig.lines, QStringList{"a 0 01020304 0"});

        // A second key of the reference with offsets: its records carry the offset.
        rig.channel.registerStream(4, 8, 4, true, &rig.b);
        rig.lines.clear();
        rig.receive(samples(0, at0 + at8));
        QCOMPARE(rig.lines, (QStringList{"a 0 01020304 0", "b 8 05060708 0"}));

        // The reference keeps its offsets while one of its keys is registered.
        rig.channel.unregisterStream(4, 8);
        rig.lines.clear();
        rig.receive(samples(0, at0 + at8));
        QCOMPARE(rig.lines, QStringList{"a 0 01020304 0"});
        rig.channel.unregisterStream(4, 8); // no longer there: nothing changes
        rig.channel.unregisterStream(5, 0);
        rig.channel.unregisterStream(4, 0);
        rig.lines.clear();
        rig.receive(samples(0, at0));
        rig.receive(samples(0, scalarRecord));
        QVERIFY(rig.lines.isEmpty());

        // Registered again after all were gone, the reference has no offsets.
        rig.channel.registerStream(4, 0, 4, false, &rig.a);
        rig.receive(samples(0, scalarRecord));
        QCOMPARE(rig.lines, QStringList{"a 0 01020304 0"});

        rig.channel.clearStreams();
        rig.lines.clear();
        rig.receive(samples(0, scalarRecord));
        QVERIFY(rig.lines.isEmpty());
    }

    void refusesValuesItCannotCarry()
    {
        Rig rig;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Refusing a stream of reference 4 with values of 17 bytes"));
        rig.channel.registerStream(4, 0, 17, false, &rig.a);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Refusing a stream of reference 4 with values of 0 bytes"));
        rig.channel.registerStream(4, 0, 0, false, &rig.a);
        rig.receive(samples(0, record(4, 0, QByteArray(17, '\x01'))));
        QVERIFY(rig.lines.isEmpty());
        rig.channel.registerStream(4, 0, 16, false, &rig.a);
        rig.receive(samples(0, record(4, 0, QByteArray(16, '\x01'))));
        QCOMPARE(rig.lines, QStringList{"a 0 01010101010101010101010101010101 0"});
    }

    // A sink may end streams while it takes a sample; decoding goes on from the
    // registry as it is then.
    void sinkChangesTheRegistryDuringASample()
    {
        Rig rig;
        rig.channel.registerStream(9, 0, 8, false, &rig.a);
        rig.channel.registerStream(10, 0, 8, false, &rig.b);
        rig.a.onEachSample = [&rig] { rig.channel.clearStreams(); };
        rig.receive(samples(0, record(9, 0, doubleBytes(1)) + record(10, 0, doubleBytes(2))));
        QCOMPARE(rig.lines, QStringList{"a 0 000000000000f03f 0"});
    }

    void onlyItsChannel()
    {
        Rig rig;
        rig.channel.registerStream(9, 0, 8, false, &rig.a);
        rig.receive(samples(0, record(9, 0, doubleBytes(1))), 2);
        QVERIFY(rig.lines.isEmpty());
    }

    void activationMap()
    {
        ActivationMap map;
        RecordingSink first;
        RecordingSink second;
        map.registerPending(4, 8, &first);
        map.registerPending(4, 8, &second);
        QCOMPARE(map.find(8, 4), &first);

        map.registerPending(4, 0, &second);
        map.remove(4, 0);
        QCOMPARE(map.find(8, 4), &first);
        QCOMPARE(map.find(0, 4), nullptr);
        QCOMPARE(map.find(4, 8), nullptr); // offset and reference are not interchangeable
        map.remove(5, 5);

        map.clear();
        QVERIFY(map.isEmpty());
        QCOMPARE(map.find(8, 4), nullptr);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_DataChannel)
#include "tst_DataChannel.moc"
