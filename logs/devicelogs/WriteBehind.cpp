#include "WriteBehind.h"

#include <QDeadlineTimer>

WriteBehind::WriteBehind()
{
    // One write at a time, in the order handed over.
    m_thread.setMaxThreadCount(1);
}

WriteBehind::~WriteBehind()
{
    flush();
}

void WriteBehind::hand(std::function<void()> write)
{
    QMutexLocker locker(&m_mutex);
    m_waiting = std::move(write);
    if (m_running) {
        m_wake.wakeAll();
        return;
    }
    m_running = true;
    m_thread.start([this] { drain(); });
}

void WriteBehind::flush()
{
    QMutexLocker locker(&m_mutex);
    ++m_flushes;
    m_wake.wakeAll();
    while (m_running)
        m_idle.wait(&m_mutex);
    --m_flushes;
}

void WriteBehind::drain()
{
    QMutexLocker locker(&m_mutex);
    while (m_waiting) {
        if (m_sinceLastWrite.isValid() && m_flushes == 0) {
            const auto left = Spacing - std::chrono::milliseconds(m_sinceLastWrite.elapsed());
            if (left.count() > 0) {
                m_wake.wait(&m_mutex, QDeadlineTimer(left));
                continue;
            }
        }
        const std::function<void()> write = std::move(*m_waiting);
        m_waiting.reset();
        m_sinceLastWrite.start();
        locker.unlock();
        write();
        locker.relock();
    }
    m_running = false;
    m_idle.wakeAll();
}
