#include "PlotScreenMeasurement.h"
#include "RegisteredTest.h"
#include "StreamCounter.h"

#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One stream at 10 kHz, ten samples a datagram, a datagram a millisecond, each 2 ms on
// its way, for 12 s of the link: what a relay on the path dropped and delayed, and the
// board's clock moved ahead by `leap` after 3 s, with the link kept.
struct RelayedStream
{
    static constexpr uint64_t Step = 100'000; // ns
    static constexpr int SamplesPerDatagram = 10;
    static constexpr int Datagrams = 12'000;

    std::chrono::nanoseconds leap{0};
    std::vector<int> dropped; // datagrams the relay did not pass on
    int lateEvery = 0;        // every n-th datagram held back by `late`
    std::chrono::milliseconds late{0};

    // The samples the relay did not pass on, as it recorded them.
    qint64 samplesDropped() const { return qint64(dropped.size()) * SamplesPerDatagram; }

    // Plays the stream into counter as its datagrams arrive on the host's clock.
    void playInto(StreamCounter &counter, std::chrono::steady_clock::time_point &host) const
    {
        struct Datagram
        {
            std::chrono::nanoseconds arrival;
            uint64_t first;
        };
        std::vector<Datagram> arriving;
        for (int i = 0; i < Datagrams; ++i) {
            if (std::find(dropped.begin(), dropped.end(), i) != dropped.end())
                continue;
            // Sent once its last sample is taken; the board's clock stands `leap` ahead
            // from 3 s on, while the host's runs as before.
            const auto sent = std::chrono::nanoseconds(int64_t(i + 1) * SamplesPerDatagram * int64_t(Step));
            const auto boardClock = i >= 3000 ? leap : 0ns;
            auto arrival = 1s + sent + 2ms;
            if (lateEvery > 0 && i % lateEvery == lateEvery - 1)
                arrival += late;
            arriving.push_back({arrival, uint64_t((sent + boardClock).count()) - SamplesPerDatagram * Step});
        }
        std::stable_sort(arriving.begin(), arriving.end(),
                         [](const Datagram &a, const Datagram &b) { return a.arrival < b.arrival; });
        for (const Datagram &datagram : arriving) {
            host = std::chrono::steady_clock::time_point(datagram.arrival);
            for (int k = 0; k < SamplesPerDatagram; ++k)
                counter.addSample(datagram.first + uint64_t(k) * Step, 0);
        }
    }
};

} // namespace

// The plot screen's measurement (scripts/measure-plot-screen) beside the program: the
// samples the program counted as lost, over the board's reconnections, and its own
// count of the places missing from the streams it watches beside the charts, by the
// program's rule.
class tst_PlotScreenMeasurement : public QObject
{
    Q_OBJECT

private slots:
    // A place counts as missing only when the relay on the path dropped its sample:
    // neither a board's clock that moves ahead with the link kept nor samples late
    // within the late window count.
    void streamCounterCountsWhatTheRelayDropped_data()
    {
        QTest::addColumn<RelayedStream>("stream");
        const auto with = [](auto change) {
            RelayedStream stream;
            change(stream);
            return stream;
        };
        QTest::newRow("nothing dropped") << RelayedStream{};
        QTest::newRow("three datagrams dropped") << with([](RelayedStream &s) { s.dropped = {100, 5000, 5002}; });
        for (const auto &[name, leap] :
             {std::pair{"a second", std::chrono::nanoseconds(1s)},
              std::pair{"a minute", std::chrono::nanoseconds(1min)}, std::pair{"an hour", std::chrono::nanoseconds(1h)},
              std::pair{"23 hours", std::chrono::nanoseconds(23h)}}) {
            QTest::addRow("the board's clock leaps %s", name) << with([leap](RelayedStream &s) { s.leap = leap; });
            QTest::addRow("the board's clock leaps %s, then two datagrams dropped", name)
                << with([leap](RelayedStream &s) {
                       s.leap = leap;
                       s.dropped = {4000, 6000};
                   });
        }
        QTest::newRow("every 2nd datagram 4.5 s late") << with([](RelayedStream &s) {
            s.lateEvery = 2;
            s.late = 4500ms;
        });
    }

    void streamCounterCountsWhatTheRelayDropped()
    {
        QFETCH(RelayedStream, stream);
        std::chrono::steady_clock::time_point host;
        StreamCounter counter([&host] { return host; });
        stream.playInto(counter, host);
        QCOMPARE(counter.missing() + counter.awaited(), stream.samplesDropped());
        QCOMPARE(counter.received(),
                 qint64(RelayedStream::Datagrams) * RelayedStream::SamplesPerDatagram - stream.samplesDropped());
    }

    // After a reconnection the board has a new monitor, which goes on from the count of
    // the one before: the samples lost since the start are read from it, and stand
    // where the last one left them while the board has none.
    void lostSamplesFollowTheBoardsMonitor()
    {
        QQuickWindow window;
        auto first = std::make_unique<QObject>();
        first->setProperty("lostSamples", 100);
        QObject *current = first.get();
        PlotScreenMeasurement measurement(
            &window, [&current] { return current; }, 0);
        measurement.run(0);
        first->setProperty("lostSamples", 120);
        QCOMPARE(measurement.sinceStart("lostSamples"), qint64(20));

        current = nullptr;
        first.reset();
        QCOMPARE(measurement.sinceStart("lostSamples"), qint64(20));

        QObject second;
        second.setProperty("lostSamples", 127);
        current = &second;
        QCOMPARE(measurement.sinceStart("lostSamples"), qint64(27));
    }

    // Before the board's first monitor there is nothing counted, which the figure says.
    void noMonitorNoCount()
    {
        QQuickWindow window;
        PlotScreenMeasurement measurement(
            &window, [] { return nullptr; }, 0);
        QCOMPARE(measurement.sinceStart("lostSamples"), qint64(-1));
    }
};

Q_DECLARE_METATYPE(RelayedStream)

HALVORA_TEST_MAIN(tst_PlotScreenMeasurement)
#include "tst_PlotScreenMeasurement.moc"
