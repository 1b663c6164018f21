// A burst of robot announcements: the cost per announced robot from its datagram to its
// row, through the discovery's record handling, the hand-over to the list's thread and
// the device list; once without a view and once with the robot discovery screen open.
// The list is full (at its capacity) before each burst, as it stays under a flood. The
// longest the list's thread worked at a stretch during the bursts is given beside it
// (longest_busy_ms; the goal is under 100 ms).

#include "EventLoopWatch.h"
#include "NetworkDeviceManager.h"
#include "RobotAnnouncements.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

using ostrel::infra::DeviceDiscoveryListener;
using ostrel::infra::ServiceInstanceAssembler;

namespace {

constexpr int RobotsPerBurst = 20000;

std::unique_ptr<NetworkDeviceManager> newManager()
{
    return std::make_unique<NetworkDeviceManager>([](DeviceDiscoveryListener *) { return nullptr; });
}

// Runs the event loop until the manager lists the newest robot.
bool waitUntilListed(NetworkDeviceManager &manager, int newest)
{
    const QString name = QString::fromLatin1(RobotAnnouncements::robotName(newest));
    const auto listed = [&] {
        const QList<NetworkDevice *> &devices = manager.deviceList();
        return !devices.isEmpty() && devices.last()->servicename() == name;
    };
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (listed() || clock.elapsed() > 120000)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return listed();
}

// Announces a burst of new robots on this thread (as the discovery thread would) and
// works it off; the iteration time is the whole burst's.
void runBursts(benchmark::State &state, NetworkDeviceManager &manager)
{
    ServiceInstanceAssembler assembler(&manager, "_ssh._tcp.local");
    int next = 0;
    for (int robot = 0; robot < NetworkDeviceManager::capacity; ++robot)
        RobotAnnouncements::announce(assembler, next++);
    if (!waitUntilListed(manager, next - 1)) {
        state.SkipWithError("the list was not filled");
        return;
    }
    EventLoopWatch watch;
    std::chrono::milliseconds longestBusy{};
    int firstListed = 0;
    for (auto _ : state) {
        // The listed robots leave; a full list keeps its robots, and a burst of new ones
        // fills only the places made.
        for (int robot = firstListed; robot < firstListed + NetworkDeviceManager::capacity; ++robot)
            RobotAnnouncements::leave(assembler, robot);
        firstListed = next;
        QElapsedTimer timer;
        timer.start();
        for (int robot = 0; robot < RobotsPerBurst; ++robot)
            RobotAnnouncements::announce(assembler, next++);
        // The announcements are the discovery thread's work; the list's follows.
        watch.startMeasuring();
        if (!waitUntilListed(manager, firstListed + NetworkDeviceManager::capacity - 1)) {
            state.SkipWithError("the burst was not listed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        longestBusy = std::max(longestBusy, watch.longestBusySpell());
    }
    state.SetItemsProcessed(state.iterations() * RobotsPerBurst);
    // Seconds per robot (shown with its unit prefix, e.g. 12u for 12 microseconds).
    state.counters["per_robot"] = benchmark::Counter(double(state.iterations() * RobotsPerBurst),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["longest_busy_ms"] = double(longestBusy.count());
}

void AnnouncedRobotIntoTheList(benchmark::State &state)
{
    auto manager = newManager();
    runBursts(state, *manager);
}
BENCHMARK(AnnouncedRobotIntoTheList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void AnnouncedRobotWithTheScreenOpen(benchmark::State &state)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1400, 600);
    // As the application's window, declared in QML, does for its engine: what the
    // screen makes asynchronously is made between frames.
    engine.setIncubationController(window.incubationController());
    auto manager = newManager();
    QQmlComponent component(&engine);
    component.setData("import ostrel.RobotCommunication 1.0\nSsh { width: 1400; height: 600 }\n", QUrl());
    std::unique_ptr<QObject> screen(component.create());
    if (!screen) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    screen->setProperty("networkDeviceManager", QVariant::fromValue(manager.get()));
    qobject_cast<QQuickItem *>(screen.get())->setParentItem(window.contentItem());
    window.show();
    runBursts(state, *manager);
    screen.reset();
}
BENCHMARK(AnnouncedRobotWithTheScreenOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The screen needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
