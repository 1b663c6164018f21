// The Wi-Fi datalink over TLS on loopback against the board simulator running as a
// process of its own: the payload throughput of the reliable channel and the round
// trip of a small request (the link protocol's version request). Goals: at least
// 20 MB/s (10^6 bytes per second) and a median round trip under 2 ms.

#include "BenchmarkRig.h"
#include "PacketFrame.h"
#include "ReliableBurst.h"
#include "WifiDatalink.h"
#include "WifiSimulatorProcess.h"

#include <QLoggingCategory>

#include <cstdio>
#include <memory>
#include "HalvoraTestPaths.h"

namespace {

struct Setup
{
    WifiSimulatorProcess board;
    std::unique_ptr<WifiDatalink> link;
    Measurements roundTrips{Measurements::Unit::Milliseconds};
    Measurements reliable{Measurements::Unit::MegabytesPerSecond};
};

Setup *setup = nullptr;

bool startBoard(Setup &s)
{
    if (!s.board.start(BOARD_SIMULATOR))
        return false;
    s.link = std::make_unique<WifiDatalink>(nullptr, QHostAddress(QStringLiteral("127.0.0.2")), true, true,
                                            s.board.linkSettings());
    QTimer::singleShot(0, s.link.get(), &WifiDatalink::initialise);
    bench::waitFor(s.link.get(), &WifiDatalink::connectionSuccesful);
    return s.link->state() == AbstractDataLink::Connected;
}

void RoundTripOfAVersionRequest(benchmark::State &state)
{
    bench::timeRepetitions(state, setup->roundTrips, [] {
        return ReliableBurst::awaitVersionReply(*setup->link) ? QString() : QStringLiteral("no version reply");
    });
}
BENCHMARK(RoundTripOfAVersionRequest)->UseManualTime()->Iterations(500);

void ReliablePayloadThroughput(benchmark::State &state)
{
    const QByteArray frame =
        PacketFrame::build(ReliableBurst::Channel, QByteArray(PacketFrame::MaxPayloadSize, '\x5A')).value();
    bench::timeThroughput(state, setup->reliable, ReliableBurst::Bytes, [&frame] {
        return ReliableBurst::send(*setup->link, [&frame](const QByteArray &) {
            setup->link->sendPacket(ReliableBurst::Channel, true, frame);
        });
    });
}
BENCHMARK(ReliablePayloadThroughput)->UseManualTime()->Iterations(40);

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

    bench::printGoal("Round trip of a version request over TLS", s.roundTrips, "under 2 ms");
    bench::printGoal("Reliable payload throughput over TLS", s.reliable, "at least 20 MB/s");
    return 0;
}
