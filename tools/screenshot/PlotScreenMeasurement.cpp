#include "PlotScreenMeasurement.h"

#include "SearchFrom.h"

#include "ExternalMonitor.h"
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

double milliseconds(clockid_t clock)
{
    timespec time{};
    if (clock_gettime(clock, &time) != 0)
        return 0;
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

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
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

QString percentiles(QList<double> values)
{
    if (values.isEmpty())
        return QStringLiteral("none");
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) { return values[qsizetype(share * double(values.size() - 1))]; };
    return QStringLiteral("median %1 ms, 95th percentile %2 ms, max %3 ms")
        .arg(at(0.5), 0, 'f', 2)
        .arg(at(0.95), 0, 'f', 2)
        .arg(at(1.0), 0, 'f', 2);
}

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

void PlotScreenMeasurement::StreamCounter::addSample(uint64_t timestamp, double)
{
    constexpr uint64_t Settled = 5'000'000'000; // ns, as the program waits for a late sample
    constexpr uint64_t Day = 86'400'000'000'000;
    ++received;
    if (m_last && timestamp < *m_last) {
        // A late sample fills a place counted empty when newer ones came. Late samples
        // come near one another: the search starts where the last one went, in steps
        // that double.
        const auto startsBefore = [&](size_t i) { return !(timestamp < m_gaps[i].after); };
        const size_t hint = m_lateHint > m_gapsGone ? size_t(m_lateHint - m_gapsGone) : 0;
        const size_t low = halvora::searchFrom(m_gaps.size(), hint, startsBefore);
        m_lateHint = m_gapsGone + low;
        const auto gap = m_gaps.begin() + qsizetype(low);
        if (gap != m_gaps.begin() && timestamp < std::prev(gap)->before && std::prev(gap)->empty > 0)
            --std::prev(gap)->empty;
        return;
    }
    if (m_last && timestamp > *m_last) {
        const uint64_t step = timestamp - *m_last;
        const double steps = double(step) / m_period;
        // A jump of more than a day is a board clock that jumped, not samples lost.
        if (steps > 1.5 && step < Day)
            m_gaps.push_back({*m_last, timestamp, std::llround(steps) - 1});
    }
    if (!m_last || timestamp > *m_last)
        m_last = timestamp;
    while (!m_gaps.empty() && m_gaps.front().before + Settled <= *m_last) {
        m_missing += m_gaps.front().empty;
        m_gaps.pop_front();
        ++m_gapsGone;
    }
}

qint64 PlotScreenMeasurement::StreamCounter::awaited() const
{
    qint64 empty = 0;
    for (const Gap &gap : m_gaps)
        empty += gap.empty;
    return empty;
}

PlotScreenMeasurement::PlotScreenMeasurement(QQuickWindow *window, QObject *monitor, quint16 datagramPort)
    : m_window(window)
    , m_monitor(monitor)
    , m_datagramPort(datagramPort)
{
    pthread_getcpuclockid(pthread_self(), &m_guiClock);
    m_clock.start();
    connect(window, &QQuickWindow::frameSwapped, this, &PlotScreenMeasurement::frameSwapped, Qt::DirectConnection);
    connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [this] {
            QMutexLocker locker(&m_lock);
            m_inFlight = std::exchange(m_pointsTaken, -1);
        },
        Qt::DirectConnection);
    // The charts say when they take new points.
    if (const auto *external = qobject_cast<const ExternalMonitor *>(monitor)) {
        for (plotContainer *container : external->plotContainers()) {
            connect(container, &plotContainer::seriesChanged, this, &PlotScreenMeasurement::pointsTaken);
            m_reportsPoints = true;
        }
    }
}

void PlotScreenMeasurement::pointsTaken()
{
    QMutexLocker locker(&m_lock);
    if (m_pointsTaken < 0)
        m_pointsTaken = m_clock.nsecsElapsed();
}

PlotScreenMeasurement::~PlotScreenMeasurement()
{
    for (qsizetype i = 0; i < m_streamed.size(); ++i)
        if (m_streamed[i])
            m_streamed[i]->unsubscribe(m_handles[i]);
}

bool PlotScreenMeasurement::stream(SimulinkDataTypes::SimulinkSignal *signal)
{
    if (!signal || signal->odr() == 0)
        return false;
    m_counters.push_back(std::make_unique<StreamCounter>(1e9 / double(signal->odr())));
    m_handles << signal->subscribe(0, signal->odr(), m_counters.back().get());
    m_streamed << signal;
    return true;
}

void PlotScreenMeasurement::frameSwapped()
{
    const qint64 now = m_clock.nsecsElapsed();
    const double gui = milliseconds(m_guiClock);
    // With a render thread of its own, its time counts too; without, the GUI
    // thread's time holds the rendering.
    const bool renderThread = QThread::currentThread() != thread();
    const double render = renderThread ? milliseconds(CLOCK_THREAD_CPUTIME_ID) : 0;
    QMutexLocker locker(&m_lock);
    if (m_lastSwap >= 0) {
        m_frameInterval << double(now - m_lastSwap) / 1e6;
        m_frameCpu << (gui - m_lastGuiCpu) + (renderThread && m_lastRenderCpu >= 0 ? render - m_lastRenderCpu : 0);
    }
    if (m_inFlight >= 0)
        m_frameTimes << double(now - m_inFlight) / 1e6;
    m_inFlight = -1;
    m_lastSwap = now;
    m_lastGuiCpu = gui;
    m_lastRenderCpu = renderThread ? render : -1;
}

PlotScreenMeasurement::ThreadTimes PlotScreenMeasurement::threadTimes() const
{
    return {programCpuMilliseconds(), milliseconds(m_guiClock), m_clock.elapsed()};
}

qint64 PlotScreenMeasurement::lostSamples() const
{
    const QVariant lost = m_monitor ? m_monitor->property("lostSamples") : QVariant();
    return lost.isValid() ? lost.toLongLong() : -1;
}

// The datagrams the system dropped for the sockets on the datagram port, from its
// table of datagram sockets (the last column).
qint64 PlotScreenMeasurement::droppedDatagrams() const
{
    qint64 dropped = 0;
    bool found = false;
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
    const double wall = double(std::max<qint64>(1, now.wall - since.wall));
    qint64 received = 0;
    qint64 missing = 0;
    qint64 awaited = 0;
    for (const auto &counter : m_counters) {
        received += counter->received;
        missing += counter->missing();
        awaited += counter->awaited();
    }
    const qint64 lost = lostSamples();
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
        << "  samples lost: "
        << (lost >= 0 ? QString::number(lost - m_lostAtStart) : QStringLiteral("not counted by the program"))
        << "; datagrams dropped by the system: "
        << (dropped >= 0 ? QString::number(dropped - m_droppedAtStart) : QStringLiteral("unknown"));
    if (!m_counters.empty())
        out << "; " << m_counters.size() << " streamed signals beside the charts: " << received << " samples received, "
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
    m_lostAtStart = std::max<qint64>(0, lostSamples());
    m_droppedAtStart = std::max<qint64>(0, droppedDatagrams());
    takeFrames();
    Frames whole;
    for (int elapsed = 0; elapsed < seconds; elapsed += 60) {
        const ThreadTimes minuteStart = threadTimes();
        spin(std::min(60, seconds - elapsed) * 1000);
        const Frames minute = takeFrames();
        whole.times << minute.times;
        whole.cpu << minute.cpu;
        whole.intervals << minute.intervals;
        if (elapsed + 60 < seconds)
            report(qPrintable(QStringLiteral("minute %1").arg(elapsed / 60 + 1)), minute, minuteStart);
    }
    report("measured over the whole run", whole, start);
}
