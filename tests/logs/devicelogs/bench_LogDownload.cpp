// Download of a 20 MB board log by the log downloader, from the board simulator
// running as a process of its own, over the Wi-Fi datalink with TLS on loopback: from
// the log entry's download request to its local copy, in MB/s (10^6 bytes per
// second). For comparison the same run measures the reliable channel's payload
// throughput of the same link (a burst of full frames, then a version request).
// Goal: the log download reaches at least 60% of the link's rate.

#include "BenchmarkRig.h"
#include "BoardLogFiles.h"
#include "DatalinkManager.h"
#include "FakeUsbBackend.h"
#include "LogDownloader.h"
#include "OstFactory.h"
#include "ReliableBurst.h"
#include "WifiSimulatorProcess.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include "HalvoraTestPaths.h"

namespace {

constexpr int LogRecords = 1200 * 1000; // about 20 MB

struct Setup
{
    QTemporaryDir folder;
    WifiSimulatorProcess board;
    FakeUsbBackend bus;
    std::unique_ptr<OstFactory> factory;
    std::unique_ptr<LogDownloader> downloader;
    Zelto *zelto = nullptr;
    OstDeviceLogEntry *entry = nullptr;
    QString localCopy;
    qint64 logSize = 0;
    Measurements download{Measurements::Unit::MegabytesPerSecond};
    Measurements reliable{Measurements::Unit::MegabytesPerSecond};
};

Setup *setup = nullptr;

bool startBoard(Setup &s)
{
    boardlogs::Log log;
    log.serial = QStringLiteral("SN-BENCH");
    log.records = LogRecords;
    const QString path = boardlogs::write(s.folder.filePath("board/log"), log);
    s.logSize = QFileInfo(path).size();
    if (!s.board.start(BOARD_SIMULATOR, {"--serial", "SN-BENCH", "--files", s.folder.filePath("board")}))
        return false;

    OstFactorySettings settings = s.board.factorySettings(&s.bus);
    s.factory = std::make_unique<OstFactory>(nullptr, settings);
    s.downloader = std::make_unique<LogDownloader>();
    QObject::connect(s.factory.get(), &OstFactory::ostDeviceConnected, s.downloader.get(),
                     &LogDownloader::ostDeviceConnected);
    s.downloader->setVisibility(true);
    s.factory->insertNetworkOstDevice(QStringLiteral("127.0.0.2"));
    if (!bench::waitUntil([&s] {
            return s.downloader->producerList()->count() == 1
                   && s.downloader->producerList()->at(0)->entries().size() == 1;
        })) {
        std::fprintf(stderr, "the board's log was not listed\n");
        return false;
    }
    OstDeviceLogProducer *producer = s.downloader->producerList()->at(0);
    s.zelto = producer->device();
    s.entry = producer->entries().at(0);
    s.localCopy = producer->folder().filePath(log.name());
    return true;
}

void ReliablePayloadThroughput(benchmark::State &state)
{
    AbstractDataLink *link = setup->zelto->getDatalink(AbstractDataLink::WiFi);
    DatalinkManager *manager = setup->zelto->getDatalinkManager();
    bench::timeThroughput(state, setup->reliable, ReliableBurst::Bytes, [link, manager] {
        return ReliableBurst::send(*link, [manager](const QByteArray &payload) {
            manager->write(ReliableBurst::Channel, true, payload);
        });
    });
}
BENCHMARK(ReliablePayloadThroughput)->UseManualTime()->Iterations(40);

QString downloadOnce()
{
    QFile::remove(setup->localCopy);
    bool finished = false;
    bool succeeded = false;
    const QMetaObject::Connection connection = QObject::connect(setup->entry, &OstDeviceLogEntry::DownloadFinished,
                                                                [&](bool ok) {
                                                                    finished = true;
                                                                    succeeded = ok;
                                                                });
    setup->entry->downloadLog();
    bench::waitUntil([&finished] { return finished; }, 120000);
    QObject::disconnect(connection);
    if (!succeeded)
        return QStringLiteral("the download failed");
    if (QFileInfo(setup->localCopy).size() != setup->logSize)
        return QStringLiteral("the local copy has the wrong size");
    return {};
}

void LogDownloadThroughput(benchmark::State &state)
{
    bench::timeThroughput(state, setup->download, setup->logSize, downloadOnce);
}
BENCHMARK(LogDownloadThroughput)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The log downloader keeps its logs below the home folder: a throw-away one here.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (!bench::initialise(&argc, argv))
        return 1;
    Setup s;
    setup = &s;
    if (!startBoard(s)) {
        std::fprintf(stderr, "the board's log could not be reached\n");
        return 1;
    }
    std::printf("Log of %.1f MB\n", double(s.logSize) / 1e6);
    bench::runAll();

    bench::printGoal("Reliable payload throughput over TLS", s.reliable);
    bench::printGoal("Log download throughput over TLS", s.download);
    bench::printRatio("Log download / reliable channel", s.download, s.reliable, "at least 60%");
    return 0;
}
