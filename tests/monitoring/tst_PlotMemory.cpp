#include "RegisteredTest.h"
#include "AbstractNotification.h"
#include "ActiveScalar.h"
#include "BasicSlDataType.h"
#include "ErrorHandler.h"
#include "Interface.h"
#include "PlottedModel.h"
#include "RawSampleBudget.h"
#include "SimulinkSignal.h"
#include "StreamableNode.h"
#include "plotContainer.h"

#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// This program's operator new counts the bytes of the large blocks it hands out (the
// rings of raw samples are such blocks) and fails those beyond a limit a test sets,
// as an address space that is spent does. Its own program, so that no other test runs
// with it.
namespace {

constexpr std::size_t LargeBlock = 64 * 1024;
std::atomic<std::size_t> largeBytes{0};
std::atomic<std::size_t> failFrom{std::numeric_limits<std::size_t>::max()};

} // namespace

void *operator new(std::size_t size)
{
    if (size >= failFrom.load())
        throw std::bad_alloc();
    if (size >= LargeBlock)
        largeBytes += size;
    if (void *block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void *block) noexcept
{
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}

using namespace monitoring;
using SimulinkDataTypes::SimulinkSignal;

namespace {

using plottest::Chart;
using plottest::Model;

int notificationsTitled(const QString &title)
{
    int count = 0;
    for (AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
        count += notification->getTitle() == title;
    return count;
}

} // namespace

// What the plotted signals' raw samples take: the budget counts every byte their
// buffers reserve, and a buffer the system cannot give refuses its chart with a
// notice, and the program goes on.
class tst_PlotMemory : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        failFrom = std::numeric_limits<std::size_t>::max();
        ErrorHandler::instance()->clearNotifications();
    }

    // A board's 16 slots at 10 kHz, the most they are granted: what they reserve
    // stays within the 256 MiB budget, and beside it each slot's batch of late samples.
    void theBudgetCountsWhatIsReserved()
    {
        Model model;
        std::vector<SimulinkSignal *> signalsToPlot;
        for (int i = 0; i < plotContainer::SlotCount * 4; ++i)
            signalsToPlot.push_back(model.signal(10000));
        std::vector<std::unique_ptr<Chart>> charts;
        for (int c = 0; c < 4; ++c)
            charts.push_back(std::make_unique<Chart>());
        const std::size_t before = largeBytes;
        for (int c = 0; c < 4; ++c)
            for (int slot = 0; slot < plotContainer::SlotCount; ++slot)
                charts[size_t(c)]->container.addSignal(signalsToPlot[size_t(c * plotContainer::SlotCount + slot)],
                                                       {0, 0}, slot);
        const std::size_t reserved = largeBytes - before;
        const std::size_t lateBatches = std::size_t(4 * plotContainer::SlotCount) * ActiveScalar::LateBatchMost
                                        * RawSampleBudget::SampleBytes;
        QVERIFY2(reserved <= RawSampleBudget::TotalBytes + lateBatches,
                 qPrintable(QStringLiteral("%1 bytes reserved").arg(reserved)));
        // Each slot still keeps 100 s for look-ups.
        for (const auto &chart : charts)
            for (int slot = 0; slot < plotContainer::SlotCount; ++slot)
                QVERIFY(chart->container.scalarAt(slot)->rawCapacity() >= 100 * 10000);
    }

    // The system has no room for a slot's ring: that signal is not plotted, a notice
    // says why, its share of the budget is given back, and the chart's other slots and
    // the program go on; once there is room, the signal is plotted.
    void aRingTheSystemCannotGiveRefusesItsChart()
    {
        Model model;
        Chart chart;
        chart.container.addSignal(model.signal(100), {0, 0}, 0);
        QVERIFY(chart.container.scalarAt(0));
        const std::size_t claimed = RawSampleBudget::claimedSamples();
        const QString title = QStringLiteral("Signal not plotted");
        SimulinkSignal *fast = model.signal(10000);

        failFrom = 1024 * 1024;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not plotting .*: the system has no memory for"));
        chart.container.addSignal(fast, {0, 0}, 1);
        failFrom = std::numeric_limits<std::size_t>::max();
        QVERIFY(!chart.container.scalarAt(1));
        QVERIFY(chart.container.scalarAt(0));
        QCOMPARE(RawSampleBudget::claimedSamples(), claimed);
        QCOMPARE(notificationsTitled(title), 1);

        chart.container.addSignal(fast, {0, 0}, 1);
        QVERIFY(chart.container.scalarAt(1));
        QCOMPARE(notificationsTitled(title), 1);
    }
};

HALVORA_TEST_MAIN(tst_PlotMemory)
#include "tst_PlotMemory.moc"
