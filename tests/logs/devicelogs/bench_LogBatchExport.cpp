// Measures an export of many small logs at once ("Export all selected files") against
// the same logs exported one after the other, through the log screen's command queue
// as the screen drives it. For the batch it prints the most threads and the most
// resident memory the process held, when the first MAT-file was in place, the whole
// time, and the lines of HDF5 diagnostics printed on the standard error; for the
// singles the whole time.
//
// 2,000 logs of about 1 KB each, or HALVORA_BENCH_LOGS of them, in a private folder of
// the temporary folder. Build it without sanitizers (scripts/benchmark does) for
// figures worth comparing.
#include "BoardLogFiles.h"
#include "LogCommandQueue.h"
#include "OstDeviceLogEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// A figure of /proc/self/status ("Threads", "VmRSS"), 0 when it is not there.
long statusFigure(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Peak
{
    long threads = 0;
    long residentKiB = 0;
    void sample()
    {
        threads = std::max(threads, statusFigure("Threads"));
        residentKiB = std::max(residentKiB, statusFigure("VmRSS"));
    }
};

// Runs the event loop until done() holds, sampling the process every 20 ms.
void runUntil(const std::function<bool()> &done, Peak &peak)
{
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        peak.sample();
        if (done())
            loop.quit();
    });
    timer.start(20);
    if (!done())
        loop.exec();
}

// The logs, each with its local copy, as the log list holds them.
std::vector<OstDeviceLogEntry *> makeEntries(QObject *owner, const QString &folder, int count)
{
    std::vector<OstDeviceLogEntry *> entries;
    for (int i = 1; i <= count; ++i) {
        boardlogs::Log log;
        log.counter = i;
        entries.push_back(new OstDeviceLogEntry(owner, log.serial, boardlogs::write(folder, log)));
    }
    return entries;
}

int matFiles(const QString &folder)
{
    return int(QDir(folder).entryList({QStringLiteral("*.mat")}, QDir::Files).size());
}

bool noneConverting(const std::vector<OstDeviceLogEntry *> &entries)
{
    for (const OstDeviceLogEntry *entry : entries)
        if (entry->isConverting())
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = qEnvironmentVariableIsSet("HALVORA_BENCH_LOGS")
                          ? qEnvironmentVariableIntValue("HALVORA_BENCH_LOGS")
                          : 2000;
    QTemporaryDir work;
    if (!work.isValid() || !QDir().mkpath(work.filePath("logs")) || !QDir().mkpath(work.filePath("batch"))
        || !QDir().mkpath(work.filePath("singles"))) {
        std::fprintf(stderr, "cannot make the folders\n");
        return 1;
    }
    QObject owner;
    const std::vector<OstDeviceLogEntry *> entries = makeEntries(&owner, work.filePath("logs"), count);
    const qint64 logBytes = QFileInfo(entries.front()->localFilePath()).size();

    // The batch: every log scheduled at once, as the screen does. HDF5 prints its
    // diagnostics on the standard error, which is counted here instead.
    QTemporaryFile errors;
    if (!errors.open())
        return 1;
    std::fflush(stderr);
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(int(errors.handle()), STDERR_FILENO);
    Peak batchPeak;
    qint64 firstMatMs = -1;
    QElapsedTimer clock;
    clock.start();
    const QString batchFolder = work.filePath("batch");
    auto batchQueue = std::make_unique<LogCommandQueue>();
    for (OstDeviceLogEntry *entry : entries)
        batchQueue->scheduleDownloadAndParse(entry, QUrl::fromLocalFile(batchFolder));
    runUntil(
        [&] {
            if (firstMatMs < 0 && matFiles(batchFolder) > 0)
                firstMatMs = clock.elapsed();
            return !batchQueue->currentCommand() && batchQueue->waitingCommands().isEmpty() && noneConverting(entries);
        },
        batchPeak);
    const qint64 batchMs = clock.elapsed();
    batchQueue.reset();
    std::fflush(stderr);
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    long diagnostics = 0;
    errors.seek(0);
    while (!errors.atEnd())
        if (errors.readLine().contains("HDF5-DIAG"))
            ++diagnostics;
    const int batchWritten = matFiles(batchFolder);

    // The singles: each log exported once the one before has its file.
    Peak singlesPeak;
    const QString singlesFolder = work.filePath("singles");
    LogCommandQueue singlesQueue;
    clock.restart();
    for (OstDeviceLogEntry *entry : entries) {
        // Waits for the end of the conversion itself, not for a timer's tick.
        QEventLoop loop;
        QObject::connect(entry, &OstDeviceLogEntry::parseProgressChanged, &loop, [&loop](float progress) {
            if (progress == 1.0f)
                loop.quit();
        });
        singlesQueue.scheduleDownloadAndParse(entry, QUrl::fromLocalFile(singlesFolder));
        if (entry->isConverting())
            loop.exec();
        while (entry->isConverting() || singlesQueue.currentCommand())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        singlesPeak.sample();
    }
    const qint64 singlesMs = clock.elapsed();
    const int singlesWritten = matFiles(singlesFolder);

    std::printf("logs: %d of %lld bytes each\n", count, static_cast<long long>(logBytes));
    std::printf("batch: %d MAT-files in %.1f s, first after %.2f s\n", batchWritten, double(batchMs) / 1000.0,
                double(firstMatMs) / 1000.0);
    std::printf("batch: at most %ld threads, at most %.0f MB resident\n", batchPeak.threads,
                double(batchPeak.residentKiB) / 1024.0);
    std::printf("batch: %ld lines of HDF5 diagnostics on the standard error\n", diagnostics);
    std::printf("one after the other: %d MAT-files in %.1f s (at most %ld threads)\n", singlesWritten,
                double(singlesMs) / 1000.0, singlesPeak.threads);
    std::printf("batch / one after the other: %.2f\n", singlesMs > 0 ? double(batchMs) / double(singlesMs) : 0.0);
    return batchWritten == count && singlesWritten == count ? 0 : 1;
}
