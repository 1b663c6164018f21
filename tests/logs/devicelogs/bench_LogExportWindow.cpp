// Measures what an export of many small logs at once ("Export all selected files")
// costs the window's thread: the log screen as the program shows it, with its list of
// the board's logs and the window's feedback line, drawn offscreen by Qt Quick's
// software renderer. Every log is selected and exported into one folder, as the
// screen's buttons do; the window's event loop is watched with a 10 ms timer until
// every MAT-file is written and the screen has said so, and for 2 s after.
//
// It prints the longest stall of the window's thread (the longest gap between two
// ticks of the timer beyond its interval, and the most CPU time the thread spent
// between two ticks), the whole time, and what the feedback line said at the end.
//
// 2,000 logs of about 1 KB each, or HALVORA_BENCH_LOGS of them, in a home folder of
// its own (the test kit's). Build it without sanitizers (scripts/benchmark does) for figures worth
// comparing.
#include "BoardLogFiles.h"
#include "EventLoopWatch.h"
#include "LogDownloader.h"
#include "OstDeviceLogProducer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The log screen and the window's feedback line, with the window properties the
// screens read; exportAll does what selecting every log and exporting it does.
constexpr const char *ScreenQml = R"(
import QtQuick
import QtQml.Models
import "qrc:/Qml"
import "qrc:/StagingTools/LogDownloader/GUI"

Window {
    id: window
    width: 1440
    height: 1000
    visible: true
    readonly property real hRef: 1080
    readonly property real uScale: hRef / 1080.01
    property int feedbackCount: 0

    function showFeedback(text, actionText, action) {
        ++feedbackCount
        feedbackBar.show(text, actionText, action)
    }
    function selectAll() {
        const list = grabber.lists.itemAt(0)
        list.selection.select(list.producer.getAllLogsSelection(), ItemSelectionModel.Select)
        return list.selection.selectedIndexes.length
    }
    function exportSelected(folder) {
        const list = grabber.lists.itemAt(0)
        list.exportDialog.batch = true
        grabber.startExport()
        list.exportInto(folder)
    }
    readonly property int listed: grabber.shownRows
    readonly property string feedback: feedbackBar.text

    DataGrabber {
        id: grabber
    }
    FeedbackBar {
        id: feedbackBar
        z: 50
    }
}
)";

int matFiles(const QString &folder)
{
    return int(QDir(folder).entryList({QStringLiteral("*.mat")}, QDir::Files).size());
}

// Runs the event loop until done() holds or the time is up; false when it is up.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(50);
    if (!done())
        loop.exec();
    return done();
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

    const int count = qEnvironmentVariableIsSet("HALVORA_BENCH_LOGS")
                          ? qEnvironmentVariableIntValue("HALVORA_BENCH_LOGS")
                          : 2000;
    const boardlogs::Log first;
    // The program's library of logs in the home that the test kit gives every run.
    const QString library = QDir::homePath() + QStringLiteral("/HalvoraStudio/LogData/") + first.serial;
    QTemporaryDir exports;
    const QString output = exports.path();
    if (!QDir().mkpath(library) || !QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot make the folders\n");
        return 1;
    }
    for (int i = 1; i <= count; ++i) {
        boardlogs::Log log;
        log.counter = i;
        log.date = log.date.addSecs(i);
        boardlogs::write(library, log);
    }

    LogDownloader downloader;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("LogDownloader"), &downloader);
    QQmlComponent component(&engine);
    component.setData(ScreenQml, QUrl(QStringLiteral("qrc:/bench/LogExportWindow.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    if (!runUntil([&] { return window->property("listed").toInt() == count; }, 60000)) {
        std::fprintf(stderr, "the screen listed %d of %d logs\n", window->property("listed").toInt(), count);
        return 1;
    }
    runUntil([] { return false; }, 500); // the list drawn and settled

    // Every log selected (Ctrl+A), then exported ("Export all selected files").
    EventLoopWatch watch;
    watch.startMeasuring();
    QElapsedTimer clock;
    clock.start();
    QVariant selected;
    QMetaObject::invokeMethod(window.get(), "selectAll", Q_RETURN_ARG(QVariant, selected));
    const qint64 selectMs = clock.elapsed();
    runUntil([] { return false; }, 500);
    const auto selectLateness = watch.longestLateness();
    watch.startMeasuring();
    clock.restart();
    QMetaObject::invokeMethod(window.get(), "exportSelected", Q_ARG(QVariant, QUrl::fromLocalFile(output)));
    const qint64 scheduleMs = clock.elapsed();
    const auto said = [&] { return window->property("feedback").toString(); };
    // Ended once every file is written and the window's thread has taken in every
    // conversion's end.
    const auto converting = [&] {
        const auto *producers = downloader.producerList();
        for (const OstDeviceLogEntry *entry :
             producers->count() > 0 ? producers->at(0)->entries() : QList<OstDeviceLogEntry *>())
            if (entry->isConverting())
                return true;
        return false;
    };
    const bool ended = runUntil([&] { return matFiles(output) == count && !converting(); }, 600000);
    const qint64 exportMs = clock.elapsed();
    const auto duringLateness = watch.longestLateness();
    const auto duringBusy = watch.longestBusySpell();
    runUntil([] { return false; }, 2000);

    std::printf("logs: %d selected, %d MAT-files written in %.1f s%s\n", selected.toInt(), matFiles(output),
                double(exportMs) / 1000.0, ended ? "" : " (gave up waiting)");
    std::printf("selecting every log took the window's thread %lld ms (longest stall %lld ms)\n",
                static_cast<long long>(selectMs), static_cast<long long>(selectLateness.count()));
    std::printf("pressing export took the window's thread %lld ms\n", static_cast<long long>(scheduleMs));
    std::printf("window's thread, during the export: longest stall %lld ms, longest busy spell %lld ms\n",
                static_cast<long long>(duringLateness.count()), static_cast<long long>(duringBusy.count()));
    std::printf("window's thread, export and 2 s after: longest stall %lld ms, longest busy spell %lld ms\n",
                static_cast<long long>(watch.longestLateness().count()),
                static_cast<long long>(watch.longestBusySpell().count()));
    std::printf("feedback line: set %d times, %lld characters at the end\n", window->property("feedbackCount").toInt(),
                static_cast<long long>(said().size()));
    return ended ? 0 : 1;
}
