// A robot that floods the program through the robot connection the application makes
// (RobotConnection: its rosbridge client, telemetry and path recording):
// - for 15 s the rosbridge peer publishes 30,000 messages a second on the telemetry's
//   pose topic, half of them odometry the program reads and half of a shape it cannot
//   read (each costs a warning, which the log's burst limit mostly leaves out);
// - then for 15 s a path plan of 36,000 poses every 0.5 s on the plan topic that path
//   recording watches.
// The program's own logging runs as in the application, into a log folder of the
// benchmark's. Each half waits until the program has read every message the peer says
// it published. Printed beside each other: what reading one path plan costs on its
// own, and in the floods the longest spell the event loop's thread worked without
// coming back to its loop (goal: under 100 ms on a quiet machine), the most plans it
// read in one turn of its loop and the CPU time the thread spent; then the lines and
// bytes the log took (goal: a bounded number of lines). It ends with 1 when the
// program did not read every message sent.

#include "BenchmarkRig.h"
#include "EventLoopWatch.h"
#include "JsonContext.h"
#include "JsonReaders.h"
#include "LogBurstLimit.h"
#include "LoggingHandler.h"
#include "PathRecordingMessages.h"
#include "PeerProcess.h"
#include "QuietStandardError.h"
#include "RobotConnection.h"
#include "RobotPathRecordingInterface.h"
#include "RosBridgeClient.h"

#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "HalvoraTestPaths.h"
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int FloodSeconds = 15;
constexpr int MessagesPerSecond = 30000;
constexpr int TicksPerSecond = 10;
constexpr int PlanPoses = 36000;
constexpr int PlansPerSecond = 2;
constexpr auto BusyGoal = 100ms;
// How long a half waits for the next message it was sent before it gives up on
// the rest.
constexpr int StallMs = 20000;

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

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct PlanReading
{
    double json = 0;    // the frame's text to UTF-8 and its JSON
    double poses = 0;   // the poses read from the JSON
    double release = 0; // the release of the parsed document
    double total() const { return json + poses + release; }
};

// What one path plan costs to read as the client does, on its own, all on this
// thread: the frame's text to UTF-8 and its JSON, the poses, and the release of
// the parsed document (as costly as the parse: one allocation per value).
// Medians of 5.
PlanReading measurePlanReading(const QByteArray &plan)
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
    return {json[2], poses[2], release[2]};
}

// The peer's answers to its commands: how many messages it published to the
// program. Read as they come, for as long as the count lives (the peer still answers
// its quit command when it is stopped).
class PublishedCount
{
public:
    explicit PublishedCount(QProcess &peer)
        : m_peer(peer)
    {
        QObject::connect(&peer, &QProcess::readyReadStandardOutput, &m_lifetime, [this] { read(); });
    }
    void read()
    {
        m_pending += m_peer.readAllStandardOutput();
        static const QRegularExpression answer(QStringLiteral(R"(^published (?:to )?(\d+)(?: messages)?$)"));
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            ++m_answers; // one line a command, whatever it says
            const QRegularExpressionMatch match = answer.match(line);
            if (match.hasMatch())
                m_messages += match.captured(1).toLongLong();
        }
    }
    void reset() { m_messages = m_answers = 0; }
    qint64 messages() const { return m_messages; }
    qint64 answers() const { return m_answers; }

private:
    QProcess &m_peer;
    QObject m_lifetime; // ends the connection to the peer's output with the count
    QByteArray m_pending;
    qint64 m_messages = 0;
    qint64 m_answers = 0;
};

struct FloodFigures
{
    qint64 commands = 0;  // commands written to the peer
    qint64 published = 0; // messages the peer says it published to the program
    qint64 read = 0;      // of those, the ones the program took in
    qint64 busyMs = 0;
    qint64 lateMs = 0;
    qint64 mostInOneTurn = 0;
    double cpuSeconds = 0;
    int drops = 0; // times the connection was lost
};

} // namespace

int main(int argc, char **argv)
{
    // The log goes to a folder of the benchmark's own.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));

    // The topics the telemetry and path recording watch.
    const QString poseTopic = RobotConnection::NamePrefixes::telemetry + QStringLiteral("/estimated_pose");
    const QString planTopic = RobotConnection::NamePrefixes::pathRecording + QStringLiteral("/plan");
    const QByteArray plan = pathPlan();
    const PlanReading alone = measurePlanReading(plan);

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
    PublishedCount published(peer.process());

    // What the program has read; the watch of a flood counts the plans.
    EventLoopWatch *watch = nullptr;
    qint64 posesTakenIn = 0;
    qint64 plansRead = 0;
    // The connection as the application makes it: its own client, its interfaces.
    RobotConnection connection;
    const QUrl robot(QStringLiteral("ws://127.0.0.1:") + match.captured(1));
    const auto connect = [&] {
        QFuture<bool> attempt = connection.connectCpp(robot);
        QFutureWatcher<bool> watcher;
        watcher.setFuture(attempt);
        bench::waitFor(&watcher, &QFutureWatcher<bool>::finished);
        return attempt.isFinished() && attempt.result();
    };
    if (!connect()) {
        std::fprintf(stderr, "the program did not connect to the peer\n");
        return 1;
    }
    // A connection lost in a flood (its keep-alive gives up when the pongs come too
    // late behind the messages) loses what the peer sent; it is counted, and made anew
    // for the next half.
    int drops = 0;
    QObject::connect(connection.client(), &RosBridgeClient::connectionStatusChanged, connection.client(), [&] {
        if (connection.client()->connectionStatus() == RobotConnectionStatus::Closed)
            ++drops;
    });
    // The telemetry watches the pose topic once connected; path recording watches
    // the plan topic once a recording starts (the peer has no such service: only
    // its failure is logged).
    connection.pathRecordingInterface()->startRecording(false);

    QObject::connect(connection.client(), &RosBridgeClient::messageReceived, connection.client(),
                     [&](const QString &topic, const QJsonObject &) {
                         if (topic == poseTopic)
                             ++posesTakenIn;
                     });
    QObject::connect(connection.pathRecordingInterface(), &RobotPathRecordingInterface::recordingProgressPathChanged,
                     connection.pathRecordingInterface(), [&] {
                         ++plansRead;
                         if (watch)
                             watch->count();
                     });
    // The peer learns of the subscriptions.
    bench::waitUntil([] { return false; }, 300);

    const int perTick = MessagesPerSecond / TicksPerSecond / 2;
    const QByteArray tickCommands = "burst " + QByteArray::number(perTick) + ' ' + poseTopic.toUtf8() + ' ' + odometry
                                    + "\nburst " + QByteArray::number(perTick) + ' ' + poseTopic.toUtf8() + ' '
                                    + wrongShape + '\n';
    const QByteArray planCommand = "publish " + planTopic.toUtf8() + ' ' + plan + '\n';
    const int ticks = FloodSeconds * TicksPerSecond;

    // FloodSeconds of odometry or of path plans; the watch runs until the program
    // has read all that the peer published to it.
    const auto flood = [&](bool plans) {
        FloodFigures figures;
        if (connection.status() != RobotConnectionStatus::Connected && connect())
            bench::waitUntil([] { return false; }, 300); // the peer learns of the subscriptions
        drops = 0;
        posesTakenIn = 0;
        plansRead = 0;
        published.reset();
        EventLoopWatch loopWatch;
        watch = &loopWatch;
        const QuietStandardError quiet;
        const double cpuBefore = threadCpuSeconds();
        loopWatch.startMeasuring();
        int tick = 0;
        QTimer sender;
        sender.setInterval(1000 / TicksPerSecond);
        QObject::connect(&sender, &QTimer::timeout, &app, [&] {
            if (!plans) {
                peer.process().write(tickCommands);
                figures.commands += 2;
            } else if (tick % (TicksPerSecond / PlansPerSecond) == 0) {
                peer.process().write(planCommand);
                ++figures.commands;
            }
            if (++tick == ticks)
                sender.stop();
        });
        sender.start();
        bench::waitUntil([&] { return tick == ticks; }, (FloodSeconds + 5) * 1000);
        // The peer may be behind with its commands and the program with its
        // reading: wait until every command was answered and all it published was
        // read, as long as something still comes.
        const auto read = [&] { return plans ? plansRead : posesTakenIn; };
        const auto done = [&] { return published.answers() == figures.commands && read() >= published.messages(); };
        qint64 before = -1;
        while (!done() && read() + published.answers() != before) {
            before = read() + published.answers();
            bench::waitUntil([&] { return done() || read() + published.answers() != before; }, StallMs);
        }
        figures.cpuSeconds = threadCpuSeconds() - cpuBefore;
        figures.published = published.messages();
        figures.read = read();
        figures.busyMs = loopWatch.longestBusySpell().count();
        figures.lateMs = loopWatch.longestLateness().count();
        figures.mostInOneTurn = loopWatch.mostCountedBetweenTicks();
        figures.drops = drops;
        watch = nullptr;
        return figures;
    };

    std::printf("flood of %d s at %d messages a second on %s, half of them "
                "odometry of a shape the program "
                "cannot read\n",
                FloodSeconds, MessagesPerSecond, qPrintable(poseTopic));
    const FloodFigures poses = flood(false);
    std::printf("  messages read: %lld of the %lld the peer published (%lld sent); connection lost %d times\n",
                qlonglong(poses.read), qlonglong(poses.published), qlonglong(qint64(ticks) * perTick * 2), poses.drops);
    std::printf("  the event loop's thread: longest busy spell %lld ms (goal: "
                "under %lld ms on a quiet machine: %s), "
                "longest lateness %lld ms, CPU time %.2f s\n",
                qlonglong(poses.busyMs), qlonglong(BusyGoal.count()),
                poses.busyMs < BusyGoal.count() ? "met" : "not met", qlonglong(poses.lateMs), poses.cpuSeconds);

    const int plansSent = FloodSeconds * PlansPerSecond;
    std::printf("path plans of %d poses (%.1f MB) on %s every %d ms for %d s\n", PlanPoses, double(plan.size()) / 1e6,
                qPrintable(planTopic), 1000 / PlansPerSecond, FloodSeconds);
    const FloodFigures plans = flood(true);
    std::printf("  path plans read: %lld of the %lld the peer published (%d sent); connection lost %d times\n",
                qlonglong(plans.read), qlonglong(plans.published), plansSent, plans.drops);
    std::printf("  one plan's read on its own: %.1f ms (its JSON %.1f ms, its "
                "poses %.1f ms, the release of its "
                "JSON %.1f ms; medians of 5)\n",
                alone.total(), alone.json, alone.poses, alone.release);
    std::printf("  in the flood: longest busy spell %lld ms, longest lateness "
                "%lld ms; most plans read in one turn "
                "of the event loop: %lld; CPU time %.2f s, %.1f ms a plan read\n",
                qlonglong(plans.busyMs), qlonglong(plans.lateMs), qlonglong(plans.mostInOneTurn), plans.cpuSeconds,
                plans.read > 0 ? plans.cpuSeconds * 1000 / double(plans.read) : 0.0);
    LoggingHandler::stop(&loggingThread);

    QFile log(logFile);
    qint64 lines = 0;
    if (log.open(QIODevice::ReadOnly)) {
        while (!log.readLine().isEmpty())
            ++lines;
    }
    // Each source (the client's debug lines, the subscription's warnings) writes
    // at most its burst's whole lines and one summary per window; the rest is a
    // few lines.
    const qint64 lineBound = 100 + 2 * (LogBurstLimit::WholeLines + 2 * FloodSeconds);
    std::printf("the log of both floods: %lld lines, %lld bytes (goal: at most "
                "%lld lines: %s)\n",
                qlonglong(lines), qlonglong(log.size()), qlonglong(lineBound), lines <= lineBound ? "met" : "not met");
    const bool allRead = poses.read == qint64(ticks) * perTick * 2 && plans.read == plansSent;
    if (!allRead)
        std::printf("NOT ALL READ: the figures above do not cover every message sent\n");
    return allRead ? 0 : 1;
}
