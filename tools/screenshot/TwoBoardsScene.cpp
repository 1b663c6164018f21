/*
 * Drives the two-board scenes of the screenshot tool: a second network board is connected, the
 * board that is not selected is updated, the selected board's process is killed, a log is
 * downloaded from the other board's tab, and a view is scrolled to its end. Each step waits with
 * waitFor, which polls a condition between 100 ms turns of a nested event loop until it holds or
 * its deadline passes. "The other board" is the first listed device that is not the selected one,
 * so the later steps need connectSecond to have brought in a second board. Every failure writes
 * one line to errors and returns false.
 */
#include "TwoBoardsScene.h"

#include "DeviceUpdateEntry.h"
#include "HardwareUpdate.h"
#include "LogDownloader.h"
#include "OstDeviceLogEntry.h"
#include "OstDeviceLogProducer.h"
#include "OstFactory.h"
#include "Zelto.h"
#include "main_Application.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <csignal>

namespace TwoBoardsScene {

namespace {

// A nested event loop runs for the given time, so signals, timers and network replies are handled
// while the caller waits.
void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

template<typename Condition>
bool waitFor(Condition condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    // The condition is checked once more after the loop, so one that became true during the last
    // spin still counts. A 30000 ms wait gives about 300 checks.
    while (!condition() && !deadline.hasExpired())
        spin(100);
    return condition();
}

// Returns nullptr when there are fewer than two boards, or when every listed board is the selected
// one.
Zelto *otherBoard(const OstFactory *factory)
{
    for (Zelto *board : factory->deviceList())
        if (board != factory->selectedDevice())
            return board;
    return nullptr;
}

int connectedBoards(const OstFactory *factory)
{
    int count = 0;
    // Counts only connected boards whose firmware version text lacks "Undefined".
    for (const Zelto *board : factory->deviceList())
        count += board->isConnected() && !board->getFirmwareVersion().contains(QLatin1String("Undefined")) ? 1 : 0;
    return count;
}

} // namespace

bool connectSecond(main_Application &program, const QString &address, QTextStream &errors)
{
    OstFactory *factory = program.ostFactory();
    factory->insertNetworkOstDevice(address);
    if (!waitFor([factory] { return connectedBoards(factory) == 2; }, 30000)) {
        errors << "The second board did not connect within 30 s\n";
        return false;
    }
    return true;
}

bool updateOtherBoard(main_Application &program, QTextStream &errors)
{
    Zelto *other = otherBoard(program.ostFactory());
    const QString serial = other ? other->serialNumber() : QString();
    HardwareUpdate *updates = program.hardwareUpdate();
    DeviceUpdateEntry *entry = other ? updates->entryFor(serial) : nullptr;
    // entry is null when there is no other board or no entry for its serial. Short-circuiting then
    // skips the wait.
    if (!entry || !waitFor([entry] { return entry->updateState() == DeviceUpdateEntry::UpdateAvailable; }, 30000)) {
        errors << "The other board offers no firmware update\n";
        return false;
    }
    entry->startUpdate();
    // Back once a new entry of the board says it is up to date after its restart.
    const QPointer<DeviceUpdateEntry> before(entry);
    // before turns null once the old entry is destroyed. The wait needs that and also a new entry
    // for the same serial that is up to date, so the old entry's state cannot end the wait early.
    if (!waitFor(
            [&] {
                // The entry is looked up again on each check because the board's restart replaces
                // it.
                DeviceUpdateEntry *now = updates->entryFor(serial);
                return !before && now && now->updateState() == DeviceUpdateEntry::NoUpdateAvailable;
            },
            120000)) {
        errors << "The other board did not come back up to date within 120 s\n";
        return false;
    }
    return true;
}

bool endSelectedBoard(main_Application &program, qint64 processId, QTextStream &errors)
{
    OstFactory *factory = program.ostFactory();
    // The QPointer turns null when the selected device object is destroyed.
    const QPointer<OstDevice> selected = factory->selectedDevice();
    // Non-positive ids are refused, because kill with 0 or a negative pid signals process groups.
    if (!selected || processId <= 0 || ::kill(pid_t(processId), SIGKILL) != 0) {
        errors << "Could not end the selected board's process\n";
        return false;
    }
    if (!waitFor([&] { return !selected && factory->selectedDevice(); }, 30000)) {
        errors << "No other board was selected within 30 s of the selected one's end\n";
        return false;
    }
    return true;
}

bool downloadFromOtherTab(QQuickWindow *window, main_Application &program, QTextStream &errors)
{
    Zelto *other = otherBoard(program.ostFactory());
    const QString serial = other ? other->serialNumber() : QString();
    LogDownloader *downloader = program.logDownloader();
    OstDeviceLogProducer *producer = nullptr;
    OstDeviceLogEntry *log = nullptr;
    // Fills producer with the other board's producer and log with the last sorted entry that is
    // still on the device and not downloaded.
    const auto listed = [&] {
        const auto *producers = downloader->producerList();
        for (int row = 0; row < producers->count(); ++row) {
            if (producers->at(row)->serialNumber() != serial)
                continue;
            producer = producers->at(row);
            const QAbstractItemModel *entries = producer->sortedList();
            for (int index = 0; index < entries->rowCount(); ++index) {
                auto *entry = entries->data(entries->index(index, 0), Qt::UserRole).value<OstDeviceLogEntry *>();
                if (entry && entry->isOnDevice() && !entry->hasLocalFile())
                    log = entry;
            }
        }
        return log != nullptr;
    };
    if (!other || !waitFor(listed, 30000)) {
        errors << "The other board listed no log within 30 s\n";
        return false;
    }
    // The user clicks the other board's tab.
    QObject *viewStack = window->findChild<QObject *>(QStringLiteral("viewStack"));
    QObject *screen = viewStack ? viewStack->property("currentPage").value<QObject *>() : nullptr;
    QObject *tabBar = screen ? screen->property("tabBar").value<QObject *>() : nullptr;
    const auto *producers = downloader->producerList();
    int tab = -1;
    // The tab index is the producer's row in the producer list. It stays -1 when the producer is
    // gone.
    for (int row = 0; row < producers->count(); ++row)
        if (producers->at(row) == producer)
            tab = row;
    QQuickItem *button = nullptr;
    if (tabBar)
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, tab));
    if (!button || !QMetaObject::invokeMethod(button, "clicked")) {
        errors << "Could not click the other board's tab\n";
        return false;
    }
    // Invoking clicked only emits the signal, so the bar's current index is also set here.
    tabBar->setProperty("currentIndex", tab);
    if (!waitFor([&] { return program.ostFactory()->selectedDevice() == other; }, 5000)) {
        errors << "The other board's tab did not select its board\n";
        return false;
    }
    const QPointer<OstDeviceLogEntry> downloading(log);
    log->downloadLog();
    // The final !downloading fails the step when the entry vanished instead of finishing.
    if (!waitFor([&] { return !downloading || downloading->hasLocalFile(); }, 60000) || !downloading) {
        errors << "The other board's log was not downloaded within 60 s\n";
        return false;
    }
    return true;
}

bool showLastBoardRow(QQuickWindow *window, QTextStream &errors)
{
    QObject *view = nullptr;
    // The assignment inside the condition keeps the view that was found. The return value is
    // ignored because view is checked next.
    waitFor([&] { return (view = window->findChild<QObject *>(QStringLiteral("boardsView"))) != nullptr; }, 5000);
    if (!view) {
        errors << "Device Updates shows no rows\n";
        return false;
    }
    // For example, a contentHeight of 900 and a height of 600 scroll to 300. Content shorter than
    // the view gives a negative end, which is clamped to 0.
    const qreal end = view->property("contentHeight").toReal() - view->property("height").toReal();
    view->setProperty("contentY", std::max<qreal>(0, end));
    return true;
}

} // namespace TwoBoardsScene
