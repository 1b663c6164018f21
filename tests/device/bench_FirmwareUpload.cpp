// Firmware upload to the board simulator, running as a process of its own, over the
// Wi-Fi datalink with TLS on loopback: the update service's upload of a 4 MiB
// operating-system image until the board reports it finished, in MB/s (10^6 bytes
// per second). The board acknowledges every chunk before the next one goes. For
// comparison the same run measures the reliable channel's payload throughput of the
// link as the Wi-Fi link benchmark does (a burst of full frames, then a version
// request). Goal: the upload reaches at least 60% of the reliable channel's throughput.

#include "BenchmarkRig.h"
#include "DatalinkManager.h"
#include "ReliableBurst.h"
#include "SoftwareUpdate.h"
#include "WifiDatalink.h"
#include "WifiSimulatorProcess.h"

#include <QBuffer>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>
#include "HalvoraTestPaths.h"

namespace {

constexpr qsizetype ImageSize = 4 * 1024 * 1024;

struct Setup
{
    WifiSimulatorProcess board;
    DatalinkManager manager;
    WifiDatalink *link = nullptr;
    std::unique_ptr<SoftwareUpdate> update;
    QByteArray image;
    Measurements upload{Measurements::Unit::MegabytesPerSecond};
    Measurements reliable{Measurements::Unit::MegabytesPerSecond};
};

Setup *setup = nullptr;

// A firmware image that names no version: the board keeps reporting its own.
QByteArray makeImage()
{
    QByteArray data(ImageSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131) >> 3);
    return data;
}

bool startBoard(Setup &s)
{
    s.image = makeImage();
    if (!s.board.start(BOARD_SIMULATOR, {"--restart-time", "0"}))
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
    s.update = std::make_unique<SoftwareUpdate>(nullptr, &s.manager);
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

QString uploadOnce()
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(setup->image);
    SoftwareUpdate::UpdateState outcome = SoftwareUpdate::Started;
    QEventLoop loop;
    QObject::connect(setup->update.get(), &SoftwareUpdate::UpdateStateChanged, &loop,
                     [&](SoftwareUpdate::UpdateState value) {
                         if (value == SoftwareUpdate::UpdateFinished || value == SoftwareUpdate::UpdateError
                             || value == SoftwareUpdate::TimedOut) {
                             outcome = value;
                             loop.quit();
                         }
                     });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    setup->update->startUpdateFromMemory(buffer, SoftwareUpdate::BoardFirmware);
    loop.exec();
    return outcome == SoftwareUpdate::UpdateFinished ? QString() : QStringLiteral("the upload did not finish");
}

void FirmwareUploadThroughput(benchmark::State &state)
{
    bench::timeThroughput(state, setup->upload, ImageSize, uploadOnce);
}
BENCHMARK(FirmwareUploadThroughput)->UseManualTime()->Iterations(4);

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
    bench::printGoal("Firmware upload throughput over TLS", s.upload);
    bench::printRatio("Upload / reliable channel", s.upload, s.reliable, "at least 60%");
    return 0;
}
