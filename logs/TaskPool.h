#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

// A fixed set of threads that run the tasks handed to them, in any order. Each task's
// result (or exception) comes back through its future.
//
// Destroying the pool drops the tasks that have not started (their futures then
// report a broken promise) and waits for the running ones: whoever hands a task
// memory of its own waits for that task before the memory goes.
class TaskPool
{
public:
    // One thread per processor core unless told otherwise.
    explicit TaskPool(unsigned threads = 0);
    ~TaskPool();
    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    unsigned size() const { return unsigned(m_threads.size()); }

    template<typename Task>
    std::future<std::invoke_result_t<Task>> submit(Task task)
    {
        auto packaged = std::make_shared<std::packaged_task<std::invoke_result_t<Task>()>>(std::move(task));
        auto future = packaged->get_future();
        enqueue([packaged] { (*packaged)(); });
        return future;
    }

private:
    void enqueue(std::function<void()> task);
    void work(std::stop_token stop);

    std::mutex m_lock;
    std::condition_variable_any m_ready;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::jthread> m_threads;
};

// Waits, when it goes, for every future still in the list: a function that leaves
// early (an exception) does not leave tasks behind that use its memory.
template<typename Futures>
class WaitForAll
{
public:
    explicit WaitForAll(Futures &futures)
        : m_futures(futures)
    {
    }
    ~WaitForAll()
    {
        for (auto &future : m_futures)
            if (future.valid())
                future.wait();
    }
    WaitForAll(const WaitForAll &) = delete;
    WaitForAll &operator=(const WaitForAll &) = delete;

private:
    Futures &m_futures;
};
