/*
 * Measures the plot screen from three signals of the window: pointsTaken stamps when a chart took
 * new points, afterSynchronizing hands that stamp to the frame being rendered, and frameSwapped
 * turns it into a frame time, alongside CPU per frame and the interval between swaps. The last two
 * can run on the render thread, so they share the lists and stamps with the GUI thread under
 * m_lock. run spins in chunks of up to 60 s, taking the collected lists with takeFrames after each
 * chunk. A one-second timer calls followMonitor, which resubscribes the counted streams when the
 * board's monitor changes or a signal disappears. The counts of lost samples and dropped datagrams
 * are reported relative to their values when run began.
 */
#include "PlotScreenMeasurement.h"

#include "ExternalMonitor.h"
#include "FindSignal.h"
#include "SimulinkSignal.h"
#include "plotContainer.h"

#include <QEventLoop>
#include <QFile>
#include <QMutexLocker>
#include <QQuickWindow>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <pthread.h>
#include <sys/resource.h>

namespace {

// Reads any POSIX clock in milliseconds; a failed read gives 0.
double milliseconds(clockid_t clock)
{
    timespec time{};
    if (clock_gettime(clock, &time) != 0)
        return 0;
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

// User plus system time of every thread of the process.
double programCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The program's resident memory in MiB, from the kernel's status of this process.
qint64 residentMiB()
{
    // VmRSS is given in kB: "VmRSS:   204800 kB" gives 204800 / 1024 = 200 MiB. -1 means the file
    // or the line is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

// The list is taken by value, so sorting does not touch the caller's copy.
QString percentiles(QList<double> values)
{
    if (values.isEmpty())
        return QStringLiteral("none");
    std::sort(values.begin(), values.end());
    // Nearest rank rounded down: with 10 values, 0.95 × 9 = 8.55 gives index 8, and 1.0 gives the
    // last value.
    const auto at = [&](double share) { return values[qsizetype(share * double(values.size() - 1))]; };
    return QStringLiteral("median %1 ms, 95th percentile %2 ms, max %3 ms")
        .arg(at(0.5), 0, 'f', 2)
        .arg(at(0.95), 0, 'f', 2)
        .arg(at(1.0), 0, 'f', 2);
}

// A nested event loop, so timers, frames and socket data keep being handled during the wait.
void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

PlotScreenMeasurement::PlotScreenMeasurement(QQuickWindow *window, MonitorLookup monitor, quint16 datagramPort)
    : m_window(window)
    , m_lookUpMonitor(std::move(monitor))
    , m_datagramPort(datagramPort)
{
    // The CPU clock of the constructing thread, which is also this object's thread(); frameSwapped
    // reads it as the GUI thread's clock, even from the render thread.
    pthread_getcpuclockid(pthread_self(), &m_guiClock);
    m_clock.start();
    connect(window, &QQuickWindow::frameSwapped, this, &PlotScreenMeasurement::frameSwapped, Qt::DirectConnection);
    connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [this] {
            QMutexLocker locker(&m_lock);
            // Hands the stamp to the frame now being rendered and clears it, so the next
            // pointsTaken starts a new stamp.
            m_inFlight = std::exchange(m_pointsTaken, -1);
        },
        Qt::DirectConnection);
    // Takes up the monitor already present, so stream can find its signals right away.
    followMonitor();
}

void PlotScreenMeasurement::followMonitor()
{
    QObject *monitor = m_lookUpMonitor ? m_lookUpMonitor() : nullptr;
    if (!monitor)
        return;
    // m_monitor is a QPointer, so a monitor that was destroyed reads as null and the new one
    // counts as a change.
    if (monitor != m_monitor) {
        // A new link: the streams start again from their next samples, as the
        // program's count does.
        unsubscribeAll();
        m_monitor = monitor;
    }
    // A new monitor builds its model and its charts after it came: they are taken up
    // as they are there.
    if (const auto *external = qobject_cast<const ExternalMonitor *>(monitor)) {
        for (plotContainer *container : external->plotContainers()) {
            // followMonitor runs every second while run spins; UniqueConnection keeps one
            // connection per container however often it runs.
            connect(container, &plotContainer::seriesChanged, this, &PlotScreenMeasurement::pointsTaken,
                    Qt::UniqueConnection);
            m_reportsPoints = true;
        }
    }
    // A signal that went (its model was described again) is asked for anew: its
    // stream starts again from its next sample, as the program's does.
    for (size_t i = 0; i < m_streamed.size(); ++i) {
        // A null entry is either a signal that was destroyed or one cleared by unsubscribeAll. Its
        // counter starts again, and a failed subscribe leaves it null for the next attempt.
        if (!m_streamed[i].signal) {
            m_streamed[i].counter->startAgain();
            subscribe(qsizetype(i));
        }
    }
}

bool PlotScreenMeasurement::subscribe(qsizetype stream)
{
    Streamed &streamed = m_streamed[size_t(stream)];
    SimulinkDataTypes::SimulinkSignal *signal = findSignal(qobject_cast<ExternalMonitor *>(m_monitor), streamed.name);
    // A signal whose odr() is 0 is not subscribed.
    if (!signal || signal->odr() == 0)
        return false;
    // The counter sits behind a unique_ptr, so its address stays the same when m_streamed grows.
    streamed.handle = signal->subscribe(0, signal->odr(), streamed.counter.get());
    streamed.signal = signal;
    return true;
}

void PlotScreenMeasurement::unsubscribeAll()
{
    for (Streamed &streamed : m_streamed) {
        // The cast yields null when the signal is already gone, and then nothing is unsubscribed.
        if (auto *signal = qobject_cast<SimulinkDataTypes::SimulinkSignal *>(streamed.signal))
            signal->unsubscribe(streamed.handle);
        streamed.signal = nullptr;
        streamed.handle = -1;
    }
}

void PlotScreenMeasurement::pointsTaken()
{
    QMutexLocker locker(&m_lock);
    // Only the first new points since the last synchronisation are stamped, so the frame time runs
    // from the earliest of them.
    if (m_pointsTaken < 0)
        m_pointsTaken = m_clock.nsecsElapsed();
}

PlotScreenMeasurement::~PlotScreenMeasurement()
{
    unsubscribeAll();
}

bool PlotScreenMeasurement::stream(const QString &signal)
{
    // The entry is added first because subscribe works on an index into m_streamed; it is removed
    // again when the signal cannot be found.
    m_streamed.push_back({signal, std::make_unique<StreamCounter>(), {}, -1});
    if (subscribe(qsizetype(m_streamed.size()) - 1))
        return true;
    m_streamed.pop_back();
    return false;
}

void PlotScreenMeasurement::frameSwapped()
{
    const qint64 now = m_clock.nsecsElapsed();
    const double gui = milliseconds(m_guiClock);
    // With a render thread of its own, its time counts too; without, the GUI
    // thread's time holds the rendering.
    const bool renderThread = QThread::currentThread() != thread();
    // CLOCK_THREAD_CPUTIME_ID is the clock of the calling thread, here the render thread.
    const double render = renderThread ? milliseconds(CLOCK_THREAD_CPUTIME_ID) : 0;
    QMutexLocker locker(&m_lock);
    // The first swap only sets the baselines; intervals and CPU start with the second.
    if (m_lastSwap >= 0) {
        m_frameInterval << double(now - m_lastSwap) / 1e6;
        // Render time counts only when the previous swap also came on a render thread, since
        // m_lastRenderCpu is -1 otherwise.
        m_frameCpu << (gui - m_lastGuiCpu) + (renderThread && m_lastRenderCpu >= 0 ? render - m_lastRenderCpu : 0);
    }
    if (m_inFlight >= 0)
        m_frameTimes << double(now - m_inFlight) / 1e6;
    // A frame with no new points adds no frame time.
    m_inFlight = -1;
    m_lastSwap = now;
    m_lastGuiCpu = gui;
    m_lastRenderCpu = renderThread ? render : -1;
}

PlotScreenMeasurement::ThreadTimes PlotScreenMeasurement::threadTimes() const
{
    return {programCpuMilliseconds(), milliseconds(m_guiClock), m_clock.elapsed()};
}

qint64 PlotScreenMeasurement::monitorCount(const char *name)
{
    followMonitor();
    // Between links the board has no monitor: its count stands where the last one left it.
    if (const QVariant count = m_monitor ? m_monitor->property(name) : QVariant(); count.isValid())
        m_lastCounts.insert(name, count.toLongLong());
    return m_lastCounts.value(name, -1);
}

qint64 PlotScreenMeasurement::sinceStart(const char *count)
{
    const qint64 now = monitorCount(count);
    if (now < 0)
        return -1;
    // A count missing at the start (-1) is taken as 0. With 5 at the start and 12 now, the result
    // is 7.
    return now - std::max<qint64>(0, m_countsAtStart.value(count, 0));
}

// The datagrams the system dropped for the sockets on the datagram port, from its
// table of datagram sockets (the last column).
qint64 PlotScreenMeasurement::droppedDatagrams() const
{
    qint64 dropped = 0;
    bool found = false;
    // Each table has a header line, skipped by starting at 1. The local address in field 1 ends in
    // a hex port, so "0100007F:1F90" gives port 8080.
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 13)
                continue;
            bool ok = false;
            const uint port = fields[1].split(':').value(1).toUInt(&ok, 16);
            if (ok && port == m_datagramPort) {
                // Every socket bound to the port is summed, across IPv4 and IPv6.
                dropped += fields.last().toLongLong();
                found = true;
            }
        }
    }
    return found ? dropped : -1;
}

void PlotScreenMeasurement::report(const char *label, const Frames &frames, const ThreadTimes &since)
{
    const QList<double> &frameTimes = frames.times;
    const QList<double> &frameCpu = frames.cpu;
    const QList<double> &intervals = frames.intervals;
    const ThreadTimes now = threadTimes();
    // At least 1 ms, so the shares below never divide by zero. Shares are CPU ms over wall ms:
    // 1500 ms of CPU in 60000 ms gives 2.5 %.
    const double wall = double(std::max<qint64>(1, now.wall - since.wall));
    qint64 received = 0;
    qint64 missing = 0;
    qint64 awaited = 0;
    for (const Streamed &streamed : m_streamed) {
        received += streamed.counter->received();
        missing += streamed.counter->missing();
        awaited += streamed.counter->awaited();
    }
    const qint64 lost = sinceStart("lostSamples");
    const qint64 unread = sinceStart("unreadSamples");
    const qint64 dropped = droppedDatagrams();
    QTextStream out(stdout);
    out << label << ", " << (now.wall - since.wall) / 1000 << " s, " << intervals.size() << " frames:\n";
    if (m_reportsPoints)
        out << "  frame time (new points to the frame on screen): " << percentiles(frameTimes) << "\n";
    out << "  CPU time per frame (GUI and render threads): " << percentiles(frameCpu) << "\n"
        << "  time between frames: " << percentiles(intervals) << "\n"
        << "  program CPU: " << QString::number(100 * (now.program - since.program) / wall, 'f', 1)
        << " % of one core (GUI thread " << QString::number(100 * (now.gui - since.gui) / wall, 'f', 1)
        << " %); resident memory " << residentMiB() << " MiB\n"
        << "  samples lost: " << (lost >= 0 ? QString::number(lost) : QStringLiteral("not counted by the program"))
        << (unread > 0 ? QStringLiteral(" (and %1 that the program could not read in time)").arg(unread) : QString())
        << "; datagrams dropped by the system: "
        << (dropped >= 0 ? QString::number(dropped - m_droppedAtStart) : QStringLiteral("unknown"));
    if (!m_streamed.empty())
        out << "; " << m_streamed.size() << " streamed signals beside the charts: " << received << " samples received, "
            << missing << " missing, " << awaited << " of the last 5 s not come yet";
    out << Qt::endl;
}

PlotScreenMeasurement::Frames PlotScreenMeasurement::takeFrames()
{
    QMutexLocker locker(&m_lock);
    return {std::exchange(m_frameTimes, {}), std::exchange(m_frameCpu, {}), std::exchange(m_frameInterval, {})};
}

void PlotScreenMeasurement::run(int seconds)
{
    const ThreadTimes start = threadTimes();
    for (const char *count : {"lostSamples", "unreadSamples"})
        m_countsAtStart.insert(count, monitorCount(count));
    // An unknown count (-1) becomes 0, so the later difference starts from zero.
    m_droppedAtStart = std::max<qint64>(0, droppedDatagrams());
    // The streams counted here go on soon after a reconnection, not at the next report.
    QTimer following;
    connect(&following, &QTimer::timeout, this, &PlotScreenMeasurement::followMonitor);
    following.start(1000);
    // Discards frames collected before the run.
    takeFrames();
    Frames whole;
    for (int elapsed = 0; elapsed < seconds; elapsed += 60) {
        const ThreadTimes minuteStart = threadTimes();
        spin(std::min(60, seconds - elapsed) * 1000);
        const Frames minute = takeFrames();
        whole.times << minute.times;
        whole.cpu << minute.cpu;
        whole.intervals << minute.intervals;
        // The last chunk gets no minute report of its own; the whole-run report covers it. For 150
        // s, chunks of 60, 60 and 30 s give minutes 1 and 2, then the whole run.
        if (elapsed + 60 < seconds)
            report(qPrintable(QStringLiteral("minute %1").arg(elapsed / 60 + 1)), minute, minuteStart);
    }
    report("measured over the whole run", whole, start);
}
