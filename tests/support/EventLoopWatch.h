#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

// Watches the event loop of the thread it lives on with a short timer: how long the
// thread went without coming back to its loop, and how much memory the process held.
//
// A tick that comes late shows a blocked loop. On a busy machine a tick can also come
// late because the thread was not scheduled, so the watch keeps two figures: the
// longest wall-clock gap between ticks, and the most CPU time the thread itself spent
// between two ticks (the work it did without returning to its loop). The resident
// memory is sampled at every tick; its peak is kept above the baseline taken by
// startMeasuring().
//
// Work the thread does (a message taken in, a row listed) can be counted with count():
// the most counted between two ticks shows how a burst was split over the turns of the
// event loop, which a busy machine changes little, where the time of a turn grows with
// the machine's load.
class EventLoopWatch : public QObject
{
public:
    explicit EventLoopWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(10));

    // Forgets what was measured so far and takes the current resident memory as the baseline.
    void startMeasuring();
    // Takes the current resident memory as the baseline, and forgets the peak.
    void takeMemoryBaseline();

    std::chrono::milliseconds interval() const { return m_interval; }
    // The longest time between two ticks, less the timer's interval.
    std::chrono::milliseconds longestLateness() const { return m_longestLateness; }
    // The most CPU time the thread used between two ticks.
    std::chrono::milliseconds longestBusySpell() const { return m_longestBusy; }
    // The peak of the resident memory above the baseline, in bytes (0 when it never rose).
    qint64 peakGrowth() const { return m_peakResident - m_baselineResident; }
    qint64 ticks() const { return m_ticks; }

    // Counts work done on the watched thread.
    void count(qint64 amount = 1)
    {
        m_countedSinceTick += amount;
        m_counted += amount;
    }
    // All that was counted, and the most of it counted between two ticks.
    qint64 counted() const { return m_counted; }
    qint64 mostCountedBetweenTicks() const { return std::max(m_mostCountedBetweenTicks, m_countedSinceTick); }

    static qint64 residentBytes();

private:
    void tick();
    static std::chrono::nanoseconds threadCpuTime();

    const std::chrono::milliseconds m_interval;
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    std::chrono::nanoseconds m_cpuAtTick{};
    std::chrono::milliseconds m_longestLateness{};
    std::chrono::milliseconds m_longestBusy{};
    qint64 m_baselineResident = 0;
    qint64 m_peakResident = 0;
    qint64 m_ticks = 0;
    qint64 m_counted = 0;
    qint64 m_countedSinceTick = 0;
    qint64 m_mostCountedBetweenTicks = 0;
};
