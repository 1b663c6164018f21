/*
 * Drives the running program's window through repeated user actions and measures the process's
 * resident memory, threads and open file descriptors around them. run waits for the home page and
 * the board connection, records the home tile names, then hands each configured action's cycle to
 * repeat. repeat calls the cycle the set number of times, clears notifications after each, and
 * samples figures before, after the first cycle, every tenth cycle and at the end. A cycle returns
 * an empty string on success or a reason, and any reason stops the whole run. m_frames, counted
 * from frameSwapped, lets waitDrawn wait until a change reaches the screen, while m_home and
 * m_shownTile let goHome and showTile skip needless navigation.
 */
#include "RepeatTour.h"
#include "TourItems.h"

#include "AppBinaryManager.h"
#include "AppFile.h"
#include "ErrorHandler.h"
#include "LogDownloader.h"
#include "NotificationMsgProgressButton.h"
#include "OstDeviceLogEntry.h"
#include "OstDeviceLogProducer.h"
#include "OstFactory.h"
#include "UploadFlow.h"
#include "Zelto.h"
#include "main_Application.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

namespace {

using tour::findLogRow;
using tour::findVisible;
using tour::out;
using tour::spin;

// Checks the condition, calling spin(20) between checks until the deadline passes; the result is
// one last check, so a condition that turns true right at the deadline still counts as met.
bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        spin(20);
    return condition();
}

// The first shown item that has that property set to an object.
QObject *findProperty(QQuickItem *under, const char *name)
{
    // An invisible item prunes its whole subtree, so properties of hidden pages or dialogs are
    // never found.
    if (!under || !under->isVisible())
        return nullptr;
    // value<QObject *>() yields null for an unset or non-object property, so only an object-valued
    // one ends the search; parents are checked before their children, depth first.
    if (auto *value = under->property(name).value<QObject *>())
        return value;
    for (QQuickItem *child : under->childItems())
        if (QObject *found = findProperty(child, name))
            return found;
    return nullptr;
}

// The goal for one action's cycles once warmed up.
constexpr double goalMegabytes = 10.0;
// Figures are printed every tenth cycle, and the tenth cycle's sample is the warmed-up baseline
// that the goal is measured from.
constexpr int reportEvery = 10;

} // namespace

// The order here is only the order named in the unknown-action message; run follows the order of
// the settings.
QStringList RepeatTour::allActions()
{
    return {QStringLiteral("popup"),  QStringLiteral("screens"), QStringLiteral("dialog"), QStringLiteral("download"),
            QStringLiteral("import"), QStringLiteral("upload"),  QStringLiteral("board")};
}

RepeatTour::RepeatTour(main_Application &program, QQuickWindow *window, Settings settings)
    : m_program(program)
    , m_window(window)
    , m_settings(std::move(settings))
{
    // A direct connection, because frameSwapped can be emitted on the render thread; hence the
    // atomic counter. The window as context ends the connection when the window goes.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [this] { m_frames.fetch_add(1, std::memory_order_relaxed); },
        Qt::DirectConnection);
}

// Reads Linux procfs; if the status file cannot be opened, memory and threads stay zero.
RepeatTour::Figures RepeatTour::figures()
{
    Figures now;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            // simplified collapses tabs and runs of spaces, so a line like "VmRSS:    204800 kB"
            // splits into three fields.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 2)
                continue;
            // VmRSS is given in kB: 204800 kB / 1024 gives 200.0 MB.
            if (fields.at(0) == "VmRSS:")
                now.residentMb = fields.at(1).toDouble() / 1024.0;
            else if (fields.at(0) == "Threads:")
                now.threads = fields.at(1).toInt();
        }
    }
    // Each descriptor is a link in /proc/self/fd; QDir::System is needed so that links to sockets
    // and pipes, which do not resolve to files, are counted too.
    now.openFiles = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    return now;
}

bool RepeatTour::run(bool *goalMet)
{
    *goalMet = true;
    // The home page is recognised as the current page that has a tiles object; the program gets a
    // minute to show it.
    if (!waitFor(
            [this] {
                QQuickItem *page = currentPage();
                return page && page->property("tiles").value<QQuickItem *>();
            },
            60000)) {
        out() << "The home screen did not show" << Qt::endl;
        return false;
    }
    // Kept so goHome and showTile can compare against it; it is a QPointer, so it becomes null if
    // the page is destroyed.
    m_home = currentPage();
    auto *tiles = m_home->property("tiles").value<QQuickItem *>();
    // itemAtIndex returns null for delegates that have not been created, and tiles without a name
    // are skipped, so m_tiles holds only the named tiles built at this moment.
    for (int index = 0; index < tiles->property("count").toInt(); ++index) {
        QQuickItem *candidate = nullptr;
        QMetaObject::invokeMethod(tiles, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, candidate), Q_ARG(int, index));
        if (candidate && !candidate->property("name").toString().isEmpty())
            m_tiles << candidate->property("name").toString();
    }
    // Every action starts only after the board is connected, checked once here for up to 30 s.
    if (!waitFor([this] { return boardConnected(); }, 30000)) {
        out() << "The board did not connect" << Qt::endl;
        return false;
    }
    // What the actions leave in the list (imports, uploads) is cleared as a user
    // does, so that the figures tell what the action keeps, not the list's rows.
    m_program.appBinaryManager()->setAutoUpload(false);

    // Actions run in the settings' order, and a name given twice runs twice. Each lambda adapts
    // its cycle to the QString(int) signature; only screens uses the cycle index.
    for (const QString &action : m_settings.actions) {
        bool within = true;
        bool done = false;
        if (action == QLatin1String("popup"))
            done = repeat(
                action, [this](int) { return popupCycle(); }, &within);
        else if (action == QLatin1String("screens"))
            done = repeat(
                action, [this](int cycle) { return screenCycle(cycle); }, &within);
        else if (action == QLatin1String("dialog"))
            done = repeat(
                action, [this](int) { return dialogCycle(); }, &within);
        else if (action == QLatin1String("download"))
            done = repeat(
                action, [this](int) { return downloadCycle(); }, &within);
        else if (action == QLatin1String("import"))
            done = repeat(
                action, [this](int) { return importCycle(); }, &within);
        else if (action == QLatin1String("upload"))
            done = repeat(
                action, [this](int) { return uploadCycle(); }, &within);
        else if (action == QLatin1String("board"))
            done = repeat(
                action, [this](int) { return boardCycle(); }, &within);
        else {
            // An unknown name stops the run, but the earlier actions have already printed their
            // figures.
            out() << action << ": no such action (" << allActions().join(QStringLiteral(", ")) << ")" << Qt::endl;
            return false;
        }
        // A failed cycle has already printed why, so the run just stops; otherwise the action's
        // goal result is and-ed into goalMet.
        if (!done)
            return false;
        *goalMet = *goalMet && within;
        // The next action starts at home.
        if (const QString why = goHome(); !why.isEmpty()) {
            // Only a failure to get back home is printed here; on success the loop goes on to the
            // next action.
            out() << action << ": " << why << Qt::endl;
            return false;
        }
    }
    return true;
}

bool RepeatTour::repeat(const QString &action, const std::function<QString(int)> &cycle, bool *withinGoal)
{
    // Prints one sample line, such as "popup cycle 10: 180.3 MB resident, 24 threads, 41 open
    // files".
    auto line = [&action](const QString &when, const Figures &now) {
        out() << QStringLiteral("%1 %2: %3 MB resident, %4 threads, %5 open files")
                     .arg(action, when)
                     .arg(now.residentMb, 0, 'f', 1)
                     .arg(now.threads)
                     .arg(now.openFiles)
              << Qt::endl;
    };
    // Taken before the first cycle, so the "over all" figure includes the first cycle's one-time
    // costs.
    const Figures before = figures();
    line(QStringLiteral("before"), before);
    // Both stay zero unless sampled: first after cycle 1, warm only when there are at least ten
    // cycles.
    Figures first;
    Figures warm;
    // done counts from 1 for the messages, while the cycle gets done - 1, so screenCycle starts at
    // tile 0.
    for (int done = 1; done <= m_settings.cycles; ++done) {
        if (const QString why = cycle(done - 1); !why.isEmpty()) {
            out() << action << " cycle " << done << " failed: " << why << Qt::endl;
            return false;
        }
        // ErrorHandler keeps what the actions post until the user clears it.
        ErrorHandler::instance()->clearNotifications();
        // Sampled after the notifications are cleared, so what the list held is not counted.
        if (done == 1)
            first = figures();
        // With 25 cycles, lines are printed after cycles 10, 20 and 25.
        if (done % reportEvery == 0 || done == m_settings.cycles) {
            const Figures now = figures();
            // Sample 10 is the warmed-up baseline.
            if (done == reportEvery)
                warm = now;
            line(QStringLiteral("cycle %1").arg(done), now);
        }
    }
    // Sampled once more after the last cycle, separately from its printed line.
    const Figures end = figures();
    // Counted only with more than ten cycles: 200 cycles, warm 180.0 MB and end 186.5 MB give 6.5
    // MB, under the 10 MB goal; with ten or fewer the growth is 0 and the goal counts as met.
    const double warmGrowth = m_settings.cycles > reportEvery ? end.residentMb - warm.residentMb : 0;
    *withinGoal = warmGrowth < goalMegabytes;
    // Prints growth over the whole action, since the first cycle and since the warm sample, with
    // the thread and descriptor counts from before to after.
    out() << QStringLiteral("%1: %2 cycles: %3 MB over all, %4 MB after the first cycle, %5 MB after cycle %6 "
                            "(goal: under %7 MB); threads %8 -> %9, open files %10 -> %11")
                 .arg(action)
                 .arg(m_settings.cycles)
                 .arg(end.residentMb - before.residentMb, 0, 'f', 1)
                 .arg(end.residentMb - first.residentMb, 0, 'f', 1)
                 .arg(warmGrowth, 0, 'f', 1)
                 .arg(reportEvery)
                 .arg(goalMegabytes, 0, 'f', 0)
                 .arg(before.threads)
                 .arg(end.threads)
                 .arg(before.openFiles)
                 .arg(end.openFiles)
          << Qt::endl;
    return true;
}

// A popup cycle clicks the bell, waits until the popup is open and drawn, then clicks its close
// button and waits until it is gone.
QString RepeatTour::popupCycle()
{
    QQuickItem *bar = menu();
    auto *frame = bar ? bar->property("notificationFrame").value<QObject *>() : nullptr;
    auto *bell = bar ? bar->property("notificationsIndicator").value<QQuickItem *>() : nullptr;
    if (!frame || !bell)
        return QStringLiteral("the menu bar has no bell or popup");
    if (QString why = click(bell); !why.isEmpty())
        return why;
    if (QString why = waitDrawn([frame] { return frame->property("opened").toBool(); }, 10000,
                                QStringLiteral("the popup did not open"));
        !why.isEmpty())
        return why;
    // The close button is looked up by name inside the popup's own content, which is only searched
    // while it is visible.
    auto *content = frame->property("contentItem").value<QQuickItem *>();
    if (QString why = click(findVisible(content, QStringLiteral("closeNotifications"))); !why.isEmpty())
        return why;
    // It waits for visible rather than opened, because a closing popup stays visible until it is
    // fully gone.
    return waitDrawn([frame] { return !frame->property("visible").toBool(); }, 10000,
                     QStringLiteral("the popup did not close"));
}

QString RepeatTour::screenCycle(int cycle)
{
    // With no named tiles there is nothing to visit, so every cycle fails here.
    if (m_tiles.isEmpty())
        return QStringLiteral("the home screen has no tiles");
    // The index wraps around the tiles: with 5 tiles, cycle 7 opens tile 2.
    if (QString why = showTile(m_tiles.at(cycle % m_tiles.size())); !why.isEmpty())
        return why;
    // Every screen cycle ends at home, so the next showTile clicks from the home page.
    return goHome();
}

QString RepeatTour::dialogCycle()
{
    // showTile does nothing if this screen is still shown from the previous cycle.
    if (QString why = showTile(QStringLiteral("Data Grabber")); !why.isEmpty())
        return why;
    OstDeviceLogEntry *log = nullptr;
    QQuickItem *button = nullptr;
    // The log and its button are looked up again on each poll because rows can be rebuilt; the
    // button must be enabled and the dialog object must already exist, or the click could not open
    // it.
    if (!waitFor(
            [&] {
                log = boardLog(false);
                button = exportButton(log);
                return button && button->isEnabled() && exportDialog();
            },
            30000))
        return QStringLiteral("no log's export button could be pressed");
    // A click that fails is returned as the cycle's failure.
    if (QString why = click(button); !why.isEmpty())
        return why;
    if (QString why = waitDrawn([this] { return exportDialog() && exportDialog()->property("visible").toBool(); },
                                10000, QStringLiteral("the export dialog did not open"));
        !why.isEmpty())
        return why;
    // reject is what the dialog's cancel does; invoking it directly skips finding its button.
    QMetaObject::invokeMethod(exportDialog(), "reject");
    // A dialog that no longer exists counts as closed.
    return waitDrawn([this] { return !exportDialog() || !exportDialog()->property("visible").toBool(); }, 10000,
                     QStringLiteral("the export dialog did not close"));
}

QString RepeatTour::downloadCycle()
{
    if (QString why = showTile(QStringLiteral("Data Grabber")); !why.isEmpty())
        return why;
    // A QPointer, so the wait below notices if the log entry is deleted during the download.
    QPointer<OstDeviceLogEntry> log;
    QQuickItem *button = nullptr;
    if (!waitFor(
            [&] {
                log = boardLog(false);
                button = exportButton(log);
                return button && button->isEnabled() && exportDialog();
            },
            30000))
        return QStringLiteral("no board log's export button could be pressed");
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_settings.exportFolder))
        return QStringLiteral("could not make %1").arg(m_settings.exportFolder);
    // The lambda writes a local variable, so every return goes through done, which disconnects
    // before the variable goes away.
    QUrl exported;
    const QMetaObject::Connection connection = QObject::connect(m_program.logDownloader(), &LogDownloader::logExported,
                                                                [&exported](const QUrl &file) { exported = file; });
    const auto done = [&connection](const QString &why) {
        QObject::disconnect(connection);
        return why;
    };
    // The dialog starts in the export folder, so accepting it writes the file there.
    exportDialog()->setProperty("currentFolder", QUrl::fromLocalFile(m_settings.exportFolder));
    if (QString why = click(button); !why.isEmpty())
        return done(why);
    if (!waitFor([this] { return exportDialog() && exportDialog()->property("visible").toBool(); }, 10000))
        return done(QStringLiteral("the export dialog did not open"));
    // accept acts like the user confirming the save in the dialog.
    QMetaObject::invokeMethod(exportDialog(), "accept");
    // Ends on the exported file's URL, on the entry vanishing, or on a reported download failure;
    // anything else within two minutes is a timeout.
    if (!waitFor([&] { return !exported.isEmpty() || !log || log->downloadFailed(); }, 120000))
        return done(QStringLiteral("the log was not exported within 120 s"));
    // A vanished entry is reported as a failure with an empty reason.
    if (!log || log->downloadFailed())
        return done(QStringLiteral("the download failed: ") + (log ? log->downloadFailure() : QString()));
    // The exported file is deleted, so disk use and the list do not grow from cycle to cycle.
    if (!QFile::remove(exported.toLocalFile()))
        return done(QStringLiteral("could not delete %1").arg(exported.toLocalFile()));
    // The Data Grabber's "Delete local copy".
    log->removeLocalFile();
    // Waits until the entry no longer has a local file, or until the entry itself has gone.
    if (!waitFor([&log] { return !log || !log->hasLocalFile(); }, 30000))
        return done(QStringLiteral("the local copy stayed"));
    return done(QString());
}

QString RepeatTour::importCycle()
{
    AppBinaryManager *manager = m_program.appBinaryManager();
    // The rows are recorded by pointer, so the imported row is found as the first pointer not seen
    // before, whatever its position.
    QSet<AppFile *> before;
    for (int row = 0; row < manager->appFiles()->count(); ++row)
        before.insert(manager->appFiles()->at(row));
    manager->pushElfBinaryFromFile(m_settings.boardImage);
    AppFile *added = nullptr;
    if (!waitFor(
            [&] {
                // Rows are only compared once importing has ended, so a half-imported state is not
                // taken.
                if (manager->isImporting())
                    return false;
                for (int row = 0; row < manager->appFiles()->count() && !added; ++row)
                    if (!before.contains(manager->appFiles()->at(row)))
                        added = manager->appFiles()->at(row);
                return added != nullptr;
            },
            30000))
        return QStringLiteral("the application file was not listed");
    // The row's delete button.
    added->deleteAppFile();
    // Done once the count is back to its size before the import; this assumes nothing else changed
    // the list meanwhile.
    if (!waitFor([&] { return manager->appFiles()->count() == before.size(); }, 30000))
        return QStringLiteral("the deleted row stayed");
    return QString();
}

QString RepeatTour::uploadCycle()
{
    AppBinaryManager *manager = m_program.appBinaryManager();
    // Only an empty list gets an application file pushed; later cycles reuse what is listed.
    if (manager->appFiles()->count() == 0) {
        manager->pushElfBinaryFromUri(m_settings.boardImage, QStringLiteral("1.0.0"),
                                      QStringLiteral("%1").arg(7, 32, 10, QLatin1Char('0')),
                                      QStringLiteral("Zelto_Exploration"), 0);
        if (!waitFor([manager] { return !manager->isImporting() && manager->appFiles()->count() > 0; }, 30000))
            return QStringLiteral("no application file to upload was listed");
    }
    // The first listed row is always the one uploaded, and the QPointer notices if it is removed.
    QPointer<AppFile> file = manager->appFiles()->at(0);
    // The board runs the application of the last upload: a user stops it first with
    // the menu bar's switch, as the program's prompt asks.
    QPointer<Zelto> board =
        qobject_cast<Zelto *>(m_program.ostFactory()->property("selectedDevice").value<QObject *>());
    // Stops the application the board is running with the same toggle the menu bar uses, and waits
    // up to 30 s for it to stop.
    if (board && board->appRunning()) {
        board->toggleAppState();
        if (!waitFor([&board] { return !board || !board->appRunning(); }, 30000))
            return QStringLiteral("the board's application did not stop");
    }
    // uploadFinished sets this flag; the connection is dropped on every path before the function
    // returns.
    bool finished = false;
    const QMetaObject::Connection connection = QObject::connect(file, &AppFile::uploadFinished,
                                                                [&finished] { finished = true; });
    // Waits until the file reports it can be flashed, or gives up after 30 s.
    if (!waitFor([&file] { return file && file->getCanBeFlashed(); }, 30000)) {
        QObject::disconnect(connection);
        return QStringLiteral("the application cannot be uploaded");
    }
    file->flashAppFile();
    // Ends on the board's answer: the upload finished, or it ended without (refused).
    // A prompt on the way (the board still runs the last application: "Stop app"; the
    // confirmation) is answered once, as a user does.
    bool started = false;
    // Remembers which prompts were pressed so each is answered once, even though it is polled
    // every 20 ms.
    QSet<QPair<NotificationKey, int>> answered;
    const bool ended = waitFor(
        [&] {
            // started latches once uploading is seen, so a later drop in isUploading means the
            // upload has ended.
            started = started || manager->isUploading();
            if (finished || !file || (started && !manager->isUploading()))
                return true;
            // Prompts are answered only before the upload starts.
            if (!started)
                answerUploadPrompt(answered);
            return false;
        },
        120000);
    QObject::disconnect(connection);
    if (!ended)
        return QStringLiteral("the upload did not end within 120 s");
    // Without uploadFinished, the last posted notification is quoted as the board's answer.
    if (!finished) {
        const NotificationList said = ErrorHandler::instance()->getNotificationList();
        return QStringLiteral("the upload ended unfinished: ")
               + (said.isEmpty()
                      ? QStringLiteral("nothing was said")
                      : said.constLast()->getTitle() + QStringLiteral(": ") + said.constLast()->getMessage());
    }
    // The board takes the next upload once it is ready again.
    if (!waitFor([manager] { return !manager->isUploading(); }, 30000))
        return QStringLiteral("the upload stayed under way");
    return QString();
}

void RepeatTour::answerUploadPrompt(QSet<QPair<NotificationKey, int>> &answered)
{
    AppBinaryManager *manager = m_program.appBinaryManager();
    // Only the two prompt states are answered; every other state leaves the notification
    // untouched.
    const UploadFlow::State state = manager->uploadFlowState();
    if (state != UploadFlow::WaitingForStop && state != UploadFlow::ConfirmShown)
        return;
    // Key and state together: the same notification key seen in the stop prompt and then in the
    // confirmation counts as two prompts.
    const QPair<NotificationKey, int> prompt(manager->notificationKey(), int(state));
    auto *notification =
        qobject_cast<NotificationMsgProgressButton *>(ErrorHandler::instance()->notification(prompt.first));
    // A disabled button or a prompt answered before is left alone until the next poll.
    if (!notification || !notification->property("buttonEnabled").toBool() || answered.contains(prompt))
        return;
    answered.insert(prompt);
    // Pressing the button is what the user's click on it does.
    notification->buttonPressed();
}

QString RepeatTour::boardCycle()
{
    // Works only with the selected device when it is a Zelto.
    auto *board = qobject_cast<Zelto *>(m_program.ostFactory()->property("selectedDevice").value<QObject *>());
    if (!board)
        return QStringLiteral("no board is selected");
    // The menu bar's "Disconnect Wi-Fi".
    board->deleteZelto();
    // The board must first drop its connection before it is connected again.
    if (!waitFor([this] { return !boardConnected(); }, 30000))
        return QStringLiteral("the board did not leave");
    // Reconnects by the address in the settings.
    m_program.ostFactory()->insertNetworkOstDevice(m_settings.boardAddress);
    return waitDrawn([this] { return boardConnected(); }, 60000, QStringLiteral("the board did not come back"));
}

QString RepeatTour::waitDrawn(const std::function<bool()> &condition, int milliseconds, const QString &what)
{
    if (!waitFor(condition, milliseconds))
        return what;
    // Two frames after it, so that what it shows was drawn.
    const int frames = m_frames.load(std::memory_order_relaxed);
    // update asks the window for a frame even if nothing changed.
    if (m_window)
        m_window->update();
    // Waits for two frames after the snapshot, or ends if the window is destroyed.
    if (!waitFor([this, frames] { return m_frames.load(std::memory_order_relaxed) >= frames + 2 || !m_window; },
                 10000)) {
        // A window with nothing new to draw draws nothing: once asked is enough.
        if (m_frames.load(std::memory_order_relaxed) <= frames)
            return what + QStringLiteral(" (the window drew no frame)");
    }
    // A timeout with at least one new frame still counts as drawn.
    return QString();
}

// A click of the left button in the middle of the item, as the window gets it.
QString RepeatTour::click(QQuickItem *item)
{
    // The press is sent through the window, as tour::click does for every click in this tour.
    return tour::click(m_window, item);
}

QString RepeatTour::goHome()
{
    // Already home: no click, and nothing to wait for.
    if (currentPage() == m_home)
        return QString();
    // The back tab is found by its object name anywhere under the window.
    if (QString why = click(m_window->findChild<QQuickItem *>(QStringLiteral("backTab"))); !why.isEmpty())
        return why;
    // Succeeds only once the home page is shown and drawn.
    return waitDrawn([this] { return currentPage() == m_home; }, 30000,
                     QStringLiteral("the back tab did not lead home"));
}

QString RepeatTour::showTile(const QString &name)
{
    QQuickItem *page = currentPage();
    // m_shownTile matters only while a page other than home is shown, so repeating a tile without
    // going home costs nothing.
    if (page && page != m_home && m_shownTile == name)
        return QString();
    if (QString why = goHome(); !why.isEmpty())
        return why;
    if (QString why = click(tile(name)); !why.isEmpty())
        return QStringLiteral("%1: %2").arg(name, why);
    // Set before the wait, so a failed open still records which tile was clicked.
    m_shownTile = name;
    // Any page other than home counts as the tile's screen.
    return waitDrawn(
        [this] {
            QQuickItem *shown = currentPage();
            return shown && shown != m_home;
        },
        30000, QStringLiteral("%1 did not open").arg(name));
}

QQuickItem *RepeatTour::currentPage() const
{
    // The page stack is found by its object name; with the window gone, there is no page.
    auto *stack = m_window ? m_window->findChild<QQuickItem *>(QStringLiteral("viewStack")) : nullptr;
    return stack ? stack->property("currentPage").value<QQuickItem *>() : nullptr;
}

QQuickItem *RepeatTour::tile(const QString &name) const
{
    // Delegates are looked up again on each call because they can be recreated; returns null if no
    // tile has that name.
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

QQuickItem *RepeatTour::menu() const
{
    // The menu bar is a property of the window's root object.
    return m_window ? m_window->property("applicationMenu").value<QQuickItem *>() : nullptr;
}

QObject *RepeatTour::exportDialog() const
{
    // Searched anew each call, since the dialog object is only reachable while its owner is
    // visible.
    return m_window ? findProperty(m_window->contentItem(), "exportDialog") : nullptr;
}

QQuickItem *RepeatTour::logRow(const OstDeviceLogEntry *log) const
{
    // Null for a missing window or log; otherwise findLogRow searches the window's content.
    return m_window && log ? findLogRow(m_window->contentItem(), log) : nullptr;
}

// The export button of the log's shown row, if the row is shown.
QQuickItem *RepeatTour::exportButton(const OstDeviceLogEntry *log) const
{
    // Null when the row is not shown.
    QQuickItem *row = logRow(log);
    return row ? row->property("exportButton").value<QQuickItem *>() : nullptr;
}

// The smallest log of the board that is on it, with or without a local copy.
OstDeviceLogEntry *RepeatTour::boardLog(bool downloaded) const
{
    // Only producers with the selected board's serial are considered.
    const QString serial = boardSerial();
    OstDeviceLogEntry *smallest = nullptr;
    auto *producers = m_program.logDownloader()->producerList();
    for (int index = 0; index < producers->count(); ++index) {
        if (producers->at(index)->serialNumber() != serial)
            continue;
        // A strict comparison, so among logs of equal size the first one found is kept.
        for (OstDeviceLogEntry *entry : producers->at(index)->entries())
            if (entry->isOnDevice() && entry->hasLocalFile() == downloaded
                && (!smallest || entry->size() < smallest->size()))
                smallest = entry;
    }
    return smallest;
}

QString RepeatTour::boardSerial() const
{
    // With no selected device, the serial is empty.
    const QObject *board = m_program.ostFactory()->property("selectedDevice").value<QObject *>();
    return board ? board->property("serialNumber").toString() : QString();
}

bool RepeatTour::boardConnected() const
{
    // Connected also needs a known serial, so that boardLog finds the board's logs.
    const QObject *board = m_program.ostFactory()->property("selectedDevice").value<QObject *>();
    const auto *links = board ? board->property("datalinkManager").value<QObject *>() : nullptr;
    // AbstractDataLink::Connected
    return links && links->property("wifiLinkState").toInt() == 2 && !boardSerial().isEmpty();
}
