#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <chrono>
#include <functional>
#include <optional>

// Writes a file behind the thread that changes what it holds, on a thread of its own:
// a write of the whole file, with its sync to the disk, can take the window's thread
// hundreds of milliseconds on a busy disk. Each write handed over replaces the one that
// waits, so only the newest is done; one write runs at a time, and a write starts no
// sooner than Spacing after the one before, so that a file rewritten after every event
// of a burst is written a few times, not once per event. flush() and the destructor do
// what waits at once and return when it is done: nothing handed over is lost at a clean
// end, and a crash loses at most what was handed over since the last write began.
class WriteBehind
{
public:
    static constexpr std::chrono::milliseconds Spacing{1000};

    WriteBehind();
    ~WriteBehind();
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // Runs write on the writer's thread, in place of a write that waits.
    void hand(std::function<void()> write);
    // Does the write that waits now and returns once no write runs.
    void flush();

private:
    void drain();

    QMutex m_mutex;
    QWaitCondition m_wake; // a write was handed over, or a flush asks for it now
    QWaitCondition m_idle; // no write runs or waits
    std::optional<std::function<void()>> m_waiting;
    bool m_running = false;
    int m_flushes = 0;
    QElapsedTimer m_sinceLastWrite;
    // Last, so that it is taken apart first: its end waits for the writer to let go of
    // the members above.
    QThreadPool m_thread;
};
