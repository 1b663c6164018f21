/*
 * Drives the window as a user would, through mouse events sent straight to it, and waits through
 * tour::spin, which keeps events flowing. Each figure pairs the process CPU time from
 * /proc/self/stat, before and after a spin of m_seconds, with the frames counted by a frameSwapped
 * handler. run measures home, then for each tile opens the tile, waits, measures and goes back,
 * and measures home once more. It then checks each figure against goalShare and checks the log
 * screen's row count.
 */
#include "IdleTour.h"
#include "TourItems.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

namespace {

using tour::out;
using tour::spin;

// Polls every 100 ms while events run. The condition is checked once more after the deadline, so
// one met at the last moment still counts.
template<typename Condition>
bool waitFor(Condition condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        spin(100);
    return condition();
}

// The machine's load over the last minute: others' work slows the program down, but
// does not add to its own CPU time.
QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // The first field of loadavg is the one-minute average: "0.52 0.48 0.40 …" gives "0.52".
    return QString::fromLatin1(file.readLine().split(' ').value(0));
}

// The screens' own openings and lists take this long to settle before a screen is
// measured.
constexpr int settleMilliseconds = 3000;
// In percent of one core: 2.0 means 2 %.
constexpr double goalShare = 2.0;

} // namespace

IdleTour::IdleTour(QQuickWindow *window, int seconds, int expectedLogs)
    : m_window(window)
    , m_seconds(seconds)
    , m_expectedLogs(expectedLogs)
{
    // frameSwapped can come from the render thread and is handled there directly, so the counter
    // is atomic; relaxed order is enough for a plain count.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [this] { m_frames.fetch_add(1, std::memory_order_relaxed); },
        Qt::DirectConnection);
}

double IdleTour::cpuSeconds()
{
    // Fields 14 and 15 of /proc/self/stat: user and system time of every thread, in
    // clock ticks. The process name (field 2) may hold spaces, so the fields are
    // counted after its closing parenthesis.
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // Skipping ") " makes index 0 field 3, so fields 14 and 15 are indices 11 and 12, and at least
    // 13 entries are needed.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = double(fields.at(11).toLongLong() + fields.at(12).toLongLong());
    // With 100 ticks per second, 250 ticks give 2.5 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

IdleTour::Figure IdleTour::measure(const QString &screen)
{
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    // Frames are reset just before the wall timer starts, so both cover the same spin.
    m_frames.store(0);
    wall.start();
    spin(m_seconds * 1000);
    const int frames = m_frames.load();
    // For example, 0.3 s of CPU over 15 s of wall time gives 100 × 0.3 / 15 = 2.0 %.
    const double share = 100.0 * (cpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
    return {screen, share, frames, QString()};
}

QQuickItem *IdleTour::viewStack() const
{
    // Null once the window is gone, since m_window is a QPointer.
    return m_window ? m_window->findChild<QQuickItem *>(QStringLiteral("viewStack")) : nullptr;
}

QQuickItem *IdleTour::currentPage() const
{
    QQuickItem *stack = viewStack();
    return stack ? stack->property("currentPage").value<QQuickItem *>() : nullptr;
}

void IdleTour::click(QQuickItem *item)
{
    // The item's centre goes to scene coordinates for the event's local position and to screen
    // coordinates for its global one.
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = m_window->mapToGlobal(middle);
    // The pointer is moved onto the item and events are processed before the press and release.
    QMouseEvent move(QEvent::MouseMove, middle, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window, &move);
    spin(100);
    QMouseEvent press(QEvent::MouseButtonPress, middle, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window, &release);
}

bool IdleTour::openTile(QQuickItem *home, int index, QString *name)
{
    auto *tiles = home->property("tiles").value<QQuickItem *>();
    QQuickItem *tile = nullptr;
    // itemAtIndex is called through the meta-object; tile stays null when the list is missing or
    // has no item at that index.
    if (tiles)
        QMetaObject::invokeMethod(tiles, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, tile), Q_ARG(int, index));
    if (!tile)
        return false;
    *name = tile->property("name").toString();
    click(tile);
    // Opening counts as done once the view stack shows any page other than home, within 30 s.
    return waitFor([this, home] { return currentPage() && currentPage() != home; }, 30000);
}

bool IdleTour::goHome(QQuickItem *home)
{
    // The back tab is found by its object name anywhere under the window.
    auto *back = m_window->findChild<QQuickItem *>(QStringLiteral("backTab"));
    if (!back)
        return false;
    click(back);
    return waitFor([this, home] { return currentPage() == home; }, 10000);
}

void IdleTour::printFigure(const Figure &figure)
{
    out() << "  " << figure.screen.leftJustified(28) << QString::number(figure.share, 'f', 1).rightJustified(6)
          << " % of a core  " << QString::number(figure.frames).rightJustified(5) << " frames";
    if (!figure.note.isEmpty())
        out() << "  (" << figure.note << ")";
    out() << Qt::endl;
    m_figures << figure;
}

bool IdleTour::run()
{
    // Home is whatever page the view stack shows when the tour starts.
    QQuickItem *home = currentPage();
    auto *tiles = home ? home->property("tiles").value<QQuickItem *>() : nullptr;
    if (!tiles) {
        out() << "The home screen is not shown" << Qt::endl;
        return false;
    }
    out() << "Each screen's cost while nothing on it changes, over " << m_seconds
          << " s: the program's CPU time as a share of one core, and the frames it drew (machine load " << machineLoad()
          << ")" << Qt::endl;
    spin(settleMilliseconds);
    printFigure(measure(QStringLiteral("home")));

    // Only a page with a shownRows property sets this, and the last such page decides.
    bool logsListed = false;
    QString failure;
    const int count = tiles->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QString name;
        if (!openTile(home, index, &name)) {
            failure = QStringLiteral("tile %1 (%2) opened no screen").arg(index + 1).arg(name);
            break;
        }
        QString note;
        QQuickItem *page = currentPage();
        if (page->property("shownRows").isValid()) {
            // Waits for at least the expected rows, then demands exactly that many. With 20
            // expected, 21 rows give the note "21 logs listed" and leave logsListed false.
            waitFor([page, this] { return page->property("shownRows").toInt() >= m_expectedLogs; }, 30000);
            const int rows = page->property("shownRows").toInt();
            logsListed = rows == m_expectedLogs;
            note = QStringLiteral("%1 logs listed").arg(rows);
        }
        // Each screen settles before it is measured, and home settles again after each return.
        spin(settleMilliseconds);
        Figure figure = measure(name);
        figure.note = note;
        printFigure(figure);
        if (!goHome(home)) {
            failure = QStringLiteral("the back tab did not lead home from %1").arg(name);
            break;
        }
        spin(settleMilliseconds);
    }
    // The final home figure is taken only when every tile opened and led back.
    if (failure.isEmpty())
        printFigure(measure(QStringLiteral("home, every screen visited")));

    // Covers every printed figure, home's included.
    const bool allUnder = std::all_of(m_figures.cbegin(), m_figures.cend(),
                                      [](const Figure &figure) { return figure.share < goalShare; });
    // A missing log count is reported only when no earlier failure is already named.
    if (!logsListed && failure.isEmpty())
        failure = QStringLiteral("the Data Grabber did not list %1 logs").arg(m_expectedLogs);
    const bool met = allUnder && failure.isEmpty();
    out() << "Machine load at the end: " << machineLoad() << Qt::endl;
    out() << "Goal: every figure under " << goalShare << " % of a core, with the Data Grabber listing "
          << m_expectedLogs << " logs: " << (met ? "met" : "not met");
    if (!failure.isEmpty())
        out() << " (" << failure << ")";
    out() << Qt::endl;
    return met;
}
