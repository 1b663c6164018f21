#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ostrel::infra {

// Decides when the browse question goes out on each socket. A socket is asked at once
// when it opens, then again and again at intervals that double from one second up to
// `longestInterval`, so that a robot that only answers questions is found again
// whenever it comes back in reach. Refresh points of held records ask as well, but one
// question refreshes every robot on the link: a refresh point that falls within
// `shortestGap` of the socket's last question is served by that question, so the same
// question never goes out twice within that gap however many robots need refreshing.
class BrowseQuestions
{
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::milliseconds shortestGap{1000};
    static constexpr std::chrono::milliseconds firstInterval{1000};
    static constexpr std::chrono::milliseconds longestInterval{60000};

    explicit BrowseQuestions(Now now = Clock::now);

    // A new socket: its first question is due at once.
    void addSocket(int socket);
    void removeSocket(int socket);
    // The sockets whose question is due now, where refreshes are the sockets on which
    // held records reached a refresh point now; each counts as asked from here on.
    std::vector<int> takeDue(const std::set<int> &refreshes = {});
    // When the next question is due; nothing while no socket is open.
    std::optional<Clock::time_point> nextDue() const;

private:
    struct Schedule
    {
        std::optional<Clock::time_point> lastAsked;
        std::chrono::milliseconds interval = firstInterval;
        bool refreshWanted = false;
    };

    void refreshWanted(Schedule &schedule, Clock::time_point now) const;
    std::optional<Clock::time_point> dueAt(const Schedule &schedule) const;

    Now m_now;
    std::map<int, Schedule> m_sockets;
};

} // namespace ostrel::infra
