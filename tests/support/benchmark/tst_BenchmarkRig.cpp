// The benchmarks' goal lines read every repetition of every run, not the last run's:
// Google Benchmark runs a benchmark function once per repetition. A repetition that
// fails skips its benchmark with the reason and adds nothing.
#include "BenchmarkRig.h"
#include "RegisteredTest.h"

#include <QTest>

namespace {

// Keeps what the runs report and shows nothing.
class RunCollector : public benchmark::BenchmarkReporter
{
public:
    // Returning true lets the benchmarks run; nothing of the context is printed.
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Only iteration runs are kept. With Repetitions set, Google Benchmark also reports
        // aggregates such as the mean and median, which would add to the collected runs.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                collected.push_back(run);
    }

    std::vector<Run> collected;
};

} // namespace

// Checks the rig against Google Benchmark's own runs, and checks the summary lines against fixed
// values.
class tst_BenchmarkRig : public QObject
{
    Q_OBJECT

private slots:
    void everyRepetitionOfEveryRunCounts()
    {
        Measurements throughput(Measurements::Unit::MegabytesPerSecond);
        Measurements times(Measurements::Unit::Milliseconds);
        benchmark::RegisterBenchmark("rig_throughput",
                                     [&](benchmark::State &state) {
                                         // Each iteration succeeds at once; only the number of
                                         // values matters here, not their size.
                                         bench::timeThroughput(state, throughput, 1000000, [] { return QString(); });
                                     })
            ->UseManualTime()
            ->Iterations(4)
            ->Repetitions(3);
        benchmark::RegisterBenchmark("rig_times",
                                     [&](benchmark::State &state) {
                                         bench::timeRepetitions(state, times, [] { return QString(); });
                                     })
            ->UseManualTime()
            ->Iterations(5)
            ->Repetitions(2);
        RunCollector collector;
        // The filter runs only these two benchmarks, leaving out any registered elsewhere in the
        // program.
        benchmark::RunSpecifiedBenchmarks(&collector, "^rig_(throughput|times)");
        // Clearing keeps these registrations, whose lambdas hold references to local Measurements,
        // from being run again by a later test function.
        benchmark::ClearRegisteredBenchmarks();

        // rig_throughput runs 3 repetitions of 4 iterations, so 12 values reach throughput.
        // rig_times runs 2 repetitions of 5, so 10 reach times. The collector then holds 3 + 2 = 5
        // iteration runs.
        QCOMPARE(throughput.count(), 12);
        QCOMPARE(times.count(), 10);
        QCOMPARE(collector.collected.size(), std::size_t(5));
        for (const auto &run : collector.collected) {
            QVERIFY(!run.error_occurred);
            // The table's column is the run's median, in the unit of the goal lines.
            QVERIFY(run.counters.count(run.run_name.function_name == "rig_times" ? "ms" : "MB/s") == 1);
        }
    }

    void aFailedRepetitionSkipsWithItsReason()
    {
        Measurements throughput(Measurements::Unit::MegabytesPerSecond);
        int repetition = 0;
        // Without Repetitions there is a single run of five iterations; the third call fails,
        // after two have succeeded.
        benchmark::RegisterBenchmark("rig_failing",
                                     [&](benchmark::State &state) {
                                         bench::timeThroughput(state, throughput, 1000, [&] {
                                             return ++repetition == 3 ? QStringLiteral("no reply") : QString();
                                         });
                                     })
            ->UseManualTime()
            ->Iterations(5);
        RunCollector collector;
        // The slash after the name keeps out any benchmark whose name only begins with
        // rig_failing.
        benchmark::RunSpecifiedBenchmarks(&collector, "^rig_failing/");
        benchmark::ClearRegisteredBenchmarks();

        // Three calls, not five, show that the loop stopped at the failing repetition.
        QCOMPARE(repetition, 3);
        QCOMPARE(collector.collected.size(), std::size_t(1));
        QVERIFY(collector.collected[0].error_occurred);
        QCOMPARE(QByteArray::fromStdString(collector.collected[0].error_message), QByteArray("no reply"));
        // The two repetitions that succeeded before the failure are dropped too, since timeEach
        // returns nothing once one fails.
        QVERIFY(throughput.isEmpty());
    }

    void goalLines_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QByteArray>("goal");
        QTest::addColumn<QByteArray>("line");
        // The last repetition (6.25) and the mean throughput (14.3) are not the median.
        QTest::newRow("odd count") << int(Measurements::Unit::MegabytesPerSecond) << QList<double>{100, 25, 6.25}
                                   << QByteArray("at least 20 MB/s")
                                   << QByteArray("Burst: 25.0 MB/s (median of 3 repetitions; goal: at least 20 MB/s)");
        // Sorted, the values are 1, 2, 3, 10. The two middle values give 2.5, printed with the
        // three decimals of ms.
        QTest::newRow("even count") << int(Measurements::Unit::Milliseconds) << QList<double>{3, 1, 2, 10}
                                    << QByteArray("under 2 ms")
                                    << QByteArray("Burst: 2.500 ms (median of 4 repetitions; goal: under 2 ms)");
        // With no goal the line ends after the count; 7.24 is printed with one decimal as 7.2.
        QTest::newRow("no goal") << int(Measurements::Unit::MegabytesPerSecond) << QList<double>{7.24} << QByteArray()
                                 << QByteArray("Burst: 7.2 MB/s (median of 1 repetitions)");
        // No values give an empty line, whatever the goal.
        QTest::newRow("nothing measured") << int(Measurements::Unit::MegabytesPerSecond) << QList<double>{}
                                          << QByteArray("at least 20 MB/s") << QByteArray();
    }
    void goalLines()
    {
        QFETCH(int, unit);
        QFETCH(QList<double>, values);
        QFETCH(QByteArray, goal);
        QFETCH(QByteArray, line);
        Measurements measurements{Measurements::Unit(unit)};
        for (const double value : values)
            measurements.add(value);
        QCOMPARE(bench::goalLine("Burst", measurements, goal.constData()), line);
    }

    void ratioOfTheMedians()
    {
        Measurements part(Measurements::Unit::MegabytesPerSecond);
        Measurements whole(Measurements::Unit::MegabytesPerSecond);
        for (const double value : {5.0, 6.0, 100.0})
            part.add(value);
        // While whole has no value the line is empty, even though part is measured.
        QCOMPARE(bench::ratioLine("Upload / link", part, whole, "at least 60%"), QByteArray());
        for (const double value : {1.0, 10.0, 12.0})
            whole.add(value);
        // The medians, 6 for part and 10 for whole, give 60%. The means, 37 and about 7.7, would
        // give about 482%.
        QCOMPARE(bench::ratioLine("Upload / link", part, whole, "at least 60%"),
                 QByteArray("Upload / link: 60% (of the medians; goal: at least 60%)"));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_BenchmarkRig)
#include "tst_BenchmarkRig.moc"
