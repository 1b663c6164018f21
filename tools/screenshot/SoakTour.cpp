/*
 * Drives the soak tour as a queue of steps. Each step has an optional act that starts it, a check
 * polled every 100 ms, and a time limit multiplied by the time scale. start queues three steps,
 * and the last of these queues all the rest once the home page and the board are known. next runs
 * the head step's act and poll judges its check; the first failure clears the queue. Later steps
 * read what earlier ones found through members.
 */
#include "SoakTour.h"
#include "TourItems.h"

#include "DeviceUpdateEntry.h"
#include "ExternalMonitor.h"
#include "HardwareUpdate.h"
#include "LogDownloader.h"
#include "OstDeviceLogEntry.h"
#include "OstDeviceLogProducer.h"
#include "OstFactory.h"
#include "SimulinkSignal.h"
#include "Zelto.h"
#include "main_Application.h"
#include "plotContainer.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>

#include <memory>

namespace {

using tour::findLogRow;
using tour::findVisible;
using tour::out;

// Milliseconds as seconds with one decimal: 42100 gives "42.1 s".
QString seconds(qint64 milliseconds)
{
    return QString::number(double(milliseconds) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

} // namespace

SoakTour::SoakTour(main_Application &program, QQuickWindow *window, Settings settings, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_window(window)
    , m_settings(std::move(settings))
{
    // While a step waits, its check runs once every 100 ms; a step's first check comes 100 ms
    // after its act.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &SoakTour::poll);
    // Keeps the URL of the last exported file for the export step's check, whenever the signal
    // comes.
    connect(program.logDownloader(), &LogDownloader::logExported, this,
            [this](const QUrl &file) { m_exported = file; });
}

void SoakTour::start()
{
    m_tourClock.start();
    // Waits for the application menu and for a current page with a tiles item, then keeps that
    // page as home; later steps tell leaving and returning by comparing against it.
    add({QStringLiteral("the main window shows the home screen"),
         {},
         [this](QString &) {
             if (!m_window || !m_window->property("applicationMenu").value<QObject *>())
                 return Outcome::Waiting;
             QQuickItem *page = currentPage();
             if (!page || !page->property("tiles").value<QQuickItem *>())
                 return Outcome::Waiting;
             m_home = page;
             return Outcome::Done;
         },
         60000});
    // Keeps the board's serial, by which the firmware and log steps pick the board's update entry
    // and logs.
    add({QStringLiteral("the board connects over Wi-Fi"),
         {},
         [this](QString &) {
             if (!boardConnected())
                 return Outcome::Waiting;
             m_serial = boardSerial();
             return Outcome::Done;
         },
         30000});
    // The rest needs the home screen's tiles.
    add({QStringLiteral("plan the tour"),
         [this] {
             // Queued from this act and not in start, as the tile list is read from the home page
             // found by the first step; being appended, these steps run after this one in this
             // order.
             addTileVisits();
             addFirmwareUpdate();
             addLogExport();
             addPlot();
             return QString();
         },
         [](QString &) { return Outcome::Done; }, 1000});
    next();
}

void SoakTour::next()
{
    // An empty queue means every queued step reached Done.
    if (m_steps.isEmpty()) {
        complete();
        return;
    }
    // Moved out of the queue, so fail can clear the queue while m_current still names the failing
    // step.
    m_current = m_steps.takeFirst();
    out() << "[" << seconds(m_tourClock.elapsed()) << "] " << m_current.what << Qt::endl;
    // Restarted before the act, so the act's own time counts against the limit and timed checks
    // such as the look-at pause measure from here.
    m_stepClock.start();
    if (m_current.act) {
        if (const QString why = m_current.act(); !why.isEmpty()) {
            fail(why);
            return;
        }
    }
    m_poll.start();
}

void SoakTour::poll()
{
    QString why;
    switch (m_current.check(why)) {
    case Outcome::Done:
        // Stopped first, so the finished step's check does not run again before next replaces it.
        m_poll.stop();
        // On a later turn of the event loop, as a user's next action comes.
        QTimer::singleShot(0, this, &SoakTour::next);
        return;
    case Outcome::Failed:
        fail(why);
        return;
    case Outcome::Waiting:
        break;
    }
    // The limit is judged only after a Waiting check, so a final Done or Failed wins. A limit of
    // 30000 with a time scale of 2.5 becomes 75000 ms, reported as "not within 75.0 s".
    const qint64 limit = qint64(m_current.limitMs * m_settings.timeScale);
    if (m_stepClock.hasExpired(limit))
        fail(QStringLiteral("not within %1").arg(seconds(limit)));
}

void SoakTour::fail(const QString &why)
{
    m_poll.stop();
    // Stopping the poll and emptying the queue means no further step runs; the program itself
    // keeps running.
    m_steps.clear();
    out() << "Soak tour failed: " << m_current.what << ": " << why << " after " << seconds(m_tourClock.elapsed())
          << Qt::endl;
    if (m_window && !m_settings.picture.isEmpty()) {
        // The picture's folder is made first, as saving an image does not create folders.
        QDir().mkpath(QFileInfo(m_settings.picture).absolutePath());
        if (!m_window->grabWindow().save(m_settings.picture, "PNG"))
            out() << "Could not write " << m_settings.picture << Qt::endl;
    }
    m_current = {};
    emit finished(false);
}

void SoakTour::complete()
{
    out() << "Soak tour completed in " << seconds(m_tourClock.elapsed()) << Qt::endl;
    m_current = {};
    emit finished(true);
}

QQuickItem *SoakTour::currentPage() const
{
    // The item named viewStack may sit anywhere under the window; null while it or its current
    // page is missing, which the checks treat as still waiting.
    auto *stack = m_window ? m_window->findChild<QQuickItem *>(QStringLiteral("viewStack")) : nullptr;
    return stack ? stack->property("currentPage").value<QQuickItem *>() : nullptr;
}

QObject *SoakTour::selectedBoard() const
{
    return m_program.ostFactory()->property("selectedDevice").value<QObject *>();
}

QString SoakTour::boardSerial() const
{
    const QObject *board = selectedBoard();
    return board ? board->property("serialNumber").toString() : QString();
}

bool SoakTour::boardConnected() const
{
    const QObject *board = selectedBoard();
    // The serial must be known as well, since later steps pick the update entry and the logs by
    // it.
    const auto *links = board ? board->property("datalinkManager").value<QObject *>() : nullptr;
    // AbstractDataLink::Connected
    return links && links->property("wifiLinkState").toInt() == 2 && !boardSerial().isEmpty();
}

// A click of the left button in the middle of the item, as the window gets it from
// the pointer; an empty text, or why the item cannot be clicked.
QString SoakTour::click(QQuickItem *item)
{
    return tour::click(m_window, item);
}

QQuickItem *SoakTour::tile(const QString &name) const
{
    // Asks the tile list for each item by index through its itemAtIndex method and compares the
    // item's name; an index with no item is skipped, and null comes back when nothing matches or
    // home is gone.
    auto *tiles = m_home ? m_home->property("tiles").value<QQuickItem *>() : nullptr;
    const int count = tiles ? tiles->property("count").toInt() : 0;
    for (int index = 0; index < count; ++index) {
        QQuickItem *candidate = nullptr;
        QMetaObject::invokeMethod(tiles, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, candidate), Q_ARG(int, index));
        if (candidate && candidate->property("name").toString() == name)
            return candidate;
    }
    return nullptr;
}

void SoakTour::addTileVisits()
{
    auto *tiles = m_home->property("tiles").value<QQuickItem *>();
    const int count = tiles->property("count").toInt();
    // Each tile in list order becomes three steps: open, look and back home. Four tiles give
    // twelve steps ahead of the firmware update.
    for (int index = 0; index < count; ++index) {
        QQuickItem *candidate = nullptr;
        QMetaObject::invokeMethod(tiles, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, candidate), Q_ARG(int, index));
        const QString name = candidate ? candidate->property("name").toString() : QString();
        // A nameless or missing tile gets a step whose act fails at once, and no further tiles are
        // queued; the failure comes only when the tour reaches that step.
        if (name.isEmpty()) {
            add({QStringLiteral("tile %1").arg(index + 1), [] { return QStringLiteral("the tile is not shown"); }, {}});
            return;
        }
        addTileVisit(name);
        // A user looks at the screen before going back.
        add({QStringLiteral("look at %1").arg(name),
             {},
             [this](QString &) { return m_stepClock.hasExpired(1000) ? Outcome::Done : Outcome::Waiting; },
             5000});
        // Back on the home page before the next tile, whose lookup reads the home page's list.
        addBackHome(name);
    }
}

void SoakTour::addTileVisit(const QString &name)
{
    add({QStringLiteral("open %1").arg(name),
         [this, name] {
             // The tile is looked up when the step starts, not when it is queued; the step is done
             // once any page other than home is shown.
             QQuickItem *found = tile(name);
             return found ? click(found) : QStringLiteral("the home screen has no tile %1").arg(name);
         },
         [this](QString &) {
             QQuickItem *page = currentPage();
             return page && page != m_home ? Outcome::Done : Outcome::Waiting;
         },
         30000});
}

// The menu bar's back tab, which leads home from the screen shown.
void SoakTour::addBackHome(const QString &name)
{
    // The back tab is searched for anywhere under the window; when it is missing, click reports
    // that there is nothing to click.
    add({QStringLiteral("back home from %1").arg(name),
         [this] { return click(m_window->findChild<QQuickItem *>(QStringLiteral("backTab"))); },
         [this](QString &) { return currentPage() == m_home ? Outcome::Done : Outcome::Waiting; }, 10000});
}

void SoakTour::addFirmwareUpdate()
{
    const auto entry = [this] { return m_program.hardwareUpdate()->entryFor(m_serial); };
    const auto updateButton = [this] {
        return m_window ? findVisible(m_window->contentItem(), QStringLiteral("updateButton")) : nullptr;
    };
    addTileVisit(QStringLiteral("Device Updates"));
    // Waits until the entry offers an update and the button is visible and enabled, then keeps the
    // offered version for the last step to compare.
    add({QStringLiteral("the board's firmware update is offered"),
         {},
         [this, entry, updateButton](QString &) {
             const DeviceUpdateEntry *board = entry();
             if (!board || board->updateState() != DeviceUpdateEntry::UpdateAvailable || !updateButton()
                 || !updateButton()->isEnabled())
                 return Outcome::Waiting;
             m_newFirmware = board->latestFwVersion();
             return Outcome::Done;
         },
         30000});
    // Done as soon as the entry leaves UpdateAvailable, whatever state it enters;
    // ErrorWhileUpdating fails with the entry's progress text as the reason.
    add({QStringLiteral("press Update"), [this, updateButton] { return click(updateButton()); },
         [entry](QString &why) {
             const DeviceUpdateEntry *board = entry();
             if (board && board->updateState() == DeviceUpdateEntry::ErrorWhileUpdating) {
                 why = board->progressText();
                 return Outcome::Failed;
             }
             return board && board->updateState() != DeviceUpdateEntry::UpdateAvailable ? Outcome::Done
                                                                                        : Outcome::Waiting;
         },
         15000});
    // Done only when no update is offered, the running version equals the one offered before, and
    // the Wi-Fi link is back; 120 s before scaling.
    add({QStringLiteral("the board takes the new firmware and connects again"),
         {},
         [this, entry](QString &why) {
             const DeviceUpdateEntry *board = entry();
             if (board && board->updateState() == DeviceUpdateEntry::ErrorWhileUpdating) {
                 why = board->progressText();
                 return Outcome::Failed;
             }
             return board && board->updateState() == DeviceUpdateEntry::NoUpdateAvailable
                            && board->currentFwVersion() == m_newFirmware && boardConnected()
                        ? Outcome::Done
                        : Outcome::Waiting;
         },
         120000});
    addBackHome(QStringLiteral("Device Updates"));
}

void SoakTour::addLogExport()
{
    // Both are found afresh on each call: the row by the chosen log, and the dialog as a property
    // of that row.
    const auto row = [this] { return m_window ? findLogRow(m_window->contentItem(), m_log) : nullptr; };
    const auto dialog = [row] {
        QQuickItem *shown = row();
        return shown ? shown->property("exportDialog").value<QObject *>() : nullptr;
    };
    const QString folder = m_settings.exportFolder;
    addTileVisit(QStringLiteral("Data Grabber"));
    // The smallest log that is on the board only: downloaded and exported in a moment.
    add({QStringLiteral("the board's logs are listed"),
         {},
         [this](QString &) {
             // Among the board's own producers, picks the smallest log that is on the device and
             // not yet stored locally; other boards' logs are skipped.
             OstDeviceLogEntry *smallest = nullptr;
             auto *producers = m_program.logDownloader()->producerList();
             for (int index = 0; index < producers->count(); ++index) {
                 if (producers->at(index)->serialNumber() != m_serial)
                     continue;
                 for (OstDeviceLogEntry *entry : producers->at(index)->entries())
                     if (entry->isOnDevice() && !entry->hasLocalFile()
                         && (!smallest || entry->size() < smallest->size()))
                         smallest = entry;
             }
             // Chosen anew on every poll; the step also waits for at least one shown row, so that
             // the next step can find the log's row.
             m_log = smallest;
             QQuickItem *page = currentPage();
             return smallest && page && page->property("shownRows").toInt() > 0 ? Outcome::Done : Outcome::Waiting;
         },
         30000});
    // The dialog opens where the user left it last time: in the export folder. The
    // button takes a click once the board has told that its application is stopped.
    const auto clicked = std::make_shared<bool>(false);
    // The click happens inside this check, once the button is enabled and the dialog exists. The
    // flag is shared by every copy of the lambda, so only one click is sent; after it, the check
    // waits for the dialog to show.
    add({QStringLiteral("press the log's export button"),
         {},
         [this, row, dialog, clicked, folder](QString &why) {
             if (QObject *opened = dialog(); opened && opened->property("visible").toBool())
                 return Outcome::Done;
             QQuickItem *shown = row();
             auto *button = shown ? shown->property("exportButton").value<QQuickItem *>() : nullptr;
             if (*clicked || !button || !button->isEnabled() || !dialog())
                 return Outcome::Waiting;
             if (!QDir().mkpath(folder)) {
                 why = QStringLiteral("could not make %1").arg(folder);
                 return Outcome::Failed;
             }
             // Set before the click; the next step checks that the shown dialog kept it.
             dialog()->setProperty("currentFolder", QUrl::fromLocalFile(folder));
             *clicked = true;
             why = click(button);
             // A sent click waits for the dialog; a click that could not be sent fails with its
             // reason.
             return why.isEmpty() ? Outcome::Waiting : Outcome::Failed;
         },
         10000});
    add({QStringLiteral("the export dialog shows the export folder"),
         {},
         [dialog, folder](QString &why) {
             const QObject *opened = dialog();
             if (!opened || !opened->property("visible").toBool()) {
                 why = QStringLiteral("the dialog closed");
                 return Outcome::Failed;
             }
             return QDir(opened->property("currentFolder").toUrl().toLocalFile()) == QDir(folder) ? Outcome::Done
                                                                                                  : Outcome::Waiting;
         },
         5000});
    add({QStringLiteral("accept the export dialog"),
         [this, dialog] {
             QObject *opened = dialog();
             if (!opened)
                 return QStringLiteral("the dialog is gone");
             // Both folders are kept for the export step's error text, as they are read before the
             // dialog closes.
             m_dialogFolders = QStringLiteral("the dialog's folder %1, its selected folder %2")
                                   .arg(opened->property("currentFolder").toUrl().toString(),
                                        opened->property("selectedFolder").toUrl().toString());
             QMetaObject::invokeMethod(opened, "accept");
             return QString();
         },
         [dialog](QString &) {
             const QObject *opened = dialog();
             return !opened || !opened->property("visible").toBool() ? Outcome::Done : Outcome::Waiting;
         },
         5000});
    add({QStringLiteral("the log is downloaded and exported into the folder"),
         {},
         [this, folder](QString &why) {
             // The log pointer is null once its entry is deleted, and then only the export signal
             // is waited for.
             if (m_log && qobject_cast<OstDeviceLogEntry *>(m_log)->downloadFailed()) {
                 why = QStringLiteral("the download failed: ")
                       + qobject_cast<OstDeviceLogEntry *>(m_log)->downloadFailure();
                 return Outcome::Failed;
             }
             if (m_exported.isEmpty())
                 return Outcome::Waiting;
             const QFileInfo file(m_exported.toLocalFile());
             // An export outside the export folder fails with the file and both dialog folders.
             if (QDir(file.absolutePath()) != QDir(folder)) {
                 why = QStringLiteral("exported to %1 (%2)").arg(file.absoluteFilePath(), m_dialogFolders);
                 return Outcome::Failed;
             }
             auto *bar = m_window ? m_window->findChild<QObject *>(QStringLiteral("feedbackBar")) : nullptr;
             return file.size() > 0 && bar && bar->property("shown").toBool() ? Outcome::Done : Outcome::Waiting;
         },
         60000});
    addBackHome(QStringLiteral("Data Grabber"));
}

void SoakTour::addPlot()
{
    const auto board = [this] { return qobject_cast<Zelto *>(selectedBoard()); };
    const auto monitor = [board] {
        Zelto *selected = board();
        return selected ? qobject_cast<ExternalMonitor *>(selected->externalMonitor()) : nullptr;
    };
    const auto firstChart = [monitor]() -> plotContainer * {
        ExternalMonitor *shown = monitor();
        return shown && !shown->plotContainers().isEmpty() ? shown->plotContainers().constFirst() : nullptr;
    };
    addTileVisit(QStringLiteral("Workspace"));
    // As the menu bar's application switch does.
    add({QStringLiteral("start the board's application"),
         [board] {
             Zelto *selected = board();
             if (!selected)
                 return QStringLiteral("no board is selected");
             // The toggle flips the state, so it is called only for a stopped application.
             if (!selected->appRunning())
                 selected->toggleAppState();
             return QString();
         },
         [board](QString &) { return board() && board()->appRunning() ? Outcome::Done : Outcome::Waiting; }, 15000});
    add({QStringLiteral("the workspace lists the board's model"),
         {},
         [monitor, firstChart](QString &why) {
             const ExternalMonitor *shown = monitor();
             // A failure reported by the monitor ends the tour at once, with the monitor's text as
             // the reason.
             if (shown && !shown->failure().isEmpty()) {
                 why = shown->failure();
                 return Outcome::Failed;
             }
             return shown && shown->initialized() && firstChart() ? Outcome::Done : Outcome::Waiting;
         },
         30000});
    // As a drop of the signal on the first chart's first slot does.
    add({QStringLiteral("plot %1").arg(m_settings.signal),
         [this, monitor, firstChart] {
             ExternalMonitor *shown = monitor();
             // Only a variable that is a signal and bears the settings' name is plotted, onto the
             // first chart's slot 0 at point (0, 0).
             for (SimulinkDataTypes::SimulinkVariable *variable : shown->simulinkVariables()) {
                 auto *signal = qobject_cast<SimulinkDataTypes::SimulinkSignal *>(variable);
                 if (signal && variable->name() == m_settings.signal) {
                     firstChart()->addSignal(shown->signalFromPath(variable->path()), QPoint(0, 0), 0);
                     return QString();
                 }
             }
             return QStringLiteral("the model has no signal %1").arg(m_settings.signal);
         },
         [this, firstChart](QString &) {
             const plotContainer *chart = firstChart();
             if (!chart || chart->sampleCount(0) == 0)
                 return Outcome::Waiting;
             // The first non-zero count at index 0 becomes the base that the next step must
             // exceed.
             m_samplesBefore = chart->sampleCount(0);
             return Outcome::Done;
         },
         15000});
    add({QStringLiteral("the plot goes on for %1 s").arg(m_settings.plotSeconds),
         {},
         [this, firstChart](QString &why) {
             // The wait is plotSeconds of step time, 3 s by default and unscaled, while the limit
             // (13 s by default) is scaled. After the wait, any growth of the count passes and
             // none fails.
             if (!m_stepClock.hasExpired(m_settings.plotSeconds * 1000))
                 return Outcome::Waiting;
             const plotContainer *chart = firstChart();
             if (chart && chart->sampleCount(0) > m_samplesBefore)
                 return Outcome::Done;
             why = QStringLiteral("no new samples");
             return Outcome::Failed;
         },
         (m_settings.plotSeconds + 10) * 1000});
    // The last queued step; its Done leaves the queue empty, so next completes the tour.
    addBackHome(QStringLiteral("Workspace"));
}
