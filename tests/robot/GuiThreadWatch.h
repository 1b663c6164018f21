#pragma once

#include "HeapAccounting.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstddef>

#include <time.h>

// The processor time the calling thread has used, in milliseconds.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Watches the thread it lives on with a timer that should fire every 10 ms: how much
// later than that it came (the longest time the thread was kept from its events), how
// much of that the thread spent working itself (on a busy machine the rest is time it
// waited for a processor), and the largest heap it saw. Work the thread does can be
// counted with count(): the most counted between two ticks shows how a burst was split
// over the turns of the event loop, which a busy machine changes little.
class GuiThreadWatch : public QObject
{
public:
    static constexpr int intervalMs = 10;

    explicit GuiThreadWatch(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            const double cpu = threadCpuMs();
            m_worstLatenessMs = std::max(m_worstLatenessMs, now - m_lastTickMs - intervalMs);
            m_longestBusyMs = std::max(m_longestBusyMs, cpu - m_lastTickCpuMs);
            m_lastTickMs = now;
            m_lastTickCpuMs = cpu;
            m_peakHeapBytes = std::max(m_peakHeapBytes, allocatedBytes());
            m_mostCountedBetweenTicks = std::max(m_mostCountedBetweenTicks, m_countedSinceTick);
            m_countedSinceTick = 0;
        });
    }

    void start()
    {
        m_worstLatenessMs = 0;
        m_peakHeapBytes = allocatedBytes();
        m_clock.start();
        m_lastTickMs = 0;
        m_longestBusyMs = 0;
        m_lastTickCpuMs = threadCpuMs();
        m_counted = m_countedSinceTick = m_mostCountedBetweenTicks = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    qint64 worstLatenessMs() const { return m_worstLatenessMs; }
    // The most processor time the thread used between two ticks.
    double longestBusyMs() const { return m_longestBusyMs; }
    qint64 peakHeapBytes() const { return m_peakHeapBytes; }

    // Counts work done on the watched thread.
    void count()
    {
        ++m_countedSinceTick;
        ++m_counted;
    }
    // All that was counted, and the most of it counted between two ticks.
    qint64 counted() const { return m_counted; }
    qint64 mostCountedBetweenTicks() const { return std::max(m_mostCountedBetweenTicks, m_countedSinceTick); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickMs = 0;
    qint64 m_worstLatenessMs = 0;
    double m_lastTickCpuMs = 0;
    double m_longestBusyMs = 0;
    qint64 m_peakHeapBytes = 0;
    qint64 m_counted = 0;
    qint64 m_countedSinceTick = 0;
    qint64 m_mostCountedBetweenTicks = 0;
};
