/*
 * A fixed set of jthreads takes tasks from one deque guarded by a mutex. enqueue() appends and
 * wakes one worker, and each worker waits with its stop token.
 */
#include "TaskPool.h"

#include <algorithm>

TaskPool::TaskPool(unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    m_threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this](std::stop_token stop) { work(stop); });
}

TaskPool::~TaskPool()
{
    {
        const std::lock_guard lock(m_lock);
        m_tasks.clear();
    }
    for (std::jthread &thread : m_threads)
        thread.request_stop();
    m_threads.clear(); // joins
}

void TaskPool::enqueue(std::function<void()> task)
{
    {
        const std::lock_guard lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void TaskPool::work(std::stop_token stop)
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_lock);
            // This returns false only when a stop is requested while the queue is empty; the
            // destructor clears the queue first.
            if (!m_ready.wait(lock, stop, [this] { return !m_tasks.empty(); }))
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // The task runs outside the lock.
        task();
    }
}
