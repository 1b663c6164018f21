#include "ActiveScalar.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t Millisecond = 1'000'000;
constexpr uint64_t Second = 1'000'000'000;

struct Sample
{
    uint64_t time;
    double value;
};

void feed(ActiveScalar &scalar, const QList<Sample> &samples)
{
    for (const Sample &sample : samples)
        scalar.addData({sample.time, sample.value});
}

bool samePoint(QPointF a, QPointF b)
{
    const bool sameY = (std::isnan(a.y()) && std::isnan(b.y())) || a.y() == b.y();
    return qFuzzyCompare(1 + a.x(), 1 + b.x()) && sameY;
}

// What a window's line shows: where it breaks (seconds), and between the breaks its
// lowest and highest value (x the lowest, y the highest).
struct Drawn
{
    QList<double> breaks;
    QList<QPointF> extremes;
};

Drawn drawnLine(const QList<QPointF> &points)
{
    Drawn drawn;
    drawn.extremes.append(QPointF(Inf, -Inf));
    for (const QPointF &point : points) {
        if (std::isnan(point.y())) {
            drawn.breaks.append(point.x());
            drawn.extremes.append(QPointF(Inf, -Inf));
            continue;
        }
        QPointF &extremes = drawn.extremes.last();
        extremes = QPointF(std::min(extremes.x(), point.y()), std::max(extremes.y(), point.y()));
    }
    return drawn;
}

// The time stamps of count samples of a 1 kHz link in the order they arrive, every
// lateEvery-th of them delay samples late; the first ones come in order: they show the
// time grid.
std::vector<uint64_t> lateArrivals(int count, int lateEvery, int delay)
{
    std::vector<std::pair<int, uint64_t>> arrivals;
    for (int i = 1; i <= count; ++i) {
        const bool late = i > 2 && i % lateEvery == 0;
        arrivals.emplace_back(late ? i + delay : i, uint64_t(i) * Millisecond);
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<uint64_t> times;
    for (const auto &arrival : arrivals)
        times.push_back(arrival.second);
    return times;
}

bool inTimeOrder(const QList<QPointF> &points)
{
    return std::is_sorted(points.cbegin(), points.cend(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
}

} // namespace

Q_DECLARE_METATYPE(Sample)

class tst_ActiveScalar : public QObject
{
    Q_OBJECT

private slots:
    void acceptsOnlyStrictlyIncreasingTimes_data()
    {
        QTest::addColumn<QList<Sample>>("samples");
        QTest::addColumn<QList<double>>("kept");
        QTest::newRow("repeated and older times")
            << QList<Sample>{{Second, 1}, {Second, 2}, {Second / 2, 3}} << QList<double>{1};
        QTest::newRow("a first sample at time 0") << QList<Sample>{{0, 1}, {1, 2}} << QList<double>{2};
        // Epoch-scale times one nanosecond apart are told apart.
        const uint64_t epoch = 1'765'440'000'000'000'001ULL;
        QTest::newRow("epoch times a nanosecond apart")
            << QList<Sample>{{epoch, 1}, {epoch + 1, 2}, {epoch + 1, 3}, {epoch + 2, 4}} << QList<double>{1, 2, 4};
    }
    void acceptsOnlyStrictlyIncreasingTimes()
    {
        QFETCH(QList<Sample>, samples);
        QFETCH(QList<double>, kept);
        ActiveScalar scalar(nullptr, 0, 1000, 100, {1, 10});
        feed(scalar, samples);
        QCOMPARE(scalar.rawSampleCount(), kept.size());
        QCOMPARE(scalar.newestValue(), kept.last());
    }

    // One bucket of the 10 s window (1000 buckets, 10 ms wide) fed at 1 ms.
    void bucketKeepsItsExtremesInTimeOrder_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<QPointF>>("pair");
        const auto at = [](int ms, double v) { return QPointF(ms / 1000.0, v); };
        QTest::newRow("one sample") << QList<double>{4} << QList<QPointF>{at(1, 4), at(1, 4)};
        QTest::newRow("low before high") << QList<double>{0, 5, -3, 2} << QList<QPointF>{at(2, 5), at(3, -3)};
        QTest::newRow("a new high after the low")
            << QList<double>{0, 5, -3, 2, 7} << QList<QPointF>{at(3, -3), at(5, 7)};
        QTest::newRow("rising") << QList<double>{1, 2, 3} << QList<QPointF>{at(1, 1), at(3, 3)};
        QTest::newRow("falling") << QList<double>{3, 2, 1} << QList<QPointF>{at(1, 3), at(3, 1)};
        QTest::newRow("equal values keep the newest") << QList<double>{2, 2, 2} << QList<QPointF>{at(2, 2), at(3, 2)};
        QTest::newRow("NaN inside a bucket changes nothing")
            << QList<double>{1, NaN, 3} << QList<QPointF>{at(1, 1), at(3, 3)};
        QTest::newRow("NaN opening a bucket") << QList<double>{NaN, 1} << QList<QPointF>{at(1, NaN), at(1, NaN)};
        QTest::newRow("infinities are plotted")
            << QList<double>{0, Inf, -Inf} << QList<QPointF>{at(2, Inf), at(3, -Inf)};
    }
    void bucketKeepsItsExtremesInTimeOrder()
    {
        QFETCH(QList<double>, values);
        QFETCH(QList<QPointF>, pair);
        ActiveScalar scalar(nullptr, 0, 1000, 1000, {1, 10});
        for (int i = 0; i < values.size(); ++i)
            scalar.addData({uint64_t(i + 1) * Millisecond, values[i]});
        const QList<QPointF> points = scalar.points(1);
        QCOMPARE(points.size(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(samePoint(points[i], pair[i]),
                     qPrintable(QString("point %1: (%2, %3)").arg(i).arg(points[i].x()).arg(points[i].y())));
    }

    void windowExtremes_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::newRow("nothing yet") << QList<double>{} << 0.0 << 0.0;
        QTest::newRow("finite values") << QList<double>{3, -2, 8, 1} << -2.0 << 8.0;
        QTest::newRow("only infinities and NaN") << QList<double>{Inf, -Inf, NaN} << 0.0 << 0.0;
        QTest::newRow("a burst of infinities and NaN among finite values")
            << QList<double>{1, Inf, NaN, -Inf, NaN, 4, -Inf} << 1.0 << 4.0;
        QTest::newRow("constant") << QList<double>{3, 3, 3} << 3.0 << 3.0;
    }
    void windowExtremes()
    {
        QFETCH(QList<double>, values);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        ActiveScalar scalar(nullptr, 0, 10, 10, {1, 10});
        for (int i = 0; i < values.size(); ++i)
            scalar.addData({uint64_t(i + 1) * 100 * Millisecond, values[i]});
        for (int window = 0; window < 2; ++window) {
            QCOMPARE(scalar.windowMinimum(window), minimum);
            QCOMPARE(scalar.windowMaximum(window), maximum);
        }
    }

    // Extremes seen before the last trimming still count until the next one.
    void extremesSurviveOneTrimming()
    {
        ActiveScalar scalar(nullptr, 0, 10, 10, {1});
        QSignalSpy minMaxChanged(&scalar, &ActiveScalar::minMaxChanged);
        // 0.1 s apart: a peak of 50 in the first second, then values in [-1, 1].
        uint64_t t = 0;
        const auto add = [&](double v) { scalar.addData({t += 100 * Millisecond, v}); };
        add(50);
        for (int i = 0; i < 10; ++i)
            add(i % 2 ? 1 : -1);
        QCOMPARE(scalar.windowMaximum(0), 50.0);
        QVERIFY(!minMaxChanged.isEmpty());
        // Two more seconds: the peak is trimmed away and forgotten.
        for (int i = 0; i < 20; ++i)
            add(i % 2 ? 1 : -1);
        QCOMPARE(scalar.windowMaximum(0), 1.0);
        QCOMPARE(scalar.windowMinimum(0), -1.0);
    }

    // x range 1 s, 10 buckets, one sample every 0.125 s: each sample opens a bucket.
    void trimsOnceTheMarkedSpanCoversTheRange()
    {
        ActiveScalar scalar(nullptr, 0, 8, 10, {1});
        QList<qsizetype> sizes;
        QList<double> firsts;
        for (int i = 1; i <= 25; ++i) {
            scalar.addData({uint64_t(i) * 125 * Millisecond, double(i)});
            sizes << scalar.points(0).size();
            firsts << scalar.points(0).first().x();
        }
        // The mark is set at sample 9 (1 s after the first); the points after it span
        // 1 s at sample 18, when the list is cut to start at the former mark's point
        // (sample 10).
        QCOMPARE(sizes[16], 34);
        QCOMPARE(firsts[16], 0.125);
        QCOMPARE(sizes[17], 18);
        QCOMPARE(firsts[17], 1.25);
        QCOMPARE(sizes[24], 32);
    }

    // A random monotone stream against a plain computation of each bucket's extremes.
    // Its steps jitter on a time grid of 1 ms but lose no sample (none reaches one and
    // a half of the grid), so no window breaks its line.
    void matchesBruteForceBuckets()
    {
        const QList<double> ranges{1, 10};
        const int buckets = 50;
        ActiveScalar scalar(nullptr, 0, 1000, buckets, ranges);
        QRandomGenerator random(20261211);
        QList<Sample> samples;
        uint64_t t = 0;
        uint64_t largestGap = 0;
        for (int i = 0; i < 40000; ++i) {
            const uint64_t gap = Millisecond + random.bounded(uint32_t(Millisecond / 2));
            largestGap = std::max(largestGap, gap);
            t += gap;
            samples.append({t, random.generateDouble() * 200 - 100});
            scalar.addData({t, samples.last().value});
            if (i % 997 != 0)
                continue;
            for (int w = 0; w < ranges.size(); ++w) {
                const QList<QPointF> points = scalar.points(w);
                for (qsizetype p = 1; p < points.size(); ++p)
                    QVERIFY(points[p - 1].x() <= points[p].x());
                const double span = points.last().x() - points.first().x();
                // A bucket's points lie anywhere in it, so the cut may come up to a
                // bucket width late at either end of each range.
                QVERIFY(span <= 2 * ranges[w] + 4 * ranges[w] / buckets + double(largestGap) / 1e9);
                if (t > 2 * ranges[w] * 1e9)
                    QVERIFY(span >= ranges[w]);
            }
        }
        for (int w = 0; w < ranges.size(); ++w) {
            const double width = ranges[w] / buckets;
            QList<QPointF> expected;
            double start = 0;
            for (const Sample &sample : samples) {
                const double x = double(sample.time) / 1e9;
                if (expected.isEmpty() || x - start > width) {
                    expected << QPointF(x, sample.value) << QPointF(x, sample.value);
                    start = x;
                    continue;
                }
                QPointF &low = expected[expected.size() - 2].y() <= expected.last().y() ? expected[expected.size() - 2]
                                                                                        : expected.last();
                QPointF &high = &low == &expected.last() ? expected[expected.size() - 2] : expected.last();
                if (sample.value <= low.y())
                    low = QPointF(x, sample.value);
                if (sample.value >= high.y())
                    high = QPointF(x, sample.value);
                if (expected[expected.size() - 2].x() > expected.last().x())
                    expected.swapItemsAt(expected.size() - 2, expected.size() - 1);
            }
            const QList<QPointF> points = scalar.points(w);
            QVERIFY(points.size() % 2 == 0);
            QVERIFY(points.size() <= expected.size());
            const QList<QPointF> tail = expected.mid(expected.size() - points.size());
            QCOMPARE(points, tail);
        }
    }

    // Samples 10 ms apart (times in ms); where samples are missing, every window has a
    // point of value NaN at the first missing sample's time, then the sample after
    // the gap opens a bucket of its own. The time grid is the smallest step seen, as
    // the data channel counts lost samples. A window of 100 ms buckets breaks once a
    // bucket, at its last gap ("wide").
    void linesBreakWhereSamplesAreMissing_data()
    {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<int>>("breaks");
        QTest::addColumn<QList<int>>("wide");
        QTest::newRow("steady") << QList<int>{10, 20, 30, 40} << QList<int>{} << QList<int>{};
        QTest::newRow("jitter below one and a half steps")
            << QList<int>{10, 20, 34, 44} << QList<int>{} << QList<int>{};
        QTest::newRow("one and a half steps") << QList<int>{10, 20, 35, 45} << QList<int>{30} << QList<int>{30};
        QTest::newRow("one sample missing") << QList<int>{10, 20, 30, 50, 60} << QList<int>{40} << QList<int>{40};
        QTest::newRow("many samples missing") << QList<int>{10, 20, 30, 480, 490} << QList<int>{40} << QList<int>{40};
        QTest::newRow("two gaps in a bucket") << QList<int>{10, 20, 40, 50, 80} << QList<int>{30, 60} << QList<int>{60};
        QTest::newRow("two gaps in two buckets")
            << QList<int>{10, 20, 40, 50, 60, 70, 80, 90, 100, 120, 130} << QList<int>{30, 110} << QList<int>{30, 110};
        QTest::newRow("three gaps, two in the second bucket")
            << QList<int>{60, 70, 90, 100, 120, 130, 150} << QList<int>{80, 110, 140} << QList<int>{80, 140};
        // Until a smaller step shows the grid, the first step passes for it.
        QTest::newRow("a gap before the grid is known") << QList<int>{10, 40, 50, 60} << QList<int>{} << QList<int>{};
    }
    void linesBreakWhereSamplesAreMissing()
    {
        QFETCH(QList<int>, times);
        QFETCH(QList<int>, breaks);
        QFETCH(QList<int>, wide);
        // 1 ms and 100 ms buckets: samples in buckets of their own, and many to a bucket.
        ActiveScalar scalar(nullptr, 0, 100, 100, {0.1, 10});
        for (int ms : times)
            scalar.addData({uint64_t(ms) * Millisecond, double(ms)});
        for (int window = 0; window < scalar.windowCount(); ++window) {
            const QList<QPointF> points = scalar.points(window);
            QList<int> found;
            for (qsizetype i = 0; i < points.size(); ++i) {
                if (!std::isnan(points[i].y()))
                    continue;
                found << qRound(points[i].x() * 1000);
                // Between the samples on either side of the gap.
                QVERIFY(i > 0 && i + 1 < points.size());
                QVERIFY(points[i - 1].x() < points[i].x());
                const int after = *std::upper_bound(times.cbegin(), times.cend(), found.last());
                QVERIFY(samePoint(points[i + 1], QPointF(after / 1000.0, after)));
            }
            QCOMPARE(found, window == 0 ? breaks : wide);
            QCOMPARE(scalar.windowMinimum(window), double(times.first()));
            QCOMPARE(scalar.windowMaximum(window), double(times.last()));
        }
        QCOMPARE(scalar.rawSampleCount(), times.size());
        // The read-out agrees with the lines: between two samples it shows the later
        // one's value, and none where the line breaks.
        for (qsizetype i = 1; i < times.size(); ++i) {
            const double between = (times[i - 1] + times[i]) / 2000.0;
            const bool broken = std::any_of(breaks.cbegin(), breaks.cend(),
                                            [&](int at) { return at > times[i - 1] && at < times[i]; });
            if (broken)
                QVERIFY2(qIsNaN(scalar.valueAtTime(between)), qPrintable(QString::number(between)));
            else
                QCOMPARE(scalar.valueAtTime(between), double(times[i]));
        }
    }

    // Samples 10 ms apart (times in ms) in the order a link that reorders, repeats and
    // loses delivers them: a late one takes its place, the line breaks only where
    // samples are still missing, and every window draws what the same samples in time
    // order draw.
    void lateSamplesTakeTheirPlace_data()
    {
        QTest::addColumn<QList<int>>("arrivals");
        QTest::addColumn<QList<int>>("breaks");
        QTest::addColumn<QList<int>>("wide"); // the 100 ms buckets': each one's last gap
        const QList<int> none;
        QTest::newRow("one after the next") << QList<int>{10, 20, 40, 30, 50, 60} << none << none;
        QTest::newRow("a burst late") << QList<int>{10, 20, 60, 70, 80, 30, 40, 50, 90} << none << none;
        QTest::newRow("part of a gap filled") << QList<int>{10, 20, 30, 70, 80, 40} << QList<int>{50} << QList<int>{50};
        QTest::newRow("the middle of a gap")
            << QList<int>{10, 20, 30, 70, 80, 50} << QList<int>{40, 60} << QList<int>{60};
        QTest::newRow("twice, and late twice") << QList<int>{10, 20, 20, 40, 30, 50, 30, 40} << none << none;
        QTest::newRow("into the newest bucket") << QList<int>{10, 20, 30, 50, 40} << none << none;
        QTest::newRow("a lost one beside a late one")
            << QList<int>{10, 20, 30, 50, 70, 60, 80} << QList<int>{40} << QList<int>{40};
        QTest::newRow("a bucket's last gap filled, an earlier one left")
            << QList<int>{10, 20, 40, 50, 70, 80, 60} << QList<int>{30} << QList<int>{30};
        QTest::newRow("a bucket's last gap filled, an earlier one left, samples after")
            << QList<int>{10, 20, 40, 50, 70, 80, 90, 100, 110, 120, 60} << QList<int>{30} << QList<int>{30};
        QTest::newRow("a gap left in the next bucket")
            << QList<int>{10, 20, 30, 200, 210, 90} << QList<int>{40, 100} << QList<int>{40, 100};
        QTest::newRow("a gap left in a bucket that has a later one")
            << QList<int>{10, 20, 30, 140, 150, 170, 180, 90} << QList<int>{40, 100, 160} << QList<int>{40, 160};
    }
    void lateSamplesTakeTheirPlace()
    {
        QFETCH(QList<int>, arrivals);
        QFETCH(QList<int>, breaks);
        QFETCH(QList<int>, wide);
        QList<int> times = arrivals;
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        const auto value = [](int ms) { return double((ms * 37) % 100); };
        // 1 ms and 100 ms buckets: samples in buckets of their own, and many to a bucket.
        ActiveScalar late(nullptr, 0, 100, 100, {0.1, 10});
        ActiveScalar ordered(nullptr, 0, 100, 100, {0.1, 10});
        for (int ms : arrivals)
            late.addData({uint64_t(ms) * Millisecond, value(ms)});
        for (int ms : times)
            ordered.addData({uint64_t(ms) * Millisecond, value(ms)});
        QCOMPARE(late.rawPoints(), ordered.rawPoints());
        for (int window = 0; window < late.windowCount(); ++window) {
            QList<double> expectedBreaks;
            for (int ms : window == 0 ? breaks : wide)
                expectedBreaks << ms / 1000.0;
            QVERIFY(inTimeOrder(late.points(window)));
            const Drawn shown = drawnLine(late.points(window));
            QCOMPARE(shown.breaks, expectedBreaks);
            QCOMPARE(drawnLine(ordered.points(window)).breaks, expectedBreaks);
            QCOMPARE(shown.extremes, drawnLine(ordered.points(window)).extremes);
            QCOMPARE(late.windowMinimum(window), ordered.windowMinimum(window));
            QCOMPARE(late.windowMaximum(window), ordered.windowMaximum(window));
        }
        // The read-out shows what it shows for the samples in order, and nothing in a gap.
        for (int ms = times.first() - 5; ms <= times.last() + 5; ms += 5) {
            const double shown = late.valueAtTime(ms / 1000.0);
            const double expected = ordered.valueAtTime(ms / 1000.0);
            QVERIFY2((qIsNaN(shown) && qIsNaN(expected)) || shown == expected, qPrintable(QString::number(ms)));
        }
    }

    // A late sample off the time grid whose neighbours lie in one bucket, with no gap
    // between them, joins that bucket: its pair keeps the lowest and highest. Where the
    // bucket's pair starts is told by the breaks after it, so rows with none, one and two.
    void aLateSampleInsideABucketJoinsIt_data()
    {
        QTest::addColumn<QList<int>>("missing");
        QTest::addColumn<double>("value");
        QTest::addColumn<QList<QPointF>>("pair");
        QTest::newRow("no break after it, highest") << QList<int>{} << 5.0 << QList<QPointF>{{0.03, -1}, {0.055, 5}};
        QTest::newRow("one break after it, lowest")
            << QList<int>{500} << -5.0 << QList<QPointF>{{0.055, -5}, {0.08, 1}};
        QTest::newRow("two breaks after it, between")
            << QList<int>{500, 700} << 0.5 << QList<QPointF>{{0.03, -1}, {0.08, 1}};
    }
    void aLateSampleInsideABucketJoinsIt()
    {
        QFETCH(QList<int>, missing);
        QFETCH(double, value);
        QFETCH(QList<QPointF>, pair);
        // 100 ms buckets; the first one's lowest sample at 30 ms, its highest at 80 ms.
        ActiveScalar scalar(nullptr, 0, 100, 10, {1.0});
        for (int ms = 10; ms < 1000; ms += 10)
            if (!missing.contains(ms))
                scalar.addData({uint64_t(ms) * Millisecond, ms == 30 ? -1.0 : ms == 80 ? 1.0 : 0.0});
        const QList<QPointF> before = scalar.points(0);
        QCOMPARE(QList<QPointF>(before.cbegin(), before.cbegin() + 2), (QList<QPointF>{{0.03, -1}, {0.08, 1}}));
        QCOMPARE(drawnLine(before).breaks.size(), missing.size());

        scalar.addData({55 * Millisecond, value});
        QList<QPointF> expected = before;
        expected[0] = pair[0];
        expected[1] = pair[1];
        const QList<QPointF> &after = scalar.points(0);
        QCOMPARE(after.size(), expected.size());
        for (qsizetype i = 0; i < after.size(); ++i)
            QVERIFY2(samePoint(after[i], expected[i]), qPrintable(QString::number(i)));
    }

    // Four seconds at 1 kHz over a link that delays one sample in ten by up to 0.3 s,
    // repeats one in fifteen and loses one in two hundred, into a ring of 1,001 samples
    // (full long before the end, so that a late one takes the oldest one's place): the 10 s window draws and the
    // read-out shows what the samples received give in time order; the 0.5 s window, trimmed as it goes, holds only
    // samples, in time order.
    void aReorderingLinkDrawsWhatCame()
    {
        QRandomGenerator random(20261214);
        struct Arrival
        {
            int at; // ms
            uint64_t time;
        };
        QList<Arrival> arrivals;
        QList<uint64_t> received;
        for (int i = 1; i <= 4000; ++i) {
            // The first samples come in order: they show the time grid.
            const bool settled = i > 20;
            if (settled && random.bounded(200) == 0)
                continue;
            const uint64_t time = uint64_t(i) * Millisecond;
            received << time;
            const int at = i + (settled && random.bounded(10) == 0 ? int(random.bounded(300)) : 0);
            arrivals << Arrival{at, time};
            if (settled && random.bounded(15) == 0)
                arrivals << Arrival{at + int(random.bounded(50)), time};
        }
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const Arrival &a, const Arrival &b) { return a.at < b.at; });
        const auto value = [](uint64_t time) { return std::round(std::sin(double(time) / 1e7) * 1000) / 10; };
        ActiveScalar late(nullptr, 0, 100, 200, {0.5, 10});
        ActiveScalar ordered(nullptr, 0, 100, 200, {0.5, 10});
        QVERIFY(late.rawCapacity() < size_t(received.size()) / 2);
        for (const Arrival &arrival : arrivals)
            late.addData({arrival.time, value(arrival.time)});
        for (uint64_t time : received)
            ordered.addData({time, value(time)});

        const auto kept = qsizetype(late.rawCapacity());
        QCOMPARE(late.rawSampleCount(), kept);
        QCOMPARE(late.rawPoints(), ordered.rawPoints());
        const Drawn shown = drawnLine(late.points(1));
        const Drawn expected = drawnLine(ordered.points(1));
        QVERIFY(!expected.breaks.isEmpty());
        QCOMPARE(shown.breaks, expected.breaks);
        QCOMPARE(shown.extremes, expected.extremes);
        for (uint64_t time = received[received.size() - kept]; time <= received.last(); time += Millisecond / 2) {
            const double at = double(time) / 1e9;
            const double a = late.valueAtTime(at);
            const double b = ordered.valueAtTime(at);
            QVERIFY2((qIsNaN(a) && qIsNaN(b)) || a == b, qPrintable(QString::number(at, 'f', 4)));
        }
        const QList<QPointF> recent = late.points(0);
        QVERIFY(inTimeOrder(recent));
        for (const QPointF &point : recent)
            QVERIFY(std::isnan(point.y()) || point.y() == value(uint64_t(std::llround(point.x() * 1e9))));
        QVERIFY(recent.first().x() > 2.5);
    }

    // Generated links into rings of 51 and 1,001 samples at 100 Hz: samples lost, half
    // of them late by up to 6 s (hundreds waiting at once, more than the ring takes in
    // one pass), sent twice, and the read-out asked between arrivals. The ring keeps what the samples
    // received keep in time order, its read-out shows what theirs shows, and the 10 s
    // window breaks where theirs does.
    void lateSamplesKeepWhatSamplesInOrderKeep()
    {
        HALVORA_CHECK_RULE("late samples leave the ring, its read-out and its lines as the samples in order do", [] {
            const double longest = *rc::gen::element(0.5, 10.0);
            const auto count = *rc::gen::inRange(2, 1500);
            struct Arrival
            {
                int at; // in steps of 10 ms
                uint64_t time;
            };
            std::vector<Arrival> arrivals;
            std::vector<uint64_t> received;
            for (int i = 1; i <= count; ++i) {
                // The first samples come in order: they show the time grid.
                const bool settled = i > 2;
                if (settled && *rc::gen::inRange(0, 20) == 0)
                    continue;
                const uint64_t time = uint64_t(i) * 10 * Millisecond;
                received.push_back(time);
                const int delay = settled && *rc::gen::inRange(0, 2) == 0 ? *rc::gen::inRange(1, 600) : 0;
                arrivals.push_back({i + delay, time});
                if (settled && *rc::gen::inRange(0, 30) == 0)
                    arrivals.push_back({i + delay + *rc::gen::inRange(0, 20), time});
            }
            std::stable_sort(arrivals.begin(), arrivals.end(),
                             [](const Arrival &a, const Arrival &b) { return a.at < b.at; });
            // The late samples wait in batches of 256 (the least batch) before they take
            // their places: cases where whole batches do, and where reads come first.
            qsizetype lateCount = 0;
            uint64_t newest = 0;
            for (const Arrival &arrival : arrivals) {
                lateCount += arrival.time < newest ? 1 : 0;
                newest = std::max(newest, arrival.time);
            }
            RC_CLASSIFY(lateCount >= 256, "a whole batch of late samples");
            // A bucket's width breaks the line once, at its last gap: cases where one
            // holds several, and where a late sample fills the last of them first.
            std::map<int64_t, int> gapsInSlot;
            for (size_t i = 1; i < received.size(); ++i)
                if (received[i] - received[i - 1] >= 15 * Millisecond)
                    ++gapsInSlot[int64_t(std::floor(double(received[i - 1] + 10 * Millisecond) / 1e9
                                                    / (longest / 50)))];
            RC_CLASSIFY(std::any_of(gapsInSlot.cbegin(), gapsInSlot.cend(),
                                    [](const auto &slot) { return slot.second > 1; }),
                        "a bucket of the longest window with several gaps");
            const auto value = [](uint64_t time) { return double((time / Millisecond * 37) % 1000); };
            ActiveScalar late(nullptr, 0, 100, 50, {0.1, longest});
            ActiveScalar ordered(nullptr, 0, 100, 50, {0.1, longest});
            for (const Arrival &arrival : arrivals) {
                late.addData({arrival.time, value(arrival.time)});
                if (*rc::gen::inRange(0, 40) == 0)
                    late.valueAtTime(double(*rc::gen::inRange(0, count + 1)) / 100);
            }
            for (uint64_t time : received)
                ordered.addData({time, value(time)});

            RC_ASSERT(late.rawSampleCount() == ordered.rawSampleCount());
            RC_ASSERT(late.rawPoints() == ordered.rawPoints());
            for (int tenth = 0; tenth <= 10 * (count + 1); ++tenth) {
                const double a = late.valueAtTime(double(tenth) / 1000);
                const double b = ordered.valueAtTime(double(tenth) / 1000);
                RC_ASSERT((std::isnan(a) && std::isnan(b)) || a == b);
            }
            // A window shorter than the link's run is trimmed as it goes.
            if (longest == 10 && count < 900)
                RC_ASSERT(drawnLine(late.points(1)).breaks == drawnLine(ordered.points(1)).breaks);
            // Every window's line, between its breaks, reaches the lowest and highest
            // sample received there, and its points are samples (a late sample older
            // than the ring's oldest is dropped: the window has no place for it then).
            const QList<QPointF> kept = late.rawPoints();
            for (int window = 0; window < late.windowCount(); ++window) {
                const QList<QPointF> &points = late.points(window);
                RC_ASSERT(inTimeOrder(points));
                if (points.isEmpty())
                    continue;
                // Read from the oldest, the points are buckets' pairs and single breaks.
                for (qsizetype i = 0; i < points.size(); ++i) {
                    if (std::isnan(points[i].y()))
                        continue;
                    RC_ASSERT(i + 1 < points.size() && !std::isnan(points[i + 1].y()));
                    RC_ASSERT(points[i + 1].x() - points[i].x() <= late.bucketWidth(window));
                    ++i;
                }
                const Drawn drawn = drawnLine(points);
                for (const QPointF &point : points)
                    RC_ASSERT(std::isnan(point.y()) || point.y() == value(uint64_t(std::llround(point.x() * 1e9))));
                for (uint64_t time : received) {
                    const double t = double(time) / 1e9;
                    if (t < points.first().x() || t < kept.first().x() || t > points.last().x())
                        continue;
                    const auto segment = std::lower_bound(drawn.breaks.cbegin(), drawn.breaks.cend(), t)
                                         - drawn.breaks.cbegin();
                    const QPointF extremes = drawn.extremes[segment];
                    RC_ASSERT(extremes.x() <= value(time) && value(time) <= extremes.y());
                }
            }
        });
    }

    // A ring of 100 s at 1 kHz (100,001 samples) takes its late samples in batches of
    // 4,096, its most: links where many come late, over more than a ring's worth of
    // samples, so that whole batches take their places, some with the ring full and its
    // oldest leaving, and some once the read-out is asked first. The ring and its
    // read-out end as the same samples in time order leave them.
    void largeBatchesOfLateSamplesKeepWhatSamplesInOrderKeep_data()
    {
        QTest::addColumn<int>("lateEvery");
        QTest::addColumn<int>("delay");     // in samples
        QTest::addColumn<int>("readEvery"); // samples between read-outs, 0: none
        QTest::newRow("every 2nd, 1.5 s late") << 2 << 1500 << 0;
        QTest::newRow("every 2nd, 1.5 s late, read every 3 s") << 2 << 1500 << 3000;
        QTest::newRow("every 10th, 5 s late") << 10 << 5000 << 0;
        QTest::newRow("every 3rd, 20 ms late, read every 7 s") << 3 << 20 << 7000;
        QTest::newRow("every 2nd, 12 s late (batches wider than the delay)") << 2 << 12000 << 0;
    }
    void largeBatchesOfLateSamplesKeepWhatSamplesInOrderKeep()
    {
        QFETCH(int, lateEvery);
        QFETCH(int, delay);
        QFETCH(int, readEvery);
        constexpr int Count = 130'000;
        const auto value = [](uint64_t step) { return double((step * 37) % 1000); };
        ActiveScalar late(nullptr, 0, 1000, 100, {1, 100});
        ActiveScalar ordered(nullptr, 0, 1000, 100, {1, 100});
        QCOMPARE(late.rawCapacity(), size_t(100'001));
        std::vector<std::pair<int, uint64_t>> arrivals;
        for (int i = 1; i <= Count; ++i)
            arrivals.emplace_back(i > 2 && i % lateEvery == 0 ? i + delay : i, uint64_t(i));
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        int sinceRead = 0;
        for (const auto &[at, step] : arrivals) {
            late.addData({step * Millisecond, value(step)});
            if (readEvery > 0 && ++sinceRead == readEvery) {
                sinceRead = 0;
                late.valueAtTime(double(at) / 1000);
            }
        }
        for (int i = 1; i <= Count; ++i)
            ordered.addData({uint64_t(i) * Millisecond, value(uint64_t(i))});
        QCOMPARE(late.rawSampleCount(), ordered.rawSampleCount());
        QVERIFY(late.rawPoints() == ordered.rawPoints());
        // The read-out between samples, at them, in the oldest kept and past the newest.
        for (int tenth = 0; tenth <= 10 * (Count + 1); tenth += 7) {
            const double a = late.valueAtTime(double(tenth) / 10000);
            const double b = ordered.valueAtTime(double(tenth) / 10000);
            QVERIFY2((std::isnan(a) && std::isnan(b)) || a == b, qPrintable(QString::number(tenth)));
        }
        QVERIFY(drawnLine(late.points(1)).breaks == drawnLine(ordered.points(1)).breaks);
    }

    // Generated links at 1 kHz where every 2nd, 3rd or 10th sample comes late by up to
    // several windows: while they are on their way each sample in order follows a gap,
    // and once they came none is missing. A window holds at most a few points a bucket
    // of the span it keeps (at most twice its x range), however many gaps the link
    // opens and fills, and draws what the same samples in time order draw.
    void aWindowStaysWithinItsWidthOverALateLink()
    {
        HALVORA_CHECK_RULE("a window's points stay within a few a bucket however many samples come late", [] {
            const int buckets = *rc::gen::inRange(1, 40);
            const int stepsPerBucket = *rc::gen::inRange(1, 40);
            const int lateEvery = *rc::gen::element(2, 3, 10);
            const int windowSteps = buckets * stepsPerBucket;
            const int count = *rc::gen::inRange(2, 4 * windowSteps + 2);
            const int delay = *rc::gen::inRange(1, 2 * windowSteps + 2);
            RC_CLASSIFY(count / lateEvery > 8 * buckets, "more late samples than 8 a bucket");
            RC_CLASSIFY(count > 2 * windowSteps, "longer than twice the window");
            RC_CLASSIFY(delay > windowSteps, "late by more than the window");
            RC_CLASSIFY(stepsPerBucket > 8, "more than 8 samples a bucket");
            const std::vector<uint64_t> arrivals = lateArrivals(count, lateEvery, delay);
            const auto value = [](uint64_t time) { return double((time / Millisecond * 37) % 1000); };
            const double range = double(windowSteps) / 1000;
            ActiveScalar late(nullptr, 0, 1000, buckets, {range});
            ActiveScalar ordered(nullptr, 0, 1000, buckets, {range});
            // Bounded at every arrival, not only once the late ones came.
            const qsizetype bound = 8 * (2 * qsizetype(buckets) + 2);
            qsizetype most = 0;
            for (uint64_t time : arrivals) {
                late.addData({time, value(time)});
                most = std::max(most, late.points(0).size());
            }
            for (int i = 1; i <= count; ++i)
                ordered.addData({uint64_t(i) * Millisecond, value(uint64_t(i) * Millisecond)});
            RC_ASSERT(most <= bound);
            RC_ASSERT(inTimeOrder(late.points(0)));
            // Untrimmed, the window draws all the samples: no break, one line.
            if (count < windowSteps) {
                RC_ASSERT(drawnLine(late.points(0)).breaks.isEmpty());
                RC_ASSERT(drawnLine(late.points(0)).extremes == drawnLine(ordered.points(0)).extremes);
            }
        });
    }

    // Generated links at 1 kHz where every 2nd, 3rd or 10th sample comes late, some by
    // more than the window's x range, and some samples never come. Where the chart
    // shows the window (its x range up to the newest sample) it shows what the same
    // samples in time order show: the breaks, and the lowest and highest value between
    // them; a late sample the chart no longer shows changes nothing there.
    void aLateSampleTheChartNoLongerShowsLeavesWhatItShows()
    {
        HALVORA_CHECK_RULE("a window shows what the samples in order show, however late they come", [] {
            const int buckets = *rc::gen::inRange(1, 40);
            const int stepsPerBucket = *rc::gen::inRange(1, 20);
            const int lateEvery = *rc::gen::element(2, 3, 10);
            const int windowSteps = buckets * stepsPerBucket;
            const int count = *rc::gen::inRange(2, 5 * windowSteps + 2);
            const int delay = *rc::gen::inRange(1, 3 * windowSteps + 2);
            // The window lets a late sample's points go once they and two buckets after
            // them lie before what the chart shows.
            RC_TAG(delay > windowSteps + 2 * stepsPerBucket + lateEvery ? "late by more than the window shows"
                                                                        : "late within what the window shows");
            RC_CLASSIFY(count > 2 * windowSteps, "longer than twice the window");
            const std::vector<uint64_t> arrivals = lateArrivals(count, lateEvery, delay);
            std::vector<uint64_t> received;
            for (int i = 1; i <= count; ++i)
                received.push_back(uint64_t(i) * Millisecond);
            const auto value = [](uint64_t time) { return double((time / Millisecond * 37) % 1000); };
            const double range = double(windowSteps) / 1000;
            ActiveScalar late(nullptr, 0, 1000, buckets, {range});
            ActiveScalar ordered(nullptr, 0, 1000, buckets, {range});
            for (uint64_t time : arrivals)
                late.addData({time, value(time)});
            for (uint64_t time : received)
                ordered.addData({time, value(time)});

            const double from = ordered.lastTime() - range;
            // What the chart draws: from the last point before the x range on.
            const auto shown = [from](const QList<QPointF> &points) {
                auto first = std::lower_bound(points.cbegin(), points.cend(), from,
                                              [](const QPointF &p, double x) { return p.x() < x; });
                if (first != points.cbegin())
                    --first;
                return QList<QPointF>(first, points.cend());
            };
            const QList<QPointF> shownLate = shown(late.points(0));
            const QList<QPointF> shownOrdered = shown(ordered.points(0));
            RC_ASSERT(inTimeOrder(late.points(0)));
            // The breaks it shows, and between them the extremes of the stretches it
            // shows whole.
            const auto visible = [from](const QList<QPointF> &points) {
                Drawn drawn = drawnLine(points);
                while (!drawn.breaks.isEmpty() && drawn.breaks.first() < from) {
                    drawn.breaks.removeFirst();
                    drawn.extremes.removeFirst();
                }
                drawn.extremes.removeFirst();
                return drawn;
            };
            const Drawn a = visible(shownLate);
            const Drawn b = visible(shownOrdered);
            RC_ASSERT(a.breaks == b.breaks);
            RC_ASSERT(a.extremes == b.extremes);
        });
    }

    // A stream that starts at 18.25 s with a sample every 0.25 s, and stops for 3 s
    // after 19 s (the value is the time). A value shows only where the chart draws a
    // line: at a sample, and between two samples the next one's; no value before the
    // first sample, inside the gap or past the newest sample, where a 0 or the next
    // sample's value would pass for one the signal had there.
    void valueAtTime_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("value");
        QTest::newRow("long before the first sample") << 0.1 << qQNaN();
        QTest::newRow("just before the first sample") << 18.2 << qQNaN();
        QTest::newRow("at the first sample") << 18.25 << 18.25;
        QTest::newRow("between samples") << 18.3 << 18.5;
        QTest::newRow("at a sample") << 18.5 << 18.5;
        QTest::newRow("at the last sample before the gap") << 19.0 << 19.0;
        QTest::newRow("just after the last sample before the gap") << 19.01 << qQNaN();
        QTest::newRow("where the next sample was missing") << 19.25 << qQNaN();
        QTest::newRow("inside the gap") << 20.5 << qQNaN();
        QTest::newRow("just before the first sample after the gap") << 21.99 << qQNaN();
        QTest::newRow("at the first sample after the gap") << 22.0 << 22.0;
        QTest::newRow("between samples after the gap") << 22.1 << 22.25;
        QTest::newRow("at the newest") << 22.5 << 22.5;
        QTest::newRow("after the newest") << 22.6 << qQNaN();
    }
    void valueAtTime()
    {
        QFETCH(double, time);
        QFETCH(double, value);
        ActiveScalar scalar(nullptr, 0, 4, 10, {1, 10});
        QVERIFY(qIsNaN(scalar.valueAtTime(time)));
        QVERIFY(qIsNaN(scalar.newestValue()));
        QList<Sample> samples;
        for (int quarter : {73, 74, 75, 76, 88, 89, 90})
            samples.append({uint64_t(quarter) * Second / 4, quarter / 4.0});
        feed(scalar, samples);
        if (qIsNaN(value))
            QVERIFY2(qIsNaN(scalar.valueAtTime(time)), qPrintable(QString::number(scalar.valueAtTime(time))));
        else
            QCOMPARE(scalar.valueAtTime(time), value);
        QCOMPARE(scalar.newestValue(), 22.5);
    }

    // The raw samples stay within the longest x range at the signal's rate: an hour
    // at 1 kHz keeps the last 1000 s and still answers look-ups from them.
    void rawSamplesStayBounded()
    {
        ActiveScalar scalar(nullptr, 0, 1000, 100, {1, 10, 100, 1000});
        const size_t capacity = scalar.rawCapacity();
        QVERIFY(capacity >= 1000 * 1000);
        QVERIFY(capacity <= 1001 * 1000);
        const uint64_t samples = 3600 * 1000;
        for (uint64_t i = 1; i <= samples; ++i)
            scalar.addData({i * Millisecond, double(i)});
        QCOMPARE(size_t(scalar.rawSampleCount()), capacity);
        QCOMPARE(scalar.newestValue(), double(samples));
        const uint64_t oldestKept = samples - capacity + 1;
        QCOMPARE(scalar.valueAtTime(double(oldestKept * Millisecond) / 1e9), double(oldestKept));
        // Before the oldest kept sample the value is gone: none is shown.
        QVERIFY(qIsNaN(scalar.valueAtTime(0)));
        QCOMPARE(scalar.valueAtTime(3000), 3000.0 * 1000);
        QCOMPARE(scalar.valueAtTime(3599.9995), 3600.0 * 1000);
        for (int w = 0; w < 4; ++w)
            QVERIFY(scalar.points(w).size() <= 2 * 2 * 100 + 4);
    }

    // Told that the board's clock started again, the buffer starts again: the samples
    // of the clock before, late ones still waiting too, and their extremes are gone,
    // and the new clock's samples are taken in order from its first.
    void aClockThatStartedAgainStartsAgain()
    {
        ActiveScalar scalar(nullptr, 0, 100, 50, {1, 10});
        for (uint64_t ms = 30'000; ms <= 36'000; ms += 20)
            scalar.addData({ms * Millisecond, 100});
        scalar.addData({35'010 * Millisecond, 500}); // late, waiting to take its place
        const uint64_t version = scalar.windowVersion(1);
        scalar.clockRestarted();
        QCOMPARE(scalar.rawSampleCount(), 0);
        QCOMPARE(scalar.lastTime(), 0.0);
        QVERIFY(scalar.windowVersion(1) != version);
        for (uint64_t ms = 1000; ms <= 3000; ms += 10)
            scalar.addData({ms * Millisecond, ms == 2000 ? -3.0 : 2.0});
        QCOMPARE(scalar.lastTime(), 3.0);
        QCOMPARE(scalar.rawSampleCount(), 201);
        QCOMPARE(scalar.valueAtTime(2.0), -3.0);
        QVERIFY(std::isnan(scalar.valueAtTime(0.5)));
        for (int w = 0; w < scalar.windowCount(); ++w) {
            for (const QPointF &point : scalar.points(w))
                QVERIFY(point.x() >= 1 && point.x() <= 3 && !std::isnan(point.y()));
            QCOMPARE(scalar.windowMinimum(w), -3.0);
            QCOMPARE(scalar.windowMaximum(w), 2.0);
        }
    }

    void bucketCountIsAtLeastOne_data()
    {
        QTest::addColumn<int>("buckets");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }
    void bucketCountIsAtLeastOne()
    {
        QFETCH(int, buckets);
        ActiveScalar scalar(nullptr, 0, 10, buckets, {1});
        QCOMPARE(scalar.bucketWidth(0), 1.0);
        for (int i = 1; i <= 35; ++i)
            scalar.addData({uint64_t(i) * 100 * Millisecond, double(i)});
        QVERIFY(scalar.points(0).size() >= 4);
    }

    void refusalIsToldOnce()
    {
        ActiveScalar scalar(nullptr, 0, 10, 10, {1});
        QSignalSpy changed(&scalar, &ActiveScalar::refusedChanged);
        QVERIFY(!scalar.refused());
        scalar.streamRefused();
        scalar.streamRefused();
        QVERIFY(scalar.refused());
        QCOMPARE(changed.size(), 1);
    }

    void enabledNotifiesChanges()
    {
        ActiveScalar scalar(nullptr, 0, 10, 10, {1});
        QSignalSpy changed(&scalar, &ActiveScalar::enabledChanged);
        QVERIFY(!scalar.property("enabled").toBool());
        scalar.setProperty("enabled", true);
        scalar.setProperty("enabled", true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(scalar.property("ODR").value<uint16_t>(), uint16_t(10));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ActiveScalar)
#include "tst_ActiveScalar.moc"
