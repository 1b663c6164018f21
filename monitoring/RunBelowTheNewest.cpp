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
        const Lateness lateness = againstThePace(run, timestamp, arrival);
        if (lateness.late < -lateness.slack || !lateness.keepsThePace())
            continue;
        if (lateness.late < 0) {
            // Sooner than its pace: the pace is this datagram's.
            run.fastestFirst = timestamp;
            run.fastestArrival = arrival;
        }
        run.newest = timestamp;
        run.arrival = arrival;
        ++run.datagrams;
        run.wentOn = m_taken;
        run.news = run.news || !received;
        m_runs = run.datagrams >= DatagramsInARun && run.news;
        if (m_runs)
            m_told = run;
        return;
    }
    // It goes on no run followed: it starts one, in place of the one that went on least lately.
    Run &least = *std::min_element(m_followed.begin(), m_followed.end(),
                                   [](const Run &a, const Run &b) { return a.wentOn < b.wentOn; });
    least = {timestamp, arrival, timestamp, arrival, 1, m_taken, !received};
}

RunBelowTheNewest::Lateness RunBelowTheNewest::againstThePace(const Run &run, uint64_t timestamp,
                                                              std::chrono::nanoseconds arrival)
{
    // Unsigned, so that neither a board's nonsense nor an injected clock overflows; the
    // host's clock never goes back.
    const uint64_t boardRan = timestamp - run.fastestFirst;
    const uint64_t hostRan = arrival > run.fastestArrival
                                 ? uint64_t(arrival.count()) - uint64_t(run.fastestArrival.count())
                                 : 0;
    const auto bounded = [](uint64_t value) { return int64_t(std::min<uint64_t>(value, INT64_MAX)); };
    return {hostRan >= boardRan ? bounded(hostRan - boardRan) : -bounded(boardRan - hostRan),
            bounded(uint64_t(StreamTimeGrid::ArrivalSlack.count()) + hostRan / StreamTimeGrid::ClockRateSlackDivisor)};
}

} // namespace monitoring
