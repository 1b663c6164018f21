#pragma once

#include "Measurements.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <functional>

// What the benchmarks against a peer process share: their start, the waits on the
// event loop, the timing of repetitions and the goal lines.
namespace bench {

// Reads Google Benchmark's arguments; false, after saying so, when some are not its own.
bool initialise(int *argc, char **argv);
// Runs the benchmarks the arguments select.
void runAll();

// Runs the event loop until sender emits signal or ms have passed; true when it came.
template<typename Sender, typename Signal>
bool waitFor(Sender *sender, Signal signal, int ms = 10000)
{
    QEventLoop loop;
    bool emitted = false;
    QObject::connect(sender, signal, &loop, [&] {
        emitted = true;
        loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return emitted;
}

// Runs the event loop until condition holds or ms have passed; true when it held.
bool waitUntil(const std::function<bool()> &condition, int ms = 20000);

// One repetition of the measured work: an empty string when it succeeded, else why
// it failed.
using Repetition = std::function<QString()>;

// Times each iteration of state as one repetition, hands Google Benchmark its time
// (UseManualTime) and adds bytesEach over that time to throughput. A repetition that
// fails ends the benchmark with its reason. The table shows the median of the run.
void timeThroughput(benchmark::State &state, Measurements &throughput, qint64 bytesEach, const Repetition &repetition);
// The same with each repetition's own time added to times.
void timeRepetitions(benchmark::State &state, Measurements &times, const Repetition &repetition);

// "what: <median> <unit> (median of <n> repetitions; goal: <goal>)"; empty when
// nothing was measured, without a goal when goal is empty.
QByteArray goalLine(const char *what, const Measurements &measurements, const char *goal = "");
// "what: <percent>% (of the medians; goal: <goal>)" of part's median against whole's;
// empty when either was not measured.
QByteArray ratioLine(const char *what, const Measurements &part, const Measurements &whole, const char *goal);
// Print those lines on standard output, unless they are empty.
void printGoal(const char *what, const Measurements &measurements, const char *goal = "");
void printRatio(const char *what, const Measurements &part, const Measurements &whole, const char *goal);

} // namespace bench
