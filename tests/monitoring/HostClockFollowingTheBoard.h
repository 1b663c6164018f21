#pragma once

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// The host's monotonic clock for a test that hands the board's data messages over at
// once: it runs on as far as the board's clock did since the message before, as over a
// link that carries each message as soon as it is taken. Where the board's clock goes
// back (a late message, a clock that starts again) it stands still.
class HostClockFollowingTheBoard
{
public:
    using Clock = std::chrono::steady_clock;

    Clock::time_point now{};

    void follow(uint64_t boardNanoseconds)
    {
        if (m_board && boardNanoseconds > *m_board) {
            const uint64_t ran = boardNanoseconds - *m_board;
            const auto room = uint64_t(Clock::time_point::max().time_since_epoch().count())
                              - uint64_t(now.time_since_epoch().count());
            now += std::chrono::nanoseconds(int64_t(std::min(ran, room)));
        }
        m_board = boardNanoseconds;
    }
    // Follows the base time of a data message; other bytes leave the clock where it is.
    void follow(const QByteArray &message)
    {
        if (message.size() >= 12)
            follow(qFromLittleEndian<uint64_t>(message.constData() + 4));
    }
    std::function<Clock::time_point()> reader()
    {
        return [this] { return now; };
    }

private:
    std::optional<uint64_t> m_board;
};
