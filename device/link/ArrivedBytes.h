#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>

// The bytes of a board that reached this program: how many, and when the last of them
// came, on a monotonic clock. Counted by the thread that reads the transport; read from
// any thread.
class ArrivedBytes
{
public:
    using Clock = std::chrono::steady_clock;

    void count(qsizetype bytes)
    {
        m_bytes.fetch_add(quint64(bytes));
        m_last.store(Clock::now().time_since_epoch().count());
    }
    quint64 bytes() const { return m_bytes.load(); }
    // How long ago the last bytes came; nothing while none did.
    std::optional<Clock::duration> sinceLast() const
    {
        const Clock::rep last = m_last.load();
        if (last == noneYet)
            return std::nullopt;
        return Clock::now() - Clock::time_point(Clock::duration(last));
    }

private:
    static constexpr Clock::rep noneYet = std::numeric_limits<Clock::rep>::min();

    std::atomic<quint64> m_bytes{0};
    std::atomic<Clock::rep> m_last{noneYet};
};
