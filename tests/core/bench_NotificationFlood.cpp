// The cost of one distinct warning from a board in a flood: the notification built and
// listed, the oldest one let go at the list's capacity and deleted, and the views'
// model brought up to date, as the program does it on every turn of its event loop
// (here every Burst warnings). Reported as time per warning.

#include "ErrorHandler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>

namespace {

constexpr int Burst = 160; // about what one slice of a board's stream holds

void DistinctWarningsAtCapacity(benchmark::State &state)
{
    // The warnings' log lines are not part of what is measured.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                const QString &) {});
    ErrorHandler handler;
    const QDateTime time = QDateTime::currentDateTimeUtc();
    const QString title = QStringLiteral("Warning received from Zelto");
    const QString origin = QStringLiteral("SIM0001");
    qint64 number = 0;
    const auto post = [&] {
        handler.addMessage(halvora::ErrorLevel::Warning, AbstractNotification::Device, title,
                           QStringLiteral("Wheel %1 slips").arg(++number), origin, time);
        if (number % Burst == 0) {
            handler.model()->update();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    for (int i = 0; i < 2 * ErrorHandler::Capacity; ++i)
        post();
    for (auto _ : state)
        post();
    state.SetItemsProcessed(state.iterations());
    state.counters["listed"] = double(handler.getNotificationCount());
    qInstallMessageHandler(previous);
}

} // namespace

BENCHMARK(DistinctWarningsAtCapacity)->Unit(benchmark::kMicrosecond);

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
