#include "ActiveScalar.h"
#include "AxisSetting.h"
#include "AxisTicks.h"
#include "BasicSlDataType.h"
#include "ExternalMonitor_signalViewBuffer.h"
#include "Interface.h"
#include "RawSampleBudget.h"
#include "RegisteredTest.h"
#include "SeriesLineItem.h"
#include "SimulinkSignal.h"
#include "StreamableNode.h"
#include "PlottedModel.h"
#include "plotContainer.h"

#include <QLineSeries>
#include <QPointer>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace monitoring;
using SimulinkDataTypes::SimulinkSignal;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using plottest::Model;

// The shown chart, fed with samples at a step of their own.
struct Chart : plottest::Chart
{
    void feed(int slot, const QList<double> &values, double seconds = 0.01)
    {
        ActiveScalar *scalar = container.scalarAt(slot);
        for (double value : values) {
            time += uint64_t(seconds * 1e9);
            scalar->addData({time, value});
        }
    }

    uint64_t time = 0;
};

// The major ticks a chart lays out for an axis as it is set now: a dynamic step that
// does not move a value at the ends of the range never ends (infinite).
double ticksOn(const QValueAxis &axis)
{
    if (axis.tickType() == QValueAxis::TicksFixed)
        return axis.tickCount();
    const double interval = axis.tickInterval();
    if (!(interval > 0) || axis.max() + interval == axis.max() || axis.min() + interval == axis.min())
        return Inf;
    return (axis.max() - axis.min()) / interval;
}

} // namespace

class tst_plotContainer : public QObject
{
    Q_OBJECT

private slots:
    void automaticRange_data()
    {
        QTest::addColumn<QList<QList<double>>>("slotValues");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // Where the axis counts its ticks from: 0 when a tick lies on it.
        QTest::addColumn<double>("tickAnchor");
        QTest::newRow("no signal") << QList<QList<double>>{} << -1.0 << 1.0 << 0.0;
        QTest::newRow("a signal without samples") << QList<QList<double>>{{}} << -1.0 << 1.0 << 0.0;
        // [-2, 12] with ticks 3.5 apart: the tick at 1.5 moves onto 0.
        QTest::newRow("0 to 10") << QList<QList<double>>{{0, 10}} << -3.5 << 10.5 << 0.0;
        QTest::newRow("0 to 10 over two slots") << QList<QList<double>>{{0, 4}, {10}} << -3.5 << 10.5 << 0.0;
        QTest::newRow("constant 5: no tick near 0") << QList<QList<double>>{{5, 5, 5}} << 4.0 << 6.0 << 4.0;
        QTest::newRow("infinities and NaN among 0 to 10")
            << QList<QList<double>>{{0, Inf, NaN, -Inf, 10, NaN}} << -3.5 << 10.5 << 0.0;
        QTest::newRow("only infinities and NaN") << QList<QList<double>>{{Inf, -Inf, NaN}} << -1.0 << 1.0 << 0.0;
        QTest::newRow("negative constant") << QList<QList<double>>{{-5}} << -6.0 << -4.0 << -6.0;
    }
    void automaticRange()
    {
        QFETCH(QList<QList<double>>, slotValues);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, tickAnchor);
        Model model;
        Chart chart;
        for (int slot = 0; slot < slotValues.size(); ++slot) {
            chart.container.addSignal(model.signal(100), {0, 0}, slot);
            chart.feed(slot, slotValues[slot]);
        }
        QSignalSpy minChanged(&chart.container, &plotContainer::yMinChanged);
        chart.container.qSGUpdate();
        QCOMPARE(chart.container.yMin(), low);
        QCOMPARE(chart.container.yMax(), high);
        QCOMPARE(chart.yAxis.min(), low);
        QCOMPARE(chart.yAxis.max(), high);
        QCOMPARE(chart.yAxis.tickType(), QValueAxis::TicksDynamic);
        QCOMPARE(chart.yAxis.tickAnchor(), tickAnchor);
        QCOMPARE(chart.yAxis.tickInterval(), (high - low) / 4);
        QCOMPARE(minChanged.size(), 1);
        // Nothing new: the next frame changes nothing.
        chart.container.qSGUpdate();
        QCOMPARE(minChanged.size(), 1);
    }

    // The automatic range and its tick step change together: at no step between them
    // does the axis hold a small step over a wide range, for which a chart lays out
    // hundreds of ticks and their labels (seconds on the first frame of a workspace).
    void tickStepNeverSpreadsOverAWideRange_data()
    {
        QTest::addColumn<QList<double>>("before");
        QTest::addColumn<QList<double>>("after");
        QTest::newRow("first frame, from the default range") << QList<double>{} << QList<double>{0.5, 0.5};
        QTest::newRow("narrowing") << QList<double>{-1000, 1000} << QList<double>{0.1, 0.2};
        QTest::newRow("widening") << QList<double>{0.1, 0.2} << QList<double>{-1000, 1000};
    }
    void tickStepNeverSpreadsOverAWideRange()
    {
        QFETCH(QList<double>, before);
        QFETCH(QList<double>, after);
        Model model;
        Chart chart;
        chart.container.addSignal(model.signal(100), {0, 0}, 0);
        if (!before.isEmpty()) {
            chart.feed(0, before);
            chart.container.qSGUpdate();
        }
        double mostTicks = 0;
        const auto count = [&] {
            const QValueAxis &axis = chart.yAxis;
            if (axis.tickType() == QValueAxis::TicksDynamic && axis.tickInterval() > 0)
                mostTicks = std::max(mostTicks, (axis.max() - axis.min()) / axis.tickInterval());
        };
        connect(&chart.yAxis, &QValueAxis::rangeChanged, this, count);
        connect(&chart.yAxis, &QValueAxis::tickIntervalChanged, this, count);
        connect(&chart.yAxis, &QValueAxis::tickTypeChanged, this, count);
        chart.feed(0, after, 20); // a new 10 s page: only the new values count
        chart.container.qSGUpdate();
        QCOMPARE(chart.yAxis.tickInterval(), (chart.yAxis.max() - chart.yAxis.min()) / 4);
        QVERIFY2(mostTicks <= 4 + 1e-9, qPrintable(QString::number(mostTicks)));
    }

    // Whatever range the user or a signal gives, the y axis holds a bounded number of
    // ticks after every path that changes its range or its step: a chart lays out every
    // tick and its label before it draws again, and a tick step that no longer moves a
    // value of the range's size never ends that layout.
    void yTicksStayBoundedOnEveryPath_data()
    {
        QTest::addColumn<double>("upperLimit");
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("limit 20000, no signal") << 20000.0 << QList<double>{};
        QTest::newRow("limit 1e19, no signal") << 1e19 << QList<double>{};
        QTest::newRow("limit 1e19, small signal") << 1e19 << QList<double>{0.1, 0.2};
        QTest::newRow("limit 1000, signal at 1e16") << 1000.0 << QList<double>{1e16, 1e16};
        QTest::newRow("limit 1e19, signal from -1e308 to 1e308") << 1e19 << QList<double>{-1e308, 1e308};
    }
    void yTicksStayBoundedOnEveryPath()
    {
        QFETCH(double, upperLimit);
        QFETCH(QList<double>, values);
        Model model;
        Chart chart;
        chart.container.addSignal(model.signal(100), {0, 0}, 0);
        chart.feed(0, values);
        double mostTicks = 0;
        QString where;
        const auto count = [&](const char *path) {
            const double ticks = ticksOn(chart.yAxis);
            if (ticks > mostTicks) {
                mostTicks = ticks;
                where = QString::fromLatin1(path);
            }
        };
        connect(&chart.yAxis, &QValueAxis::rangeChanged, this, [&] { count("a range change"); });
        connect(&chart.yAxis, &QValueAxis::tickIntervalChanged, this, [&] { count("a step change"); });
        connect(&chart.yAxis, &QValueAxis::tickTypeChanged, this, [&] { count("a tick type change"); });

        chart.container.qSGUpdate();
        count("the first frame");
        chart.container.setAutoRange(false);
        count("Auto Range off");
        chart.container.setYMax(upperLimit);
        count("the upper limit");
        chart.container.qSGUpdate();
        count("a frame with the user's limits");
        chart.container.setAutoRange(true);
        count("Auto Range on");
        chart.container.qSGUpdate();
        count("a frame after Auto Range");
        chart.container.setAutoRange(false);
        chart.container.setYMin(-upperLimit);
        chart.container.setAutoRange(true);
        count("Auto Range on after both limits");
        QVERIFY2(mostTicks <= AxisTicks::MaxTicks,
                 qPrintable(QStringLiteral("%1 ticks after %2").arg(mostTicks).arg(where)));
        QCOMPARE(chart.yAxis.tickType(), QValueAxis::TicksDynamic);
    }

    // The container asks for coarse steps on its own; the bound must hold for any
    // step a caller asks for, on a fresh axis and on one that already has ticks.
    void everyStepAskedForStaysBounded_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("interval");
        QTest::addColumn<bool>("alreadyDynamic");
        QTest::newRow("step 1 over a million") << 0.0 << 1e6 << 1.0 << false;
        QTest::newRow("step 1 over a million, axis with ticks") << 0.0 << 1e6 << 1.0 << true;
        QTest::newRow("step 0.001 over -500..500") << -500.0 << 500.0 << 0.001 << true;
        QTest::newRow("no step over -1e300..1e300") << -1e300 << 1e300 << 0.0 << false;
    }
    void everyStepAskedForStaysBounded()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, interval);
        QFETCH(bool, alreadyDynamic);
        QValueAxis axis;
        if (alreadyDynamic)
            QVERIFY(AxisSetting::apply(&axis, 0, 1, {true, 0, 0.1}));
        double mostTicks = 0;
        const auto count = [&] { mostTicks = std::max(mostTicks, ticksOn(axis)); };
        connect(&axis, &QValueAxis::rangeChanged, this, count);
        connect(&axis, &QValueAxis::tickIntervalChanged, this, count);
        connect(&axis, &QValueAxis::tickTypeChanged, this, count);
        QVERIFY(AxisSetting::apply(&axis, min, max, {true, 0, interval}));
        count();
        QCOMPARE(axis.tickType(), QValueAxis::TicksDynamic);
        QVERIFY2(mostTicks <= AxisTicks::MaxTicks, qPrintable(QString::number(mostTicks)));
    }

    // The x axis gets its tick step from the container together with its range (a
    // tenth of the x range), so that a change of the x range never leaves the step of
    // one range over the other.
    void xTicksFollowTheXRange()
    {
        Model model;
        Chart chart;
        chart.container.addSignal(model.signal(100), {0, 0}, 0);
        chart.feed(0, {1, 2}, 1e6); // a board that has run for days
        double mostTicks = 0;
        const auto count = [&] { mostTicks = std::max(mostTicks, ticksOn(chart.xAxis)); };
        connect(&chart.xAxis, &QValueAxis::rangeChanged, this, count);
        connect(&chart.xAxis, &QValueAxis::tickIntervalChanged, this, count);
        connect(&chart.xAxis, &QValueAxis::tickTypeChanged, this, count);
        for (uint index : {3u, 0u, 2u, 0u, 1u}) {
            chart.container.setXRangeIndex(index);
            chart.container.qSGUpdate();
            const double range = chart.container.getXRanges()[int(index)];
            QCOMPARE(chart.xAxis.max() - chart.xAxis.min(), range);
            QCOMPARE(chart.xAxis.tickType(), QValueAxis::TicksDynamic);
            QCOMPARE(chart.xAxis.tickInterval(), range / 10);
        }
        QVERIFY2(mostTicks <= 10 + 1e-9, qPrintable(QString::number(mostTicks)));
    }

    void fixedRangeIsKeptWithoutAutoRange()
    {
        Model model;
        Chart chart;
        chart.container.setAutoRange(false);
        chart.container.addSignal(model.signal(100), {0, 0}, 0);
        chart.feed(0, {1000, -1000});
        chart.container.qSGUpdate();
        QCOMPARE(chart.yAxis.min(), -200.0);
        QCOMPARE(chart.yAxis.max(), 200.0);
        // The user's limits are divided evenly, wherever 0 lies.
        QCOMPARE(chart.yAxis.tickType(), QValueAxis::TicksFixed);
    }

    void xRange_data()
    {
        QTest::addColumn<uint>("rangeIndex");
        QTest::addColumn<bool>("paged");
        QTest::addColumn<double>("latest");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("10 s paged") << 1u << true << 37.2 << 30.0 << 40.0;
        QTest::newRow("10 s scrolling") << 1u << false << 37.2 << 27.2 << 37.2;
        QTest::newRow("1 s paged") << 0u << true << 37.2 << 37.0 << 38.0;
        QTest::newRow("1000 s paged") << 3u << true << 37.2 << 0.0 << 1000.0;
        QTest::newRow("at a page's end") << 1u << true << 40.0 << 40.0 << 50.0;
        QTest::newRow("no samples, paged") << 1u << true << 0.0 << 0.0 << 10.0;
        QTest::newRow("no samples, scrolling") << 1u << false << 0.0 << -10.0 << 0.0;
    }
    void xRange()
    {
        QFETCH(uint, rangeIndex);
        QFETCH(bool, paged);
        QFETCH(double, latest);
        QFETCH(double, from);
        QFETCH(double, to);
        Model model;
        Chart chart;
        chart.container.addSignal(model.signal(100), {0, 0}, 2);
        if (latest > 0)
            chart.feed(2, {1}, latest);
        chart.container.setDynamicXrange(paged);
        chart.container.setXRangeIndex(rangeIndex);
        chart.container.qSGUpdate();
        QCOMPARE(chart.xAxis.min(), from);
        QCOMPARE(chart.xAxis.max(), to);
    }

    void xRangeIndexStaysWithinTheRanges()
    {
        plotContainer container;
        QSignalSpy changed(&container, &plotContainer::xRangeIndexChanged);
        container.setXRangeIndex(3);
        container.setXRangeIndex(4);
        QCOMPARE(container.xRangeIndex(), 3u);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(container.getXRanges(), (QList<double>{1, 10, 100, 1000}));
    }

    void yLimitWrites_data()
    {
        QTest::addColumn<bool>("writeMinimum");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::newRow("minimum below the maximum") << true << -50.0 << -50.0 << 200.0;
        QTest::newRow("minimum above the maximum") << true << 300.0 << -200.0 << 200.0;
        QTest::newRow("minimum equal to the maximum") << true << 200.0 << -200.0 << 200.0;
        QTest::newRow("maximum above the minimum") << false << 50.0 << -200.0 << 50.0;
        QTest::newRow("maximum below the minimum") << false << -300.0 << -200.0 << 200.0;
    }
    void yLimitWrites()
    {
        QFETCH(bool, writeMinimum);
        QFETCH(double, value);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        Chart chart;
        chart.container.setAutoRange(false);
        QSignalSpy minChanged(&chart.container, &plotContainer::yMinChanged);
        QSignalSpy maxChanged(&chart.container, &plotContainer::yMaxChanged);
        chart.container.setProperty(writeMinimum ? "yMin" : "yMax", value);
        QCOMPARE(chart.container.yMin(), minimum);
        QCOMPARE(chart.container.yMax(), maximum);
        QCOMPARE(chart.yAxis.min(), minimum);
        QCOMPARE(chart.yAxis.max(), maximum);
        // Refused or not, the screen hears back.
        QCOMPARE(minChanged.size(), writeMinimum ? 1 : 0);
        QCOMPARE(maxChanged.size(), writeMinimum ? 0 : 1);
    }

    // A drop on each kind of slot: the old signal's subscription ends and its buffers
    // go, with or without the chart's series, and exactly the new one streams.
    // A limit that is not taken says why; one that is taken clears what was said.
    void refusedLimitSaysWhy_data()
    {
        QTest::addColumn<double>("upper");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("note");
        QTest::newRow("lower limit above the upper one")
            << 200.0 << "yMin" << 300.0 << "The lower limit must lie below the upper limit, 200.";
        QTest::newRow("lower limit on the upper one")
            << 200.0 << "yMin" << 200.0 << "The lower limit must lie below the upper limit, 200.";
        QTest::newRow("upper limit below the lower one")
            << 200.0 << "yMax" << -300.0 << "The upper limit must lie above the lower limit, -200.";
        QTest::newRow("not a number") << 200.0 << "yMax" << NaN << "The upper limit must be a finite number.";
        QTest::newRow("infinite") << 200.0 << "yMin" << -Inf << "The lower limit must be a finite number.";
        QTest::newRow("a range too wide to draw")
            << 1e308 << "yMin" << -1e308 << "The range from -1e+308 to 1e+308 is too wide to draw.";
    }
    void refusedLimitSaysWhy()
    {
        QFETCH(double, upper);
        QFETCH(QString, limit);
        QFETCH(double, value);
        QFETCH(QString, note);
        Chart chart;
        chart.container.setAutoRange(false);
        chart.container.setYMax(upper);
        QSignalSpy noted(&chart.container, SIGNAL(limitNoteChanged()));
        QVERIFY2(noted.isValid(), "the container tells no reason for a refused limit");
        chart.container.setProperty(qPrintable(limit), value);
        QCOMPARE(chart.container.property("limitNote").toString(), note);
        QCOMPARE(chart.container.yMin(), -200.0);
        QCOMPARE(chart.container.yMax(), upper);
        QCOMPARE(noted.size(), 1);
        chart.container.setYMax(150);
        QCOMPARE(chart.container.property("limitNote").toString(), QString());
        QCOMPARE(chart.container.yMax(), 150.0);
    }

    void dropOnSlot_data()
    {
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<bool>("withSeries");
        QTest::newRow("empty slot, series set") << false << true;
        QTest::newRow("empty slot, no series yet") << false << false;
        QTest::newRow("occupied slot, series set") << true << true;
        QTest::newRow("occupied slot, no series yet") << true << false;
    }
    void dropOnSlot()
    {
        QFETCH(bool, occupied);
        QFETCH(bool, withSeries);
        Model model;
        SimulinkSignal *old = model.signal(100);
        SimulinkSignal *dropped = model.signal(250);
        plotContainer container;
        QLineSeries series[4];
        if (withSeries)
            container.setSeries(&series[0], &series[1], &series[2], &series[3]);
        QPointer<ActiveScalar> oldBuffer;
        QPointer<ExternalMonitor_signalViewBuffer> oldView;
        if (occupied) {
            container.addSignal(old, {0, 0}, 1);
            oldBuffer = container.scalarAt(1);
            oldView = container.viewBufferAt(1);
            oldBuffer->addData({1'000'000, 7});
            container.qSGUpdate();
            QCOMPARE(series[1].count(), withSeries ? 1 : 0);
        }
        container.addSignal(dropped, {1, 2}, 1);
        QCOMPARE(old->subscriptionCount(), 0);
        QVERIFY(oldBuffer.isNull());
        QVERIFY(oldView.isNull());
        QCOMPARE(series[1].count(), 0);
        QCOMPARE(dropped->subscriptionCount(), 1);
        QCOMPARE(container.signalAt(1), dropped);
        ActiveScalar *buffer = container.scalarAt(1);
        QVERIFY(buffer);
        QCOMPARE(buffer->parent(), &container);
        QCOMPARE(buffer->odr(), uint16_t(250));
        QCOMPARE(buffer->elementOffset(), dropped->elementOffset({1, 2}));
        QCOMPARE(buffer->windowCount(), 4);
        QCOMPARE(container.viewBufferAt(1)->parent(), &container);
        QVERIFY(qIsNaN(container.getLatestValue(1))); // no sample yet: no value
        buffer->addData({2'000'000, 3});
        QCOMPARE(container.getLatestValue(1), 3.0);
        QCOMPARE(container.getValueAtTime(1, 0.002), 3.0);
        QVERIFY(qIsNaN(container.getValueAtTime(1, 0.001))); // before the first sample: none

        container.removeSignal(dropped, 1);
        QCOMPARE(dropped->subscriptionCount(), 0);
        QCOMPARE(container.signalAt(1), nullptr);
        QVERIFY(qIsNaN(container.getLatestValue(1)));
    }

    // The board's answer to the request of slot 1, and what the user does after it:
    // "refuse", "acknowledge", "replace" (another element dropped on the slot),
    // "remove" (taken off by the legend). Only a refusal marks the slot, and only as
    // long as the refused element stays on it.
    void refusedStreamMarksItsSlot_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<int>("changes");
        QTest::newRow("refused") << QStringList{"refuse"} << true << 1;
        QTest::newRow("acknowledged") << QStringList{"acknowledge"} << false << 0;
        QTest::newRow("refused, then another element") << QStringList{"refuse", "replace"} << false << 2;
        QTest::newRow("refused, then removed") << QStringList{"refuse", "remove"} << false << 2;
        QTest::newRow("refused, then another element refused")
            << QStringList{"refuse", "replace", "refuse"} << true << 3;
    }
    void refusedStreamMarksItsSlot()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, marked);
        QFETCH(int, changes);
        Model model;
        Chart chart;
        SimulinkSignal *signal = model.signal(100);
        StreamableNode *node = model.nodes.back().get();
        chart.container.addSignal(model.signal(100), {0, 0}, 0);
        QSignalSpy changed(&chart.container, &plotContainer::refusedSlotsChanged);
        QPoint element{1, 2};
        chart.container.addSignal(signal, element, 1);
        for (const QString &step : script) {
            const auto key = signal->elementOffset({element.x(), element.y()});
            StreamSink *sink = model.interface.activations().find(key, node->referenceId());
            if (step == "refuse") {
                QVERIFY(sink);
                sink->onActivationRefused(key);
            } else if (step == "acknowledge") {
                QVERIFY(sink);
                sink->onActivationAck(key);
            } else if (step == "replace") {
                element = {0, 1};
                chart.container.addSignal(signal, element, 1);
            } else {
                chart.container.removeSignal(signal, 1);
            }
        }
        QCOMPARE(chart.container.refusedSlots(), (QList<bool>{false, marked, false, false}));
        QCOMPARE(chart.container.property("refusedSlots").value<QList<bool>>(), chart.container.refusedSlots());
        QCOMPARE(changed.size(), changes);
    }

    // Samples the board streamed at 10 ms that never came: the line that is drawn breaks
    // between the samples on either side of each gap in every x range (in a wide one
    // several gaps may share a pixel column and its break), and runs on where nothing
    // is missing.
    void missingSamplesBreakTheDrawnLine()
    {
        Model model;
        Chart chart;
        SeriesLineItem lines;
        chart.container.setLines(&lines);
        chart.container.addSignal(model.signal(100), {0, 0}, 0);
        chart.feed(0, {1, 2, 3});
        chart.feed(0, {4, 5, 6}, 0.05); // four samples lost before each of these
        const QList<std::pair<double, double>> gaps{{0.03, 0.08}, {0.08, 0.13}, {0.13, 0.18}};
        for (uint index = 0; index < uint(chart.container.getXRanges().size()); ++index) {
            chart.container.setXRangeIndex(index);
            chart.container.qSGUpdate();
            const QList<QPointF> drawn = lines.points(0);
            const auto where = qPrintable(QStringLiteral("x range %1").arg(chart.container.getXRanges()[index]));
            QVERIFY2(std::any_of(drawn.cbegin(), drawn.cend(), [](QPointF p) { return std::isnan(p.y()); }), where);
            for (qsizetype i = 1; i < drawn.size(); ++i) {
                if (std::isnan(drawn[i - 1].y()) || std::isnan(drawn[i].y()))
                    continue;
                for (const auto &[from, to] : gaps)
                    QVERIFY2(drawn[i - 1].x() > from + 1e-9 || drawn[i].x() < to - 1e-9, where);
            }
            if (index == 0) {
                QList<double> values;
                for (const QPointF &point : drawn)
                    values << point.y();
                QCOMPARE(values.size(), 9);
                const QList<double> expected{1, 2, 3, NaN, 4, NaN, 5, NaN, 6};
                for (qsizetype i = 0; i < values.size(); ++i)
                    QVERIFY(std::isnan(expected[i]) ? std::isnan(values[i]) : values[i] == expected[i]);
            }
        }
    }

    // A board's clock that started again, once the data channel has told it: the chart,
    // its x axis and its read-out go on with the new clock's samples, and nothing of the
    // clock before is drawn or read.
    void theChartFollowsAClockThatStartedAgain()
    {
        Model model;
        Chart chart;
        SimulinkSignal *signal = model.signal(100);
        chart.container.addSignal(signal, {0, 0}, 0);
        StreamableNode *node = model.nodes.back().get();
        StreamSink *sink = model.interface.activations().find(0, node->referenceId());
        QVERIFY(sink);
        sink->onActivationAck(0);
        const auto sample = [&](uint64_t milliseconds, double value) {
            const auto bytes = std::bit_cast<std::array<uint8_t, 8>>(value);
            sink->onSample(0, bytes, milliseconds * 1'000'000);
        };
        chart.container.setXRangeIndex(1); // 10 s
        for (uint64_t ms = 30'000; ms <= 36'000; ms += 10)
            sample(ms, 7);
        chart.container.qSGUpdate();
        QVERIFY(chart.xAxis.max() >= 36);
        sink->onClockRestarted(0);
        for (uint64_t ms = 1000; ms <= 3000; ms += 10)
            sample(ms, -2);
        chart.container.qSGUpdate();
        QVERIFY2(chart.xAxis.max() <= 10, qPrintable(QString::number(chart.xAxis.max())));
        const QList<QPointF> drawn = chart.series[0].points();
        QVERIFY(!drawn.isEmpty());
        for (const QPointF &point : drawn)
            QVERIFY2(point.x() >= 1 && point.x() <= 3 && point.y() == -2,
                     qPrintable(QStringLiteral("(%1, %2) drawn").arg(point.x()).arg(point.y())));
        QCOMPARE(chart.container.getLatestValue(0), -2.0);
        QCOMPARE(chart.container.getValueAtTime(0, 2.0), -2.0);
        QVERIFY(std::isnan(chart.container.getValueAtTime(0, 0.5)));
    }

    void dropsThatChangeNothing_data()
    {
        QTest::addColumn<uint16_t>("rate");
        QTest::addColumn<bool>("nullSignal");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QPoint>("element");
        QTest::newRow("a signal without a rate") << uint16_t(0) << false << 0 << QPoint(0, 0);
        QTest::newRow("no signal") << uint16_t(100) << true << 0 << QPoint(0, 0);
        QTest::newRow("a slot past the last") << uint16_t(100) << false << 4 << QPoint(0, 0);
        QTest::newRow("a negative slot") << uint16_t(100) << false << -1 << QPoint(0, 0);
        // Its offset would wrap to another element's, or ask the board for one it lacks.
        QTest::newRow("a row past the last") << uint16_t(100) << false << 0 << QPoint(2, 0);
        QTest::newRow("a column past the last") << uint16_t(100) << false << 0 << QPoint(0, 3);
        QTest::newRow("a column that wraps to element 0") << uint16_t(100) << false << 0 << QPoint(0, 8192);
        QTest::newRow("a negative row") << uint16_t(100) << false << 0 << QPoint(-1, 0);
    }
    void dropsThatChangeNothing()
    {
        QFETCH(uint16_t, rate);
        QFETCH(bool, nullSignal);
        QFETCH(int, slot);
        QFETCH(QPoint, element);
        Model model;
        SimulinkSignal *shown = model.signal(100);
        SimulinkSignal *dropped = model.signal(rate);
        plotContainer container;
        container.addSignal(shown, {0, 0}, 0);
        if (element != QPoint(0, 0))
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("Not plotting element (%1, %2) of root/1: it has 2 × 3")
                                                .arg(element.x())
                                                .arg(element.y())));
        container.addSignal(nullSignal ? nullptr : dropped, element, slot);
        QCOMPARE(container.signalAt(0), shown);
        QCOMPARE(shown->subscriptionCount(), 1);
        QCOMPARE(dropped->subscriptionCount(), 0);
        for (int other = 1; other < plotContainer::SlotCount; ++other)
            QCOMPARE(container.signalAt(other), nullptr);
        QVERIFY(qIsNaN(container.getLatestValue(slot)));
        QVERIFY(qIsNaN(container.getValueAtTime(slot, 1)));
    }

    // Each frame hands every slot's points of the chosen x range to its series (each
    // bucket's point once), and a paused chart that is shown keeps what it shows.
    void frameUpdateFillsTheSeries()
    {
        Model model;
        Chart chart;
        chart.container.addSignal(model.signal(100), {0, 0}, 0);
        chart.container.addSignal(model.signal(100), {0, 0}, 3);
        // Slot 3 first, so that slot 0's samples keep their 0.5 s grid on the shared clock.
        chart.feed(3, {9}, 0.5);
        chart.feed(0, {1, 2, 3, 4, 5}, 0.5);
        chart.container.qSGUpdate();
        QCOMPARE(chart.series[0].points(), (QList<QPointF>{{1, 1}, {1.5, 2}, {2, 3}, {2.5, 4}, {3, 5}}));
        QCOMPARE(chart.series[3].points(), (QList<QPointF>{{0.5, 9}}));
        QCOMPARE(chart.series[1].count(), 0);

        // The 1 s page [3, 4] of the newest sample: the samples before it run the line
        // to its edge.
        chart.container.setXRangeIndex(0);
        chart.container.qSGUpdate();
        QCOMPARE(chart.series[0].points(), (QList<QPointF>{{2.5, 4}, {3, 5}}));

        chart.container.setPause(true);
        const QList<QPointF> shown = chart.series[0].points();
        chart.feed(0, {100}, 0.5);
        chart.container.qSGUpdate();
        QCOMPARE(chart.series[0].points(), shown);
        chart.container.setPause(false);
        chart.container.qSGUpdate();
        QCOMPARE(chart.series[0].points(), (QList<QPointF>{{2.5, 4}, {3, 5}, {3.5, 100}}));
    }

    // Where the window draws the lines in its scene, the points go to the line item and
    // the series stay empty; handing back to the series (or a line item that goes)
    // fills the series again, and a slot that is emptied empties what drew it.
    void linesTakeThePointsInPlaceOfTheSeries()
    {
        Model model;
        Chart chart;
        auto lines = std::make_unique<SeriesLineItem>();
        chart.container.addSignal(model.signal(100), {0, 0}, 1);
        chart.feed(1, {1, 2}, 0.5);
        chart.container.qSGUpdate();
        QCOMPARE(chart.series[1].count(), 2);

        chart.container.setLines(lines.get());
        QCOMPARE(chart.series[1].count(), 0);
        chart.container.qSGUpdate();
        QCOMPARE(lines->points(1), (QList<QPointF>{{0.5, 1}, {1, 2}}));
        QCOMPARE(chart.series[1].count(), 0);
        chart.feed(1, {3}, 0.5);
        chart.container.qSGUpdate();
        QCOMPARE(lines->points(1), (QList<QPointF>{{0.5, 1}, {1, 2}, {1.5, 3}}));
        QVERIFY(lines->points(0).isEmpty());

        chart.container.removeSignal(nullptr, 1);
        QVERIFY(lines->points(1).isEmpty());

        chart.container.addSignal(model.signal(100), {0, 0}, 2);
        chart.feed(2, {4}, 0.5);
        chart.container.qSGUpdate();
        QCOMPARE(lines->points(2).size(), 1);
        chart.container.setLines(nullptr);
        QVERIFY(lines->points(2).isEmpty());
        chart.container.qSGUpdate();
        QCOMPARE(chart.series[2].points(), (QList<QPointF>{{2, 4}}));

        // A line item that goes leaves the series to take the points again.
        chart.container.setLines(lines.get());
        chart.container.qSGUpdate();
        QCOMPARE(chart.series[2].count(), 0);
        lines.reset();
        chart.feed(2, {5}, 0.5);
        chart.container.qSGUpdate();
        QCOMPARE(chart.series[2].points(), (QList<QPointF>{{2, 4}, {2.5, 5}}));
    }

    // Whatever the rate, a series gets at most two points for each pixel column of the
    // chart (numberOfBuckets), and keeps every column's peaks. The signal came before
    // the chart knew its width, as a restored one does.
    void seriesGetAtMostTwoPointsAColumn()
    {
        Model model;
        Chart chart;
        chart.container.addSignal(model.signal(10000), {0, 0}, 0);
        chart.container.setNumberOfBuckets(500);
        QList<double> values;
        for (int i = 0; i < 99'000; ++i)
            values << std::sin(0.003 * i) * 5 + ((i % 997) == 0 ? 50 : 0);
        chart.feed(0, values, 1e-4);
        chart.container.qSGUpdate();
        const QList<QPointF> points = chart.series[0].points();
        QVERIFY2(points.size() <= 2 * 500 + 2, qPrintable(QString::number(points.size())));
        QVERIFY(points.size() > 500);
        // Every spike of 50 is still there.
        const auto spikes = std::count_if(points.cbegin(), points.cend(), [](const QPointF &p) { return p.y() > 45; });
        QCOMPARE(spikes, 99'000 / 997 + 1);
    }

    // A frame hands over only what changed: new samples, another x range, another
    // width; a frame without news changes neither series nor axes.
    void drawsOnlyWhatChanged()
    {
        Model model;
        Chart chart;
        QSignalSpy handed(&chart.container, &plotContainer::seriesChanged);
        QSignalSpy replaced(&chart.series[0], &QXYSeries::pointsReplaced);
        QSignalSpy xRange(&chart.xAxis, &QValueAxis::rangeChanged);
        QSignalSpy yRange(&chart.yAxis, &QValueAxis::rangeChanged);
        const auto frames = [&](int count) {
            handed.clear();
            replaced.clear();
            xRange.clear();
            yRange.clear();
            for (int i = 0; i < count; ++i)
                chart.container.qSGUpdate();
        };

        // Empty charts: after the first frame, nothing.
        frames(1);
        frames(5);
        QCOMPARE(handed.count() + replaced.count() + xRange.count() + yRange.count(), 0);

        chart.container.addSignal(model.signal(100), {0, 0}, 0);
        chart.feed(0, {1, 2, 3});
        frames(5);
        QCOMPARE(handed.count(), 1);
        QCOMPARE(replaced.count(), 1);
        frames(5);
        QCOMPARE(handed.count() + replaced.count() + xRange.count() + yRange.count(), 0);

        chart.feed(0, {4});
        frames(1);
        QCOMPARE(replaced.count(), 1);
        QVERIFY(yRange.count() > 0); // the automatic range grew

        chart.container.setXRangeIndex(2);
        frames(1);
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(chart.xAxis.max() - chart.xAxis.min(), 100.0);

        chart.container.setNumberOfBuckets(300);
        frames(1);
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(xRange.count(), 0);
    }

    // The raw samples of a board's 16 slots at 10 kHz stay within one budget of
    // 256 MiB, and each slot still keeps 100 s for look-ups. Charts that go hand their
    // share back; slots beyond the budget keep their newest samples only.
    void rawSamplesShareOneBudget()
    {
        Model model;
        const size_t before = RawSampleBudget::claimedSamples();
        {
            std::vector<std::unique_ptr<Chart>> charts;
            size_t bytes = 0;
            for (int c = 0; c < 4; ++c) {
                charts.push_back(std::make_unique<Chart>());
                for (int slot = 0; slot < plotContainer::SlotCount; ++slot) {
                    charts.back()->container.addSignal(model.signal(10000), {0, 0}, slot);
                    const size_t capacity = charts.back()->container.scalarAt(slot)->rawCapacity();
                    QVERIFY2(capacity >= 100 * 10000, qPrintable(QString::number(capacity)));
                    bytes += capacity * sizeof(ActiveScalar::RawBufferData);
                }
            }
            QVERIFY2(bytes <= RawSampleBudget::TotalBytes, qPrintable(QString::number(bytes)));
            QCOMPARE(RawSampleBudget::TotalBytes, size_t(256) << 20);

            Chart another;
            another.container.addSignal(model.signal(10000), {0, 0}, 0);
            QCOMPARE(another.container.scalarAt(0)->rawCapacity(), size_t(1));
            another.feed(0, {1, 2, 3}, 1e-4);
            QCOMPARE(another.container.scalarAt(0)->newestValue(), 3.0);
        }
        QCOMPARE(RawSampleBudget::claimedSamples(), before);
    }

    void bucketsForLaterSignals()
    {
        Model model;
        plotContainer container;
        container.setNumberOfBuckets(0);
        QCOMPARE(container.numberOfBuckets(), 1);
        container.addSignal(model.signal(100), {0, 0}, 0);
        QCOMPARE(container.scalarAt(0)->bucketWidth(1), 10.0);
        container.setNumberOfBuckets(1000);
        container.addSignal(model.signal(100), {0, 0}, 1);
        QCOMPARE(container.scalarAt(1)->bucketWidth(1), 0.01);
        QCOMPARE(container.scalarAt(0)->bucketWidth(1), 10.0);
    }

    // A limit is written with the fewest digits that read back as itself, in the
    // user's number locale, without group marks (German "1.000" would read as 1).
    void formatDouble_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "C" << 3.25 << "3.25";
        QTest::newRow("every digit") << "C" << 1.0 / 3 << "0.3333333333333333";
        QTest::newRow("just below 1") << "C" << 0.9999996 << "0.9999996";
        QTest::newRow("just above 1") << "C" << 1.0000004 << "1.0000004";
        QTest::newRow("large") << "C" << 12345678.0 << "12345678";
        QTest::newRow("small") << "C" << 0.00001234 << "1.234e-05";
        QTest::newRow("German") << "de_DE" << 1.234 << "1,234";
        QTest::newRow("German thousands") << "de_DE" << 1234.5 << "1234,5";
        QTest::newRow("English thousands") << "en_US" << -1234.5 << "-1234.5";
    }
    void formatDouble()
    {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, text);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        QCOMPARE(plotContainer().formatDouble(value), text);
    }

    void viewBufferDrawsItsBuffer()
    {
        ActiveScalar scalar(nullptr, 0, 10, 100, {1, 10});
        ExternalMonitor_signalViewBuffer view(&scalar, 10);
        QCOMPARE(view.testData().size(), 5);
        for (const QList<QPointF> &row : view.testData())
            QCOMPARE(row.size(), 1024);
        QCOMPARE(view.testData()[0][10], QPointF(10, std::sin(0.682) + 0.5));
        QVERIFY(view.points().isEmpty());

        QLineSeries series;
        QValueAxis yAxis;
        QValueAxis xAxis;
        QSignalSpy sizeUpdated(&view, &ExternalMonitor_signalViewBuffer::rawBufferSizeUpdated);
        view.update(&series, 10, true, &yAxis, &xAxis);
        QCOMPARE(sizeUpdated.size(), 0); // no buffer set yet
        view.setScalar(&scalar);
        for (uint64_t i = 1; i <= 4; ++i)
            scalar.addData({i * 100'000'000, 3});
        view.update(&series, 10, true, &yAxis, &xAxis);
        QCOMPARE(view.rawBufferSize(), 4);
        QCOMPARE(series.count(), 4);
        QCOMPARE(series.at(3), QPointF(0.4, 3));
        QCOMPARE(yAxis.min(), 2.0);
        QCOMPARE(yAxis.max(), 4.0);
        view.update(&series, 10, false, &yAxis, &xAxis);
        QCOMPARE(yAxis.min(), 0.0);
        QCOMPARE(yAxis.max(), 100.0);

        view.setProperty("paused", true);
        scalar.addData({500'000'000, -7});
        view.update(&series, 10, true, &yAxis, &xAxis);
        QCOMPARE(sizeUpdated.size(), 3); // every update with a buffer, paused or not
        QCOMPARE(view.rawBufferSize(), 5);
        QCOMPARE(series.count(), 4);
    }

    void viewBufferTestCurves_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QPointF>("point");
        QTest::newRow("sine") << 0 << QPointF(3, std::sin(0.0682 * 3) + 0.5);
        QTest::newRow("steps") << 1 << QPointF(3, 0.2);
        QTest::newRow("other") << 7 << QPointF(0, 0);
    }
    void viewBufferTestCurves()
    {
        QFETCH(int, type);
        QFETCH(QPointF, point);
        ExternalMonitor_signalViewBuffer view(nullptr, 10);
        view.generateData(type, 3, 4);
        QCOMPARE(view.testData().size(), 3);
        QCOMPARE(view.testData()[2].size(), 4);
        QCOMPARE(view.testData()[2][3], point);
    }
};

HALVORA_TEST_MAIN(tst_plotContainer)
#include "tst_plotContainer.moc"
