#include "RunBelowTheNewest.h"

#include "StreamTimeGrid.h"

#include <algorithm>

namespace monitoring {

void RunBelowTheNewest::take(uint64_t timestamp, std::chrono::nanoseconds arrival, uint64_t step, bool received)
{
    if (m_runs || step == 0)
        return;
    ++m_taken;
    for (Run &run : m_followed) {
        if (run.datagrams == 0 || timestamp <= run.newest)
            continue;
        const uint64_t ahead = timestamp - run.newest;
        if (ahead < step / 2 || ahead >= step + step / 2)
            continue;
        if (arrival == run.arrival) {
            // The same datagram goes on.
            run.newest = timestamp;
            run.wentOn = m_taken;
            run.news = run.news || !received;
            return;
        }
        if (!atThePace(run, timestamp, arrival))
            continue;
        run = {timestamp, timestamp, arrival, run.datagrams + 1, m_taken, run.news || !received};
        m_runs = run.datagrams >= DatagramsInARun && run.news;
        if (m_runs)
            m_told = run;
        return;
    }
    // It goes on no run followed: it starts one, in place of the one that went on least lately.
    Run &least = *std::min_element(m_followed.begin(), m_followed.end(),
                                   [](const Run &a, const Run &b) { return a.wentOn < b.wentOn; });
    least = {timestamp, timestamp, arrival, 1, m_taken, !received};
}

namespace {

uint64_t hostRanSince(std::chrono::nanoseconds from, std::chrono::nanoseconds to)
{
    return to > from ? uint64_t((to - from).count()) : 0;
}

} // namespace

uint64_t RunBelowTheNewest::slackAfter(uint64_t hostRan)
{
    return uint64_t(StreamTimeGrid::ArrivalSlack.count()) + hostRan / StreamTimeGrid::ClockRateSlackDivisor;
}

bool RunBelowTheNewest::atThePace(const Run &run, uint64_t timestamp, std::chrono::nanoseconds arrival)
{
    const uint64_t boardRan = timestamp - run.datagramFirst;
    const uint64_t hostRan = hostRanSince(run.arrival, arrival);
    const uint64_t apart = boardRan > hostRan ? boardRan - hostRan : hostRan - boardRan;
    return apart <= slackAfter(hostRan);
}

bool RunBelowTheNewest::lagsBehind(const Run &run, uint64_t timestamp, std::chrono::nanoseconds arrival)
{
    const uint64_t boardRan = timestamp - run.datagramFirst;
    const uint64_t hostRan = hostRanSince(run.arrival, arrival);
    return hostRan > boardRan && hostRan - boardRan > slackAfter(hostRan);
}

} // namespace monitoring
