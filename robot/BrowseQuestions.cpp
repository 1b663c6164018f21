#include "BrowseQuestions.h"

#include <algorithm>

namespace ostrel::infra {

BrowseQuestions::BrowseQuestions(Now now)
    : m_now(std::move(now))
{
}

void BrowseQuestions::addSocket(int socket)
{
    m_sockets[socket] = Schedule{};
}

void BrowseQuestions::removeSocket(int socket)
{
    m_sockets.erase(socket);
}

void BrowseQuestions::refreshWanted(Schedule &schedule, Clock::time_point now) const
{
    // The question asked within the gap reaches every robot on the link: its answers
    // refresh this record as well.
    if (schedule.lastAsked && now - *schedule.lastAsked < shortestGap)
        return;
    schedule.refreshWanted = true;
}

std::optional<BrowseQuestions::Clock::time_point> BrowseQuestions::dueAt(const Schedule &schedule) const
{
    if (!schedule.lastAsked)
        return Clock::time_point::min();
    if (schedule.refreshWanted)
        return *schedule.lastAsked + shortestGap;
    return *schedule.lastAsked + schedule.interval;
}

std::vector<int> BrowseQuestions::takeDue(const std::set<int> &refreshes)
{
    const Clock::time_point now = m_now();
    std::vector<int> due;
    for (auto &[socket, schedule] : m_sockets) {
        if (refreshes.contains(socket))
            refreshWanted(schedule, now);
        const auto when = dueAt(schedule);
        if (!when || *when > now)
            continue;
        due.push_back(socket);
        // A question asked for a refresh leaves the browsing interval where it was;
        // a browsing question doubles it, up to the longest.
        if (!schedule.refreshWanted && schedule.lastAsked)
            schedule.interval = std::min(schedule.interval * 2, std::chrono::milliseconds(longestInterval));
        schedule.lastAsked = now;
        schedule.refreshWanted = false;
    }
    return due;
}

std::optional<BrowseQuestions::Clock::time_point> BrowseQuestions::nextDue() const
{
    std::optional<Clock::time_point> next;
    for (const auto &[socket, schedule] : m_sockets) {
        const auto when = dueAt(schedule);
        if (when && (!next || *when < *next))
            next = when;
    }
    return next;
}

} // namespace ostrel::infra
