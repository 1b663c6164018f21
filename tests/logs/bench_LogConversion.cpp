// Measures the conversion of a generated device log into a MAT-file: throughput in
// MB of log per second, the time of each stage, the peak memory against the log's
// size, and the time h5py takes to write the same arrays with the same settings.
// Every figure is the median of several runs (the processor time is reported too,
// which a busy machine stretches less than the elapsed time).
//
// The log has 200 MB, or the size in MB that HALVORA_BENCH_LOG_MB gives, and is
// written to a private folder of its own in the temporary folder. Conversion and
// h5py each run 5 times, or HALVORA_BENCH_REPETITIONS times. Build it without
// sanitizers (scripts/benchmark does) for figures worth comparing.
#include "HlfFixture.h"
#include "LogConverter.h"
#include "LogFileReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>
#include "HalvoraTestPaths.h"

namespace {

hlf::Signal signal(const std::string &name, std::uint16_t type, std::uint16_t sampleSize,
                   std::vector<std::uint16_t> dimensions = {1}, std::uint16_t flags = 0)
{
    hlf::Signal s;
    s.name = name;
    s.blockName = "bench/" + name;
    s.type = type;
    s.sampleSize = sampleSize;
    s.dimensions = std::move(dimensions);
    s.flags = flags;
    s.sampleTime = 0.001f;
    return s;
}

// Twenty signals of a typical controller log, all sampled in every record: time,
// measured values with sensor noise, set points, counters and flags.
hlf::Fixture benchLog()
{
    hlf::Fixture f;
    f.metadata = {{"logCounter", "42"},
                  {"Date", "2024-11-12"},
                  {"Time", "11:45:45"},
                  {"serial", "SN-0042"},
                  {"fileName", "bench"}};
    f.signalRecords.push_back(signal("time", 0, 8, {1}, 0x10));
    for (int i = 0; i < 6; ++i)
        f.signalRecords.push_back(signal("measured" + std::to_string(i), 0, 8));
    for (int i = 0; i < 4; ++i)
        f.signalRecords.push_back(signal("setpoint" + std::to_string(i), 1, 4));
    f.signalRecords.push_back(signal("acceleration", 1, 12, {3}));
    for (int i = 0; i < 3; ++i)
        f.signalRecords.push_back(signal("current" + std::to_string(i), 4, 2));
    f.signalRecords.push_back(signal("counter", 7, 4));
    f.signalRecords.push_back(signal("encoder", 6, 4));
    f.signalRecords.push_back(signal("mode", 3, 1));
    f.signalRecords.push_back(signal("enabled", 8, 1));
    f.signalRecords.push_back(signal("fault", 8, 1));
    return f;
}

void fillRecord(std::uint64_t r, std::uint8_t *p, QRandomGenerator &random)
{
    const double t = double(r) * 0.001;
    const auto put = [&p](const auto value) {
        std::memcpy(p, &value, sizeof value);
        p += sizeof value;
    };
    put(t);
    for (int i = 0; i < 6; ++i)
        put(std::sin(t * (i + 1)) * 10.0 + random.generateDouble() * 0.01);
    for (int i = 0; i < 4; ++i)
        put(float((r / 5000 + i) % 7));
    for (int i = 0; i < 3; ++i)
        put(float(std::cos(t + i) * 9.81 + random.generateDouble() * 0.05));
    for (int i = 0; i < 3; ++i)
        put(std::int16_t(std::sin(t * 3 + i) * 2000 + random.bounded(20)));
    put(std::uint32_t(r));
    put(std::int32_t(r * 7 % 100000));
    put(std::uint8_t(r / 20000 % 4));
    put(std::uint8_t(r / 3000 % 2));
    put(std::uint8_t(r % 100000 == 0));
}

// Processor time of this process, which a busy machine does not stretch the way it
// stretches the elapsed time.
double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::uint64_t statusValueKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(std::strlen(key)));
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Run
{
    double seconds = 0;
    double processor = 0;
    double stage[4] = {}; // elapsed seconds of prepare, read data, build arrays, write file
    double peakMb = 0;
};

Run convertOnce(const QString &logPath, const QString &matPath)
{
    QFile::remove(matPath);
    // The peak memory of this run: the high-water mark is reset first.
    std::ofstream("/proc/self/clear_refs") << "5";
    Run run;
    QElapsedTimer timer;
    timer.start();
    const double processorStart = processorSeconds();
    double stageStart[4] = {-1, -1, -1, -1};
    {
        std::ifstream stream(logPath.toStdString(), std::ios::binary);
        const LogFileReader reader(stream);
        LogConverter::convertToMat(matPath.toStdString(), reader, [&](ConversionStage stage, float) {
            if (stageStart[int(stage)] < 0)
                stageStart[int(stage)] = double(timer.nsecsElapsed()) / 1e9;
        });
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.processor = processorSeconds() - processorStart;
    for (int stage = 0; stage < 4; ++stage)
        run.stage[stage] = (stage < 3 ? stageStart[stage + 1] : run.seconds) - stageStart[stage];
    run.peakMb = double(statusValueKb("VmHWM:")) / 1e3;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double sizeMb = qEnvironmentVariableIsSet("HALVORA_BENCH_LOG_MB")
                              ? qEnvironmentVariable("HALVORA_BENCH_LOG_MB").toDouble()
                              : 200;
    const QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder: %s\n", qPrintable(temporary.errorString()));
        return 1;
    }
    const QDir folder(temporary.path());
    const QString logPath = folder.filePath("bench_log.hlf");
    const QString matPath = folder.filePath("bench_log.hlf.mat");
    const QString h5pyPath = folder.filePath("bench_h5py.h5");

    {
        const hlf::Fixture fixture = benchLog();
        std::uint64_t recordLength = fixture.bitmapLength();
        for (const auto &s : fixture.signalRecords)
            recordLength += s.sampleSize;
        const auto records = std::uint64_t(sizeMb * 1e6) / recordLength;
        QRandomGenerator random(1);
        const auto built = fixture.buildUniform(records,
                                                [&](std::uint64_t r, std::uint8_t *p) { fillRecord(r, p, random); });
        QFile file(logPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(built.bytes) != built.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(logPath));
            return 1;
        }
        std::printf("log: %llu records of %llu bytes, %.1f MB\n", (unsigned long long)records,
                    (unsigned long long)recordLength, double(built.bytes.size()) / 1e6);
    }
    const double logMb = double(QFileInfo(logPath).size()) / 1e6;

    const int repetitions = std::max(1, qEnvironmentVariableIsSet("HALVORA_BENCH_REPETITIONS")
                                            ? qEnvironmentVariableIntValue("HALVORA_BENCH_REPETITIONS")
                                            : 5);
    const double baselineMb = double(statusValueKb("VmRSS:")) / 1e3;
    std::vector<Run> runs;
    for (int i = 0; i < repetitions; ++i)
        runs.push_back(convertOnce(logPath, matPath));
    const auto medianOf = [&](auto field) {
        std::vector<double> values;
        for (const Run &run : runs)
            values.push_back(field(run));
        return median(values);
    };
    const double seconds = medianOf([](const Run &run) { return run.seconds; });
    const double processor = medianOf([](const Run &run) { return run.processor; });
    double fastest = runs.front().seconds, slowest = fastest, peakMb = 0;
    for (const Run &run : runs) {
        fastest = std::min(fastest, run.seconds);
        slowest = std::max(slowest, run.seconds);
        peakMb = std::max(peakMb, run.peakMb);
    }

    std::printf("conversion, median of %d: %.2f s, %.1f MB/s (goal: at least 100); fastest %.1f, slowest %.1f MB/s\n",
                repetitions, seconds, logMb / seconds, logMb / fastest, logMb / slowest);
    std::printf("  processor time %.2f s, %.1f MB/s\n", processor, logMb / processor);
    std::printf("  stages: prepare %.2f s, read data %.2f s, build arrays %.2f s, write file %.2f s\n",
                medianOf([](const Run &run) { return run.stage[0]; }),
                medianOf([](const Run &run) { return run.stage[1]; }),
                medianOf([](const Run &run) { return run.stage[2]; }),
                medianOf([](const Run &run) { return run.stage[3]; }));
    std::printf("peak memory, highest of the runs: %.1f MB (%.1f MB before the conversions), %.2f x the log (goal: at "
                "most 1.5)\n",
                peakMb, baselineMb, peakMb / logMb);
    std::printf("MAT-file: %.1f MB\n", double(QFileInfo(matPath).size()) / 1e6);

    QProcess python;
    python.start("/usr/bin/python3", {HALVORA_TEST_DATA_DIR + QStringLiteral("/h5py_write_bench.py"), matPath, h5pyPath,
                                      QString::number(repetitions)});
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "h5py failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    std::vector<double> h5pyRuns;
    for (const QByteArray &line : python.readAllStandardOutput().trimmed().split('\n'))
        h5pyRuns.push_back(line.toDouble());
    const double h5pySeconds = median(h5pyRuns);
    std::printf("h5py writing the same arrays, median of %d: %.2f s; h5py / conversion = %.1f (goal: at least 2)\n",
                int(h5pyRuns.size()), h5pySeconds, h5pySeconds / seconds);

    return 0;
}
