/*
 * Measures the thread's event loop from a repeating precise timer. Each tick compares the
 * wall-clock gap since the last tick with the interval, and reads the thread's CPU time, the
 * resident memory and the work counted since then, keeping the largest of each. startMeasuring()
 * resets every figure and the clocks they are taken against, so the figures cover only the time
 * after it; the constructor calls it before the timer starts.
 */
#include "EventLoopWatch.h"

#include <QFile>

#include <ctime>
#include <utility>
#include <unistd.h>

using namespace std::chrono;

EventLoopWatch::EventLoopWatch(milliseconds interval)
    : m_interval(interval)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &EventLoopWatch::tick);
    startMeasuring();
    m_timer.start();
}

void EventLoopWatch::startMeasuring()
{
    m_sinceTick.start();
    m_cpuAtTick = threadCpuTime();
    m_longestLateness = {};
    m_longestBusy = {};
    m_ticks = 0;
    m_counted = 0;
    m_countedSinceTick = 0;
    m_mostCountedBetweenTicks = 0;
    takeMemoryBaseline();
}

void EventLoopWatch::takeMemoryBaseline()
{
    m_baselineResident = m_peakResident = residentBytes();
}

void EventLoopWatch::tick()
{
    const milliseconds gap(m_sinceTick.restart());
    const nanoseconds cpu = threadCpuTime();
    // With a 10 ms interval, a 35 ms gap gives 25 ms of lateness. A gap shorter than the interval
    // gives a negative value, which the max against the reset value of zero keeps out.
    m_longestLateness = std::max(m_longestLateness, gap - m_interval);
    m_longestBusy = std::max(m_longestBusy, duration_cast<milliseconds>(cpu - m_cpuAtTick));
    m_cpuAtTick = cpu;
    m_peakResident = std::max(m_peakResident, residentBytes());
    // The count of the turn is read and zeroed in one step, so the next turn's count starts from
    // zero.
    m_mostCountedBetweenTicks = std::max(m_mostCountedBetweenTicks, std::exchange(m_countedSinceTick, 0));
    ++m_ticks;
}

nanoseconds EventLoopWatch::threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

qint64 EventLoopWatch::residentBytes()
{
    // statm: total size, then resident pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // An unreadable file, or a line with a single field, gives 0 and reads as no memory at all.
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}
