#include "StreamTimeGrid.h"

#include "SearchFrom.h"

#include <algorithm>

namespace monitoring {

namespace {

// The grid points strictly between two time stamps: a step half again as long as the
// grid's is one missing sample.
qint64 missingBetween(uint64_t from, uint64_t to, uint64_t step)
{
    const uint64_t span = to - from;
    if (step == 0 || span < step + step / 2)
        return 0;
    return qint64((span + step / 2) / step) - 1;
}

} // namespace

namespace {

// Unsigned, so that neither a board's nonsense nor an injected clock overflows; the
// host's clock never goes back.
uint64_t hostRanBetween(std::chrono::nanoseconds from, std::chrono::nanoseconds to)
{
    return to > from ? uint64_t(to.count()) - uint64_t(from.count()) : 0;
}

} // namespace

bool StreamTimeGrid::outrunsTheHost(uint64_t timestamp, std::chrono::nanoseconds arrival)
{
    if (arrival != m_arrival) {
        // The datagram before is complete: its newest sample is its fastest passage.
        if (m_fastestNow.timestamp - m_fastest.timestamp >= hostRanBetween(m_fastest.arrival, m_fastestNow.arrival))
            m_fastest = m_fastestNow;
        m_arrival = arrival;
        m_openedNow = false;
    }
    m_fastestNow = {timestamp, arrival};
    // Against the datagrams before this one: a datagram's first samples were taken
    // before its last, and only its last stands for when it was sent.
    const uint64_t boardRan = timestamp - m_fastest.timestamp;
    const uint64_t hostRan = hostRanBetween(m_fastest.arrival, arrival);
    const uint64_t slack = uint64_t(ArrivalSlack.count()) + hostRan / ClockRateSlackDivisor;
    return boardRan > hostRan && boardRan - hostRan > slack;
}

qint64 StreamTimeGrid::advance(uint64_t timestamp, std::chrono::nanoseconds arrival, bool *jumped)
{
    const uint64_t before = m_newest;
    const uint64_t step = timestamp - m_newest;
    const bool anew = std::exchange(m_runSoFarForgotten, false);
    if (anew) {
        // As for the first sample: the datagrams before may be of another run of the
        // board's clock, which says nothing of how fast the link carries this one.
        m_fastest = m_fastestNow = {timestamp, arrival};
        m_arrival = arrival;
        m_openedNow = false;
    }
    const bool outran = !anew && outrunsTheHost(timestamp, arrival);
    *jumped = !anew && step > uint64_t(LongestGap.count());
    if (*jumped || anew) {
        // Bounding the gap keeps the count below arithmetic limits and meaningful; and
        // nothing tells what lies between two runs of the board's clock.
    } else if (m_step == 0 || step < m_step) {
        // The smallest step seen is the grid; until a smaller one shows up, a gap among
        // the first samples passes for it. (The first samples of a stream often share
        // a datagram: their steps outrun the host's clock as they should.)
        m_step = step;
    } else if (const qint64 missing = missingBetween(m_newest, timestamp, m_step); missing > 0) {
        if (outran) {
            // No link carries these in the time it took: the board's clock moved.
            *jumped = true;
        } else if (unjudged(m_newest + m_step / 2, timestamp - m_step / 2)) {
            // Its samples may have come to the grid of another run of the clock.
        } else if (m_openedNow = true; m_gaps.size() < m_maxOpenGaps) {
            m_gaps.push_back({m_newest, timestamp, m_step, missing, m_afterProgramLoss});
        } else {
            // The newest gap takes this one in: the older ones still leave the window
            // first and make room, so that it stops growing within a window. It is the
            // program's own only while both were.
            Gap &newest = m_gaps.back();
            newest.to = timestamp;
            newest.missing = saturatingAdd(newest.missing, missing);
            newest.step = 0;
            newest.unread = newest.unread && m_afterProgramLoss;
        }
    }
    m_newest = timestamp;
    m_afterProgramLoss = false;
    // A gap that this datagram opened and that its later samples show to outrun the
    // host's clock was the board's clock moving too.
    *jumped = *jumped || (outran && m_openedNow);
    if (*jumped) {
        // What is still open may be on its way; it would close at once behind a clock
        // that moved ahead by the late window, so it goes uncounted as when the board's
        // clock starts again.
        leaveUncounted(before);
        return 0;
    }
    constexpr auto window = uint64_t(LateWindow.count());
    const auto open = std::find_if(m_gaps.begin(), m_gaps.end(),
                                   [&](const Gap &gap) { return timestamp - gap.to <= window; });
    return closeGaps(size_t(open - m_gaps.begin()));
}

void StreamTimeGrid::fill(uint64_t timestamp)
{
    // The gaps follow one another: the first that ends after the sample is its only one.
    // Late samples fill the oldest gaps mostly: it is searched from the oldest on, in
    // steps that double, so that it is found near them in a few.
    const auto endsBefore = [&](size_t i) { return !(timestamp < m_gaps[i].to); };
    const size_t low = halvora::searchFrom(m_gaps.size(), 0, endsBefore);
    const auto gap = m_gaps.begin() + qsizetype(low);
    if (gap == m_gaps.end() || !(gap->from < timestamp))
        return; // received already, or older than any gap
    if (gap->step == 0) {
        if (--gap->missing == 0)
            m_gaps.erase(gap);
        return;
    }
    if (const uint64_t nearest = std::min(timestamp - gap->from, gap->to - timestamp); nearest < gap->step) {
        // Nearer a sample received than the grid's step: the step was learnt from the
        // samples that came in order, and every other one may have come late. The gaps
        // open count on the finer grid.
        refineStep(nearest);
    }
    // Each side keeps what it misses on the gap's grid; what is left over arrived.
    const qint64 before = std::min(missingBetween(gap->from, timestamp, gap->step), gap->missing);
    const qint64 after = std::min(missingBetween(timestamp, gap->to, gap->step), gap->missing - before);
    if (before + after == gap->missing)
        return; // off the grid, next to a sample received
    const auto at = gap - m_gaps.begin();
    const Gap later{timestamp, gap->to, gap->step, after, gap->unread};
    gap->to = timestamp;
    gap->missing = before;
    if (after > 0)
        m_gaps.insert(m_gaps.begin() + at + 1, later);
    if (before == 0)
        m_gaps.erase(m_gaps.begin() + at);
}

bool StreamTimeGrid::received(uint64_t timestamp) const
{
    // Where the gaps were last left uncounted (a board clock that moved ahead skipped
    // them, or went on anew) nothing tells whether a sample came.
    const bool uncounted = m_uncountedFrom < timestamp && timestamp < m_uncountedTo;
    if (timestamp < m_first || timestamp > m_newest || !reaches(timestamp) || uncounted)
        return false;
    const auto endsBefore = [&](size_t i) { return !(timestamp < m_gaps[i].to); };
    const size_t low = halvora::searchFrom(m_gaps.size(), 0, endsBefore);
    return low == m_gaps.size() || !(m_gaps[low].from < timestamp);
}

void StreamTimeGrid::refineStep(uint64_t step)
{
    m_step = step;
    for (Gap &gap : m_gaps) {
        if (gap.step > step) {
            gap.step = step;
            gap.missing = missingBetween(gap.from, gap.to, step);
        }
    }
}

void StreamTimeGrid::leaveUncounted(uint64_t from)
{
    m_uncountedFrom = m_gaps.empty() ? from : std::min(from, m_gaps.front().from);
    m_uncountedTo = m_newest;
    m_gaps.clear();
}

void StreamTimeGrid::leaveUnjudged(uint64_t from, uint64_t to)
{
    m_unjudgedFrom = from;
    m_unjudgedTo = to;
    dropUnjudgedGaps();
}

void StreamTimeGrid::leaveUnseen(uint64_t from, uint64_t to)
{
    m_unseenFrom = from;
    m_unseenTo = to;
    dropUnjudgedGaps();
}

void StreamTimeGrid::dropUnjudgedGaps()
{
    std::erase_if(m_gaps, [&](const Gap &gap) { return unjudged(gap.from + 1, gap.to - 1); });
}

qint64 StreamTimeGrid::openMissing() const
{
    qint64 missing = 0;
    for (const Gap &gap : m_gaps)
        missing = saturatingAdd(missing, gap.missing);
    return missing;
}

qint64 StreamTimeGrid::closeGaps(size_t count)
{
    count = std::min(count, m_gaps.size());
    qint64 missing = 0;
    for (size_t i = 0; i < count; ++i) {
        qint64 &sum = m_gaps[i].unread ? m_unread : missing;
        sum = saturatingAdd(sum, m_gaps[i].missing);
    }
    m_gaps.erase(m_gaps.begin(), m_gaps.begin() + qsizetype(count));
    return missing;
}

} // namespace monitoring
