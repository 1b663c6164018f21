// A robot that floods the program: for 15 s the rosbridge peer publishes 30,000
// messages a second, half of them odometry the program reads and half of a shape it
// cannot read (each costs a warning); then for 15 s a path plan of 36,000 poses every
// 0.5 s, whose read alone is the cost.
// The program's own logging runs as in the application, into a log folder of the
// benchmark's. Printed: the longest spell the event loop's thread worked without coming
// back to its loop (goal: under 100 ms on a quiet machine), the lines and bytes the
// log took (goal: a bounded number of lines), and what reading one path plan costs.

#include "BenchmarkRig.h"
#include "EventLoopWatch.h"
#include "JsonContext.h"
#include "JsonReaders.h"
#include "LogBurstLimit.h"
#include "LoggingHandler.h"
#include "PathRecordingMessages.h"
#include "PeerProcess.h"
#include "QuietStandardError.h"
#include "RosBridgeClient.h"
#include "RobotSubscription.h"
#include "TelemetryMessages.h"

#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include "HalvoraTestPaths.h"

using namespace std::chrono_literals;

namespace {

constexpr int FloodSeconds = 15;
constexpr int MessagesPerSecond = 30000;
constexpr int TicksPerSecond = 10;
constexpr int PlanPoses = 36000;
constexpr auto BusyGoal = 100ms;

const QByteArray odometry =
    R"({"pose":{"covariance":[],"pose":{"position":{"x":1.5,"y":-2,"z":0},"orientation":{"x":0,"y":0,"z":0.7,"w":0.7}}},"twist":{"covariance":[],"twist":{"linear":{"x":0.5,"y":0,"z":0},"angular":{"x":0,"y":0,"z":0.1}}}})";
// Odometry whose pose is a number: the program cannot read it.
const QByteArray wrongShape = R"({"pose":{"covariance":[],"pose":3},"twist":{}})";

QByteArray pathPlan()
{
    QByteArray plan = R"({"header":{"frame_id":"map"},"poses":[)";
    for (int i = 0; i < PlanPoses; ++i) {
        if (i > 0)
            plan += ',';
        plan += R"({"header":{"frame_id":"map"},"pose":{"position":{"x":)" + QByteArray::number(i * 0.01, 'f', 3)
                + R"(,"y":)" + QByteArray::number(i * 0.02, 'f', 3)
                + R"(,"z":0},"orientation":{"x":0,"y":0,"z":0.38268343,"w":0.92387953}}})";
    }
    return plan + "]}";
}

// What one path plan costs to read as the client does, all on the event loop's
// thread: the frame's text to UTF-8 and its JSON, the poses, and the release of the
// parsed document (as costly as the parse: one allocation per value).
void measurePlanReading(const QByteArray &plan)
{
    const QString frame = QString::fromUtf8(R"({"op":"publish","topic":"/plan","msg":)" + plan + "}");
    QList<double> json, poses, release;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        auto document = std::make_unique<QJsonDocument>(QJsonDocument::fromJson(frame.toUtf8()));
        json.append(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        JsonContext context;
        const auto path = fromJson<RobotMessages::NavPath>(context, document->object().value(QLatin1String("msg")));
        poses.append(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        document.reset();
        release.append(double(clock.nsecsElapsed()) / 1e6);
        if (path.poses.size() != PlanPoses)
            std::printf("the plan read as %lld poses\n", qlonglong(path.poses.size()));
    }
    for (QList<double> *times : {&json, &poses, &release})
        std::sort(times->begin(), times->end());
    std::printf(
        "one path plan of %d poses (%.1f MB): read in %.1f ms on the event loop's thread: its JSON %.1f ms, its "
        "poses %.1f ms, the release of its JSON %.1f ms (medians of 5)\n",
        PlanPoses, double(frame.size()) / 1e6, json[2] + poses[2] + release[2], json[2], poses[2], release[2]);
}

} // namespace

int main(int argc, char **argv)
{
    // The log goes to a folder of the benchmark's own.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));

    const QByteArray plan = pathPlan();
    measurePlanReading(plan);

    QThread loggingThread;
    LoggingHandler *logging = LoggingHandler::create(&loggingThread);
    const QString logFile = logging->fileName();
    loggingThread.start();
    LoggingHandler::install(logging);

    PeerProcess peer;
    peer.setQuitCommand("quit\n");
    const QRegularExpressionMatch match = peer.start(ROSBRIDGE_PEER, {QStringLiteral("--port"), QStringLiteral("0")},
                                                     QRegularExpression(QStringLiteral("ws://127\\.0\\.0\\.1:(\\d+)")));
    if (!match.hasMatch()) {
        std::fprintf(stderr, "the rosbridge peer did not come up\n");
        return 1;
    }
    QObject::connect(&peer.process(), &QProcess::readyReadStandardOutput, &app,
                     [&peer] { peer.process().readAllStandardOutput(); });
    RosBridgeClient client;
    QFuture<bool> attempt = client.connect(QStringLiteral("127.0.0.1"), quint16(match.captured(1).toUInt()));
    QFutureWatcher<bool> watcher;
    watcher.setFuture(attempt);
    bench::waitFor(&watcher, &QFutureWatcher<bool>::finished);
    if (!attempt.isFinished() || !attempt.result()) {
        std::fprintf(stderr, "the client did not connect to the peer\n");
        return 1;
    }

    qint64 odometryRead = 0;
    qint64 plansRead = 0;
    std::unique_ptr<RobotSubscription> odometrySubscription(
        client.subscribe(QStringLiteral("/odom"), QStringLiteral("nav_msgs/Odometry"), nullptr));
    odometrySubscription->onMessage(
        std::function<void(const RobotMessages::Odometry &)>([&](const RobotMessages::Odometry &) { ++odometryRead; }));
    std::unique_ptr<RobotSubscription> planSubscription(client.subscribe(QStringLiteral("/plan"),
                                                                         QStringLiteral("nav_msgs/Path"), nullptr));
    planSubscription->onMessage(
        std::function<void(const RobotMessages::NavPath &)>([&](const RobotMessages::NavPath &) { ++plansRead; }));
    bench::waitUntil([] { return false; }, 300); // the peer learns of the subscriptions

    const int perTick = MessagesPerSecond / TicksPerSecond / 2;
    const QByteArray tickCommands = "burst " + QByteArray::number(perTick) + " /odom " + odometry + "\nburst "
                                    + QByteArray::number(perTick) + " /odom " + wrongShape + '\n';
    const QByteArray planCommand = "publish /plan " + plan + '\n';
    const int ticks = FloodSeconds * TicksPerSecond;
    const qint64 odometrySent = qint64(ticks) * perTick;

    // FloodSeconds of odometry or of path plans; the watch runs until what the peer
    // sent has been read.
    const auto flood = [&](bool plans) {
        odometryRead = 0;
        plansRead = 0;
        EventLoopWatch watch;
        const QuietStandardError quiet;
        watch.startMeasuring();
        int tick = 0;
        QTimer sender;
        sender.setInterval(1000 / TicksPerSecond);
        QObject::connect(&sender, &QTimer::timeout, &app, [&] {
            if (!plans)
                peer.process().write(tickCommands);
            else if (tick % (TicksPerSecond / 2) == 0)
                peer.process().write(planCommand);
            if (++tick == ticks)
                sender.stop();
        });
        sender.start();
        bench::waitUntil([&] { return tick == ticks; }, (FloodSeconds + 5) * 1000);
        // The peer may still be behind with its commands: read until everything came
        // or nothing more came for 5 s.
        const int plansSent = ticks / (TicksPerSecond / 2);
        const auto read = [&] { return plans ? plansRead : odometryRead; };
        const qint64 sent = plans ? plansSent : odometrySent;
        qint64 before = -1;
        while (read() != before && read() < sent) {
            before = read();
            bench::waitUntil([&] { return read() >= sent; }, 5000);
        }
        return std::pair{watch.longestBusySpell().count(), watch.longestLateness().count()};
    };

    std::printf("flood of %d s at %d messages a second, half of them odometry of a shape the program cannot read\n",
                FloodSeconds, MessagesPerSecond);
    const auto [busy, late] = flood(false);
    std::printf("  odometry read: %lld of %lld\n", qlonglong(odometryRead), qlonglong(odometrySent));
    std::printf(
        "  longest busy spell of the event loop's thread: %lld ms (longest lateness %lld ms; goal: under %lld ms "
        "on a quiet machine: %s)\n",
        qlonglong(busy), qlonglong(late), qlonglong(BusyGoal.count()), busy < BusyGoal.count() ? "met" : "not met");
    std::printf("path plans of %d poses every 0.5 s for %d s\n", PlanPoses, FloodSeconds);
    const auto [planBusy, planLate] = flood(true);
    std::printf("  path plans read: %lld of %d\n", qlonglong(plansRead), ticks / (TicksPerSecond / 2));
    std::printf("  longest busy spell of the event loop's thread: %lld ms (longest lateness %lld ms): one plan's "
                "read, above\n",
                qlonglong(planBusy), qlonglong(planLate));
    LoggingHandler::stop(&loggingThread);

    QFile log(logFile);
    qint64 lines = 0;
    if (log.open(QIODevice::ReadOnly)) {
        while (!log.readLine().isEmpty())
            ++lines;
    }
    // Each source (the client's debug lines, the subscription's warnings) writes at
    // most its burst's whole lines and one summary per window; the rest is a few lines.
    const qint64 lineBound = 100 + 2 * (LogBurstLimit::WholeLines + 2 * FloodSeconds);
    std::printf("the log of both floods: %lld lines, %lld bytes (goal: at most %lld lines: %s)\n", qlonglong(lines),
                qlonglong(log.size()), qlonglong(lineBound), lines <= lineBound ? "met" : "not met");
    return 0;
}
