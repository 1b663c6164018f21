// Measures what a board with many small logs costs the log screen's window: the board
// simulator runs as a process of its own, a Wi-Fi board with TLS on loopback, and the
// log screen is drawn offscreen by Qt Quick's software renderer, its window's event
// loop watched with a 10 ms timer.
//
// The window is shown first, with nothing in it, as the program's window is long before
// its log screen opens in it; its first frame (a new backing store painted whole) is
// measured apart. Opening: from before the screen is made in the shown window to every
// log in its list, with the longest stall of the window's thread meanwhile; and apart
// from it, from the screen made (one turn of the loop) while the board's list arrives
// and is taken in. Downloading: every log
// selected (Ctrl+A) and "Download all selected files" pressed, then the downloads of the
// next DOWNLOAD_SECONDS (20 unless HALVORA_BENCH_DOWNLOAD_SECONDS says), or until all
// are done: logs a second, and the longest stall of the window's thread.
//
// Beside it, one busy loop per core (HALVORA_BENCH_BUSY_LOOPS says how many; 0 for none)
// spins from before the window is made until the downloads end, as a machine busy with
// other work: the window's thread then gets a share of a core, and what it does in one
// turn of its event loop shows as a stall many times as long. The longest busy spell
// (the thread's own CPU time in one turn) is printed beside the stall.
//
// 20,000 logs of about 440 bytes each, or HALVORA_BENCH_LOGS of them. Goals: the list
// opens within a second, the window's thread never stalls for more than 100 ms, and the
// small logs come at least 20 a second; at the end, with the downloads still queued, the
// screen and the log downloader are taken apart within 2 s, as the program's end takes
// them. Build it without sanitizers (scripts/benchmark does) for figures worth
// comparing.
#include "BenchmarkRig.h"
#include "BoardLogFiles.h"
#include "EventLoopWatch.h"
#include "FakeUsbBackend.h"
#include "LogDownloader.h"
#include "OstDeviceLogEntry.h"
#include "OstDeviceLogProducer.h"
#include "OstFactory.h"
#include "WifiSimulatorProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "HalvoraTestPaths.h"

namespace {

// The program's window, shown before the log screen opens in it: the screen is one of
// the pages of a window the user has had in front of them all along.
constexpr const char *WindowQml = R"(
import QtQuick

Window {
    id: window
    width: 1440
    height: 1000
    visible: true
    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01

    function showFeedback(text, actionText, action) {}
}
)";

// The log screen, made in the shown window as the program makes a page: in one go, then
// laid in the window.
constexpr const char *ScreenQml = R"(
import QtQuick
import QtQml.Models
import "qrc:/Qml"
import "qrc:/StagingTools/LogDownloader/GUI"

DataGrabber {
    id: grabber

    function selectAll() {
        const list = grabber.lists.itemAt(grabber.tabBar.currentIndex)
        list.selection.select(list.producer.getAllLogsSelection(), ItemSelectionModel.Select)
        return list.selection.selectedIndexes.length
    }
    function downloadSelected() {
        grabber.downloadSelectedButton.clicked()
    }
    readonly property int listed: grabber.shownRows
    // Whether the list has rows in view and each of them shows all it shows: the list
    // opens at its top, so they are among its first rows.
    function rowsInViewMade() {
        const list = grabber.lists.itemAt(grabber.tabBar.currentIndex)
        if (!list || list.count === 0)
            return false
        let inView = 0
        for (let i = 0; i < Math.min(list.count, 100); ++i) {
            const row = list.itemAtIndex(i)
            if (!row || row.y + row.height <= list.contentY || row.y >= list.contentY + list.height)
                continue
            ++inView
            if (row.made === undefined ? row.exportButton === null : !row.made)
                return false
        }
        return inView > 0
    }
}
)";

constexpr const char *Serial = "SN-MANY";

// Threads that spin until they are stopped, each keeping a core busy.
class BusyLoops
{
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                std::uint64_t spins = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    ++spins;
                m_spins += spins;
            });
    }
    ~BusyLoops() { stop(); }
    void stop()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    int count() const { return int(m_threads.size()); }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<std::uint64_t> m_spins = 0;
    std::vector<std::thread> m_threads;
};

void printGoal(const char *what, double value, const char *unit, bool met, const char *goal)
{
    std::printf("%s: %.1f %s (goal: %s: %s)\n", what, value, unit, goal, met ? "met" : "not met");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvora Lab benchmark"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    const int count = qEnvironmentVariableIsSet("HALVORA_BENCH_LOGS")
                          ? qEnvironmentVariableIntValue("HALVORA_BENCH_LOGS")
                          : 20000;
    const int downloadSeconds = qEnvironmentVariableIsSet("HALVORA_BENCH_DOWNLOAD_SECONDS")
                                    ? qEnvironmentVariableIntValue("HALVORA_BENCH_DOWNLOAD_SECONDS")
                                    : 20;
    QTemporaryDir board;
    const QString boardLogs = board.filePath(QStringLiteral("log"));
    if (!board.isValid() || !QDir().mkpath(boardLogs)) {
        std::fprintf(stderr, "cannot make the board's folder\n");
        return 1;
    }
    qint64 logBytes = 0;
    for (int counter = 1; counter <= count; ++counter) {
        boardlogs::Log log;
        log.serial = QString::fromLatin1(Serial);
        log.counter = counter;
        log.model = QStringLiteral("run_many_v1");
        log.records = 12;
        log.date = QDateTime(QDate(2026, 12, 9), QTime(8, 15)).addSecs(counter * 60);
        logBytes += QFileInfo(boardlogs::write(boardLogs, log)).size();
    }
    std::printf("Board with %d logs of %lld bytes on average\n", count, logBytes / qMax(1, count));

    const int busyLoops = qEnvironmentVariableIsSet("HALVORA_BENCH_BUSY_LOOPS")
                              ? qEnvironmentVariableIntValue("HALVORA_BENCH_BUSY_LOOPS")
                              : int(std::thread::hardware_concurrency());

    WifiSimulatorProcess simulator;
    if (!simulator.start(BOARD_SIMULATOR, {"--serial", Serial, "--files", board.path()})) {
        std::fprintf(stderr, "the board simulator did not start\n");
        return 1;
    }
    FakeUsbBackend bus;
    OstFactorySettings settings = simulator.factorySettings(&bus);
    OstFactory factory(nullptr, settings);
    auto owned = std::make_unique<LogDownloader>();
    LogDownloader &downloader = *owned;
    QObject::connect(&factory, &OstFactory::ostDeviceConnected, &downloader, &LogDownloader::ostDeviceConnected);
    QObject::connect(&factory, &OstFactory::ActiveDeviceChanged, &downloader, &LogDownloader::setSelectedDevice);
    factory.insertNetworkOstDevice(QStringLiteral("127.0.0.2"));
    if (!bench::waitUntil(
            [&] { return downloader.producerList()->count() == 1 && downloader.producerList()->at(0)->device(); },
            60000)) {
        std::fprintf(stderr, "the board did not connect\n");
        return 1;
    }
    OstDeviceLogProducer *producer = downloader.producerList()->at(0);
    factory.setSelectedDevice(producer->device());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("LogDownloader"), &downloader);
    engine.rootContext()->setContextProperty(QStringLiteral("ostFactory"), &factory);
    QQmlComponent windowComponent(&engine);
    windowComponent.setData(WindowQml, QUrl(QStringLiteral("qrc:/bench/LogListWindow.qml")));
    QQmlComponent screenComponent(&engine);
    screenComponent.setData(ScreenQml, QUrl(QStringLiteral("qrc:/bench/LogListScreen.qml")));
    if (!windowComponent.isReady() || !screenComponent.isReady()) {
        std::fprintf(stderr, "%s%s\n", qPrintable(windowComponent.errorString()),
                     qPrintable(screenComponent.errorString()));
        return 1;
    }

    BusyLoops busy(busyLoops);
    std::printf("beside %d busy loops\n", busy.count());

    // The window first, until it has shown its first frame: its first frame paints the
    // whole window into a new backing store, which the program does once as it starts,
    // long before the log screen opens. Measured apart.
    EventLoopWatch watch;
    watch.startMeasuring();
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(windowComponent.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(windowComponent.errorString()));
        return 1;
    }
    // As in the program, whose engine (a QQmlApplicationEngine) takes its window's
    // incubation controller: what is made asynchronously is made between frames.
    engine.setIncubationController(window->incubationController());
    bool framed = false;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&framed] { framed = true; });
    if (!bench::waitUntil([&] { return framed; }, 60000)) {
        std::fprintf(stderr, "the window showed no frame\n");
        return 1;
    }
    const qint64 windowMs = clock.elapsed();
    // The watch takes a stall in at its next tick.
    bench::waitUntil([] { return false; }, 3 * int(watch.interval().count()));
    const auto windowStall = watch.longestLateness();
    const auto windowBusy = watch.longestBusySpell();
    bench::waitUntil([] { return false; }, 500);

    // Opening the screen: the board's logs are listed as it opens, and it shows them.
    watch.startMeasuring();
    clock.restart();
    QObject *screen = screenComponent.beginCreate(qmlContext(window.get()));
    if (!screen) {
        std::fprintf(stderr, "%s\n", qPrintable(screenComponent.errorString()));
        return 1;
    }
    qobject_cast<QQuickItem *>(screen)->setParentItem(window->contentItem());
    screen->setParent(window.get());
    screenComponent.completeCreate();
    const qint64 makeMs = clock.elapsed();
    // When the rows first in view show all they show, looked at every 20 ms.
    qint64 rowsMadeMs = -1;
    QElapsedTimer sinceMade;
    sinceMade.start();
    QTimer rowsMadeCheck;
    rowsMadeCheck.setInterval(20);
    QObject::connect(&rowsMadeCheck, &QTimer::timeout, [&] {
        QVariant made;
        QMetaObject::invokeMethod(screen, "rowsInViewMade", Q_RETURN_ARG(QVariant, made));
        if (made.toBool()) {
            rowsMadeMs = sinceMade.elapsed();
            rowsMadeCheck.stop();
        }
    });
    rowsMadeCheck.start();
    // The screen asks for the board's files as it completes: the list arrives from here.
    EventLoopWatch arrival;
    arrival.startMeasuring();
    const bool listed = bench::waitUntil([&] { return screen->property("listed").toInt() == count; }, 600000);
    const qint64 openMs = clock.elapsed();
    const auto openStall = watch.longestLateness();
    const auto openBusy = watch.longestBusySpell();
    const auto arrivalStall = arrival.longestLateness();
    const auto arrivalBusy = arrival.longestBusySpell();
    if (!listed) {
        std::fprintf(stderr, "the screen listed %d of %d logs\n", screen->property("listed").toInt(), count);
        return 1;
    }
    bench::waitUntil([] { return false; }, 1000); // the list drawn and settled

    // Counted as the rows hear of their copies: looking into the folder would cost the
    // window's thread as much as what is measured.
    int downloaded = 0;
    for (const OstDeviceLogEntry *entry : producer->entries())
        QObject::connect(entry, &OstDeviceLogEntry::HasLocalFileChanged, [&downloaded](bool has) {
            if (has)
                ++downloaded;
        });

    // Every log selected, then "Download all selected files".
    QVariant selected;
    QMetaObject::invokeMethod(screen, "selectAll", Q_RETURN_ARG(QVariant, selected));
    bench::waitUntil([] { return false; }, 500);
    watch.startMeasuring();
    clock.restart();
    QMetaObject::invokeMethod(screen, "downloadSelected");
    const qint64 pressMs = clock.elapsed();
    bench::waitUntil([&] { return downloaded == count; }, downloadSeconds * 1000);
    const qint64 downloadMs = clock.elapsed();
    const auto downloadStall = watch.longestLateness();
    const auto downloadBusy = watch.longestBusySpell();
    busy.stop();

    // Ending with the downloads still queued: the screen and the log downloader go, as
    // at the program's end.
    clock.restart();
    window.reset();
    owned.reset();
    const qint64 endMs = clock.elapsed();

    std::printf("window: shown with its first frame in %lld ms, longest stall of the window's thread %lld ms, "
                "longest busy spell %lld ms\n",
                static_cast<long long>(windowMs), static_cast<long long>(windowStall.count()),
                static_cast<long long>(windowBusy.count()));
    std::printf("opening: %d logs listed in %lld ms, longest stall of the window's thread %lld ms, longest busy "
                "spell %lld ms\n",
                count, static_cast<long long>(openMs), static_cast<long long>(openStall.count()),
                static_cast<long long>(openBusy.count()));
    std::printf("of which making the screen took %lld ms; while the list arrived: longest stall %lld ms, longest busy "
                "spell %lld ms\n",
                static_cast<long long>(makeMs), static_cast<long long>(arrivalStall.count()),
                static_cast<long long>(arrivalBusy.count()));
    std::printf("the rows first in view showed all they show %lld ms after the screen was made\n",
                static_cast<long long>(rowsMadeMs));
    std::printf("download: %d of %d selected logs in %.1f s; pressing the button took %lld ms; longest stall of "
                "the window's thread %lld ms, longest busy spell %lld ms\n",
                downloaded, selected.toInt(), double(downloadMs) / 1000.0, static_cast<long long>(pressMs),
                static_cast<long long>(downloadStall.count()), static_cast<long long>(downloadBusy.count()));
    std::printf("end: the screen and the log downloader taken apart in %lld ms\n", static_cast<long long>(endMs));
    const double rate = double(downloaded) / (double(downloadMs) / 1000.0);
    printGoal("Opening the list", double(openMs), "ms", openMs <= 1000, "at most 1000 ms");
    printGoal("Longest stall while opening", double(openStall.count()), "ms", openStall.count() <= 100,
              "at most 100 ms");
    printGoal("Longest stall while the list arrives", double(arrivalStall.count()), "ms", arrivalStall.count() <= 100,
              "at most 100 ms");
    printGoal("Longest stall while downloading", double(qMax(downloadStall.count(), pressMs)), "ms",
              downloadStall.count() <= 100 && pressMs <= 100, "at most 100 ms");
    printGoal("Small logs downloaded", rate, "logs/s", rate >= 20.0, "at least 20 logs/s");
    printGoal("Taking the screen and the log downloader apart", double(endMs), "ms", endMs <= 2000, "at most 2000 ms");
    return 0;
}
