/*
 * Drives Google Benchmark for benchmarks that talk to a peer process. initialise() and runAll()
 * wrap its start and end, and waitUntil() turns the Qt event loop until a condition holds.
 * timeThroughput() and timeRepetitions() time each iteration through timeEach() and convert the
 * seconds to their unit. They add each value both to the run's own Measurements, whose median
 * becomes a table column, and to the caller's Measurements, which outlive the run. goalLine() and
 * ratioLine() turn those Measurements into the printed summary lines.
 */
#include "BenchmarkRig.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace bench {

namespace {

// The seconds of each repetition; nothing after one failed (the benchmark is skipped
// with its reason).
std::optional<std::vector<double>> timeEach(benchmark::State &state, const Repetition &repetition)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Only the repetition itself is timed; the failure handling below stays outside the
        // measured time.
        const QString failure = repetition();
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        if (!failure.isEmpty()) {
            state.SkipWithError(qPrintable(failure));
            // Leaving here drops the seconds gathered so far, so a failed run adds nothing to the
            // caller's Measurements.
            return std::nullopt;
        }
        // Google Benchmark uses this time in place of its own clock when the benchmark is
        // registered with UseManualTime.
        state.SetIterationTime(elapsed);
        seconds.push_back(elapsed);
    }
    return seconds;
}

// The run's median as a column of Google Benchmark's table, headed by its unit.
void showMedian(benchmark::State &state, const Measurements &run)
{
    if (!run.isEmpty())
        state.counters[run.unitName()] = run.median();
}

} // namespace

bool initialise(int *argc, char **argv)
{
    benchmark::Initialize(argc, argv);
    // Arguments left over after Initialize has taken its own are reported, and the caller is told
    // to stop.
    return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

void runAll()
{
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

bool waitUntil(const std::function<bool()> &condition, int ms)
{
    // Sleeps between events rather than spinning: the peer process needs the processor.
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
    deadline.start(ms);
    // The condition is checked before the deadline, so one that holds as the time runs out still
    // counts as met. WaitForMoreEvents blocks until an event arrives, the deadline's timeout among
    // them, so the loop never spins idle.
    while (!condition()) {
        if (expired)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void timeThroughput(benchmark::State &state, Measurements &throughput, qint64 bytesEach, const Repetition &repetition)
{
    const auto seconds = timeEach(state, repetition);
    if (!seconds)
        return;
    Measurements run(Measurements::Unit::MegabytesPerSecond);
    for (const double each : *seconds) {
        // With bytesEach 1000000 and a repetition of 0.04 s, the value is 1000000 / 0.04 / 1e6 =
        // 25 MB/s.
        run.add(double(bytesEach) / each / 1e6);
        throughput.add(double(bytesEach) / each / 1e6);
    }
    showMedian(state, run);
}

void timeRepetitions(benchmark::State &state, Measurements &times, const Repetition &repetition)
{
    const auto seconds = timeEach(state, repetition);
    if (!seconds)
        return;
    Measurements run(Measurements::Unit::Milliseconds);
    for (const double each : *seconds) {
        run.add(each * 1e3);
        times.add(each * 1e3);
    }
    showMedian(state, run);
}

QByteArray goalLine(const char *what, const Measurements &measurements, const char *goal)
{
    if (measurements.isEmpty())
        return {};
    QByteArray line = QByteArray(what) + ": " + measurements.format(measurements.median()) + " (median of "
                      + QByteArray::number(measurements.count()) + " repetitions";
    if (*goal)
        line += QByteArray("; goal: ") + goal;
    return line + ')';
}

QByteArray ratioLine(const char *what, const Measurements &part, const Measurements &whole, const char *goal)
{
    // A whole whose median is zero or less gives no line, as the share would divide by zero or
    // flip its sign.
    if (part.isEmpty() || whole.isEmpty() || whole.median() <= 0)
        return {};
    return QByteArray(what) + ": " + QByteArray::number(100.0 * part.median() / whole.median(), 'f', 0)
           + "% (of the medians; goal: " + goal + ')';
}

namespace {

void print(const QByteArray &line)
{
    if (!line.isEmpty())
        std::printf("%s\n", line.constData());
}

} // namespace

void printGoal(const char *what, const Measurements &measurements, const char *goal)
{
    print(goalLine(what, measurements, goal));
}

void printRatio(const char *what, const Measurements &part, const Measurements &whole, const char *goal)
{
    print(ratioLine(what, part, whole, goal));
}

} // namespace bench
