// The cost of distinct warnings from a board in a flood: each notification built and
// listed, the oldest one let go at the list's capacity and deleted, and the views'
// model brought up to date, as the program does it on the turns of its event loop.
// Reported as time per warning, and as the time of one turn's worth of warnings: the
// longest the window's thread works at a stretch while a board floods it.

#include "ErrorHandler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>

namespace {

constexpr int Burst = 160; // about what one slice of a board's stream holds
// The most packets the link hands on in one turn of the event loop (PacketRelay::SlicePackets).
constexpr int TurnPackets = 1024;

// A list at its capacity that distinct warnings are posted to.
class FloodedList
{
public:
    FloodedList()
        // The warnings' log lines are not part of what is measured.
        : m_previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}))
    {
        for (int i = 0; i < 2 * ErrorHandler::Capacity; ++i)
            post();
        endTurn();
    }
    ~FloodedList() { qInstallMessageHandler(m_previous); }
    FloodedList(const FloodedList &) = delete;
    FloodedList &operator=(const FloodedList &) = delete;

    void post()
    {
        m_handler.addMessage(halvora::ErrorLevel::Warning, AbstractNotification::Device, m_title,
                             QStringLiteral("Wheel %1 slips").arg(++m_number), m_origin, m_time);
    }
    // What follows on the turn: the views' update and the deletion of those that left.
    void endTurn()
    {
        m_handler.model()->update();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qint64 posted() const { return m_number; }
    quint32 listed() const { return m_handler.getNotificationCount(); }

private:
    const QtMessageHandler m_previous;
    ErrorHandler m_handler;
    const QDateTime m_time = QDateTime::currentDateTimeUtc();
    const QString m_title = QStringLiteral("Warning received from Zelto");
    const QString m_origin = QStringLiteral("SIM0001");
    qint64 m_number = 0;
};

void DistinctWarningsAtCapacity(benchmark::State &state)
{
    FloodedList list;
    for (auto _ : state) {
        list.post();
        if (list.posted() % Burst == 0)
            list.endTurn();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["listed"] = double(list.listed());
}

// One turn's worth of warnings (a packet each) and the update that follows.
void TurnOfWarningsAtCapacity(benchmark::State &state)
{
    FloodedList list;
    for (auto _ : state) {
        for (int i = 0; i < TurnPackets; ++i)
            list.post();
        list.endTurn();
    }
    state.SetItemsProcessed(state.iterations() * TurnPackets);
    state.counters["listed"] = double(list.listed());
}

} // namespace

BENCHMARK(DistinctWarningsAtCapacity)->Unit(benchmark::kMicrosecond);
BENCHMARK(TurnOfWarningsAtCapacity)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
