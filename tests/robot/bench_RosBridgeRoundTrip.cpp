// The rosbridge client against the rosbridge peer running as a process of its own, on
// loopback: the round trip of a service call (goal: a median under 1 ms) and the
// throughput of published topic messages that the client takes in, in MB/s (10^6
// bytes per second) of the peer's publish frames.

#include "BenchmarkRig.h"
#include "PeerProcess.h"
#include "RosBridgeClient.h"
#include "WebSocketClient.h"

#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include "HalvoraTestPaths.h"

namespace {

constexpr int MessagesPerBurst = 20000;
const QByteArray streamMessage =
    R"({"pose":{"pose":{"position":{"x":1.5,"y":-2,"z":0},"orientation":{"x":0,"y":0,"z":0.7,"w":0.7}}},"twist":{"twist":{"linear":{"x":0.5,"y":0,"z":0}}}})";

struct Setup
{
    QTemporaryDir folder;
    PeerProcess peer;
    std::unique_ptr<RosBridgeClient> client;
    Measurements roundTrips{Measurements::Unit::Milliseconds};
    Measurements published{Measurements::Unit::MegabytesPerSecond};
};

Setup *setup = nullptr;

bool startPeer(Setup &s)
{
    const QString script = s.folder.filePath(QStringLiteral("robot.json"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"({"services": {"/interface/echo": {"values": {"success": true, "message": ""}}}})");
    file.close();
    s.peer.setQuitCommand("quit\n");
    const QRegularExpressionMatch match = s.peer.start(
        ROSBRIDGE_PEER, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--script"), script},
        QRegularExpression(QStringLiteral("ws://127\\.0\\.0\\.1:(\\d+)")));
    if (!match.hasMatch())
        return false;

    s.client = std::make_unique<RosBridgeClient>();
    QFuture<bool> attempt = s.client->connect(QStringLiteral("127.0.0.1"), quint16(match.captured(1).toUInt()));
    QFutureWatcher<bool> watcher;
    watcher.setFuture(attempt);
    bench::waitFor(&watcher, &QFutureWatcher<bool>::finished);
    return attempt.isFinished() && attempt.result();
}

void RoundTripOfAServiceCall(benchmark::State &state)
{
    bench::timeRepetitions(state, setup->roundTrips, [] {
        QFuture<RosBridgeClient::ServiceCallResponse> call =
            setup->client->callService(QStringLiteral("/interface/echo"), QJsonObject(), 10000);
        while (!call.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return call.resultCount() == 1 ? QString() : QStringLiteral("the call failed");
    });
}
BENCHMARK(RoundTripOfAServiceCall)->UseManualTime()->Iterations(2000);

// The bytes of one publish frame as the peer sends it.
qint64 publishFrameBytes()
{
    const QJsonObject frame{{QStringLiteral("op"), QStringLiteral("publish")},
                            {QStringLiteral("topic"), QStringLiteral("/stream")},
                            {QStringLiteral("msg"), QJsonDocument::fromJson(streamMessage).object()}};
    return QJsonDocument(frame).toJson(QJsonDocument::Compact).size();
}

// The peer publishes a burst; the client reads and dispatches every message to a
// subscription with a callback.
void PublishedMessagesReceived(benchmark::State &state)
{
    std::unique_ptr<RobotSubscription> subscription(
        setup->client->subscribe(QStringLiteral("/stream"), QStringLiteral("nav_msgs/Odometry"), nullptr));
    qint64 received = 0;
    subscription->onMessage([&](const QJsonObject &) { ++received; });
    // The peer learns of the subscription before the first burst.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();

    const QByteArray burst = "burst " + QByteArray::number(MessagesPerBurst) + " /stream " + streamMessage + '\n';
    bench::timeThroughput(state, setup->published, MessagesPerBurst * publishFrameBytes(), [&] {
        received = 0;
        setup->peer.process().write(burst);
        bench::waitUntil([&] { return received >= MessagesPerBurst; }, 30000);
        setup->peer.process().readAllStandardOutput();
        return received >= MessagesPerBurst ? QString() : QStringLiteral("not every message arrived");
    });
}
BENCHMARK(PublishedMessagesReceived)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    if (!bench::initialise(&argc, argv))
        return 1;
    Setup s;
    setup = &s;
    if (!startPeer(s)) {
        std::fprintf(stderr, "the rosbridge peer did not come up\n");
        return 1;
    }
    bench::runAll();

    bench::printGoal("Round trip of a service call over loopback", s.roundTrips, "under 1 ms");
    bench::printGoal("Published messages received (publish frames)", s.published);
    return 0;
}
