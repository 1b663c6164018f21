// File download from the board simulator, running as a process of its own, over the
// Wi-Fi datalink with TLS on loopback: the file service's download into a file, in
// MB/s (10^6 bytes per second). For comparison the same run measures the reliable
// channel's payload throughput of the link as the Wi-Fi link benchmark does (a burst
// of full frames, then a version request). Goal: the download reaches at least 60%
// of the reliable channel's throughput.
//
// Then, once, a sparse file of 4 GiB and 1 MiB, which the board's 32-bit size field
// gives as 1 MiB: the download must bring it whole, byte-equal where it holds data,
// or fail; one that reports it done short ends the run with an error.

#include "BenchmarkRig.h"
#include "DatalinkManager.h"
#include "FileControlChannel.h"
#include "ReliableBurst.h"
#include "WifiDatalink.h"
#include "WifiSimulatorProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include "HalvoraTestPaths.h"

namespace {

constexpr qsizetype FileSize = 16 * 1024 * 1024;

struct Setup
{
    QTemporaryDir folder;
    WifiSimulatorProcess board;
    DatalinkManager manager;
    WifiDatalink *link = nullptr;
    std::unique_ptr<FileControlChannel> files;
    Measurements download{Measurements::Unit::MegabytesPerSecond};
    Measurements reliable{Measurements::Unit::MegabytesPerSecond};
};

Setup *setup = nullptr;

bool makeBoardFiles(Setup &s)
{
    if (!s.folder.isValid() || !QDir(s.folder.path()).mkpath("board/logs"))
        return false;
    QFile file(s.folder.filePath("board/logs/big.hlf"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray data(FileSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131) >> 3);
    return file.write(data) == data.size();
}

bool startBoard(Setup &s)
{
    if (!makeBoardFiles(s)) {
        std::fprintf(stderr, "the board's files could not be written\n");
        return false;
    }
    if (!s.board.start(BOARD_SIMULATOR, {"--files", s.folder.filePath("board")}))
        return false;
    s.link = new WifiDatalink(nullptr, QHostAddress(QStringLiteral("127.0.0.2")), true, true, s.board.linkSettings());
    s.manager.addDatalink(s.link);
    QTimer::singleShot(0, s.link, &WifiDatalink::initialise);
    if (!bench::waitFor(&s.manager, &DatalinkManager::deviceInfoReceived))
        return false;
    QTimer::singleShot(0, &s.manager, [&s] { s.manager.setActiveDatalinkConnection(AbstractDataLink::WiFi); });
    if (!bench::waitFor(&s.manager, &DatalinkManager::activeLinkTypeChanged)
        || s.manager.activeLinkType() != AbstractDataLink::WiFi)
        return false;
    s.files = std::make_unique<FileControlChannel>(nullptr, &s.manager);
    return true;
}

void ReliablePayloadThroughput(benchmark::State &state)
{
    bench::timeThroughput(state, setup->reliable, ReliableBurst::Bytes, [] {
        return ReliableBurst::send(*setup->link, [](const QByteArray &payload) {
            setup->manager.write(ReliableBurst::Channel, true, payload);
        });
    });
}
BENCHMARK(ReliablePayloadThroughput)->UseManualTime()->Iterations(40);

QString downloadOnce(const QString &output)
{
    QFile::remove(output);
    FileControlChannel::ResponseCode response = FileControlChannel::Request;
    const QMetaObject::Connection connection =
        QObject::connect(setup->files.get(), &FileControlChannel::DownloadFileReceived,
                         [&response](FileControlChannel::ResponseCode code, const QString &) { response = code; });
    const bool started = setup->files->downloadFile("/logs/big.hlf", output) == 0;
    const bool done = started && bench::waitFor(setup->files.get(), &FileControlChannel::DownloadFileReceived, 60000);
    QObject::disconnect(connection);
    if (!done || response != FileControlChannel::Success)
        return QStringLiteral("the download failed");
    if (QFileInfo(output).size() != FileSize)
        return QStringLiteral("the downloaded file has the wrong size");
    return {};
}

// The sparse file's data: its offset at the start, across the 4 GiB boundary and at
// the end.
constexpr qint64 HugeSize = (qint64(1) << 32) + 1024 * 1024;
const QList<qint64> HugeMarks{0, (qint64(1) << 32) - 4, HugeSize - 8};

// The 8 bytes of the offset, as the file holds them there.
QByteArray markAt(qint64 offset)
{
    return QByteArray(reinterpret_cast<const char *>(&offset), sizeof offset);
}

QString downloadPastTheSizeField()
{
    const QString source = setup->folder.filePath("board/logs/huge.hlf");
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(HugeSize))
            return QStringLiteral("the sparse file could not be made");
        for (const qint64 mark : HugeMarks)
            if (!file.seek(mark) || file.write(markAt(mark)) != 8)
                return QStringLiteral("the sparse file could not be made");
    }
    const QString output = setup->folder.filePath("huge.hlf");
    QFile::remove(output);
    FileControlChannel::ResponseCode response = FileControlChannel::Request;
    const QMetaObject::Connection connection =
        QObject::connect(setup->files.get(), &FileControlChannel::DownloadFileReceived,
                         [&response](FileControlChannel::ResponseCode code, const QString &) { response = code; });
    QElapsedTimer timer;
    timer.start();
    const bool started = setup->files->downloadFile("/logs/huge.hlf", output) == 0;
    const bool done = started && bench::waitFor(setup->files.get(), &FileControlChannel::DownloadFileReceived, 3600000);
    QObject::disconnect(connection);
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(output);
        QFile::remove(source);
    });
    if (!done)
        return QStringLiteral("the download did not end");
    if (response != FileControlChannel::Success)
        return QStringLiteral("the download failed with response %1").arg(int(response));
    QFile copy(output);
    if (copy.size() != HugeSize)
        return QStringLiteral("the download reported success for %1 of %2 bytes").arg(copy.size()).arg(HugeSize);
    if (!copy.open(QIODevice::ReadOnly))
        return QStringLiteral("the downloaded file cannot be read");
    for (const qint64 mark : HugeMarks)
        if (!copy.seek(mark) || copy.read(8) != markAt(mark))
            return QStringLiteral("the downloaded file differs at byte %1").arg(mark);
    std::printf("Download past 4 GiB: whole, %lld bytes in %.1f s\n", HugeSize, double(timer.elapsed()) / 1000.0);
    return {};
}

void FileDownloadThroughput(benchmark::State &state)
{
    const QString output = setup->folder.filePath("download.hlf");
    bench::timeThroughput(state, setup->download, FileSize, [&output] { return downloadOnce(output); });
}
BENCHMARK(FileDownloadThroughput)->UseManualTime()->Iterations(8);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (!bench::initialise(&argc, argv))
        return 1;
    Setup s;
    setup = &s;
    if (!startBoard(s)) {
        std::fprintf(stderr, "the Wi-Fi link to the simulator did not come up\n");
        return 1;
    }
    bench::runAll();

    bench::printGoal("Reliable payload throughput over TLS", s.reliable);
    bench::printGoal("File download throughput over TLS", s.download);
    bench::printRatio("Download / reliable channel", s.download, s.reliable, "at least 60%");
    if (const QString failure = downloadPastTheSizeField(); !failure.isEmpty()) {
        std::fprintf(stderr, "Download past 4 GiB: %s\n", qPrintable(failure));
        return 1;
    }
    return 0;
}
