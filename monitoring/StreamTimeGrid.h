#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

namespace monitoring {

// The time grid of a stream over one run of the board's clock: its newest time stamp,
// its step (the smallest seen between two samples) and the gaps among the samples
// received that late ones may still fill. A gap is a loss once the grid has run on
// past it by the late window: no sample of it can come any more then, and what is
// counted is never taken back.
//
// A gap is a loss only where the link could have carried it: the samples missing
// between two arrivals were taken by the board in the time between them, so the board's
// clock cannot have run further than the host's since the datagram that came fastest
// (the one whose time stamp stood nearest its arrival). A gap that outruns the host's
// clock is the board's clock moving ahead, not samples lost: it counts nothing, and the
// grid goes on from there.
class StreamTimeGrid
{
public:
    // A sample at most this much older than the newest came late or again; one older
    // still is too late to fill its gap, or of another run of the board's clock.
    static constexpr std::chrono::nanoseconds LateWindow = std::chrono::seconds(5);
    // A longer gap in the time stamps is no loss but a board clock that jumped (or a
    // board's nonsense): the grid goes on from there and no sample counts as lost.
    static constexpr std::chrono::nanoseconds LongestGap = std::chrono::hours(24);
    // The gaps a stream keeps apart (32 bytes each): every gap the late window can hold
    // on a grid of 76 µs or longer (13 kHz), each missing sample apart from the next.
    // Beyond these a new gap joins the newest one: what they miss together counts once
    // the later of them leaves the window, and a late sample anywhere between them
    // fills one of them (a repeat of a sample received there passes for one too).
    static constexpr size_t MaxOpenGaps = 32768;
    // How far the board's clock may run ahead of the host's and still be the link's
    // time: a datagram may come a little faster than the fastest before it (the host
    // read its clock late then), and a board's clock may run a thousandth fast.
    static constexpr std::chrono::nanoseconds ArrivalSlack = std::chrono::milliseconds(1);
    static constexpr uint64_t ClockRateSlackDivisor = 1000;

    // first: the time stamp of the stream's first sample; arrival: when it arrived, on
    // the host's monotonic clock.
    StreamTimeGrid(uint64_t first, std::chrono::nanoseconds arrival, size_t maxOpenGaps = MaxOpenGaps)
        : m_newest(first)
        , m_first(first)
        , m_maxOpenGaps(std::max<size_t>(maxOpenGaps, 1))
        , m_fastest{first, arrival}
        , m_fastestNow{first, arrival}
        , m_arrival(arrival)
    {
    }

    uint64_t newest() const { return m_newest; }
    // Whether two time stamps, older first, lie within the late window of each other.
    static bool withinLateWindow(uint64_t older, uint64_t newer)
    {
        return newer - older <= uint64_t(LateWindow.count());
    }
    // Whether a sample at timestamp is no older than the late window allows.
    bool reaches(uint64_t timestamp) const { return timestamp >= m_newest || withinLateWindow(timestamp, m_newest); }
    // Whether the grid has decided the place of a sample at timestamp that it no longer
    // reaches: a sample came there, or it lies in a gap that counts (or counted) as lost.
    // Not so before the grid's first sample, nor where the gaps last left uncounted lay
    // (up to a board clock that moved ahead); older ones left uncounted pass for decided.
    bool decided(uint64_t timestamp) const
    {
        const bool uncounted = m_uncountedFrom < timestamp && timestamp < m_uncountedTo;
        return !reaches(timestamp) && timestamp >= m_first && !uncounted && !unjudged(timestamp, timestamp);
    }
    // Whether a sample came at timestamp, within the late window: the place lies among
    // the grid's samples, in none of its open gaps, and not where the gaps were last left
    // uncounted (what came there is not known).
    bool received(uint64_t timestamp) const;
    // The places from from to to (both included) may have been taken by the grid of
    // another run of the board's clock, which reached them while this grid was followed
    // apart: a sample of this clock that came there may have gone to that grid. A gap
    // over them counts nothing, and a late sample there is not decided.
    void leaveUnjudged(uint64_t from, uint64_t to);
    // The places after timestamp are judged again: the other run's grid reached no further.
    void judgeAgainAfter(uint64_t timestamp) { m_unjudgedTo = std::min(m_unjudgedTo, timestamp); }
    // Samples came to the places from from to to (both included) that no grid took (a
    // grid of another run of the board's clock followed the stream's samples apart
    // then): nothing tells which of them came. A gap over them counts nothing, and a
    // late sample there is not decided.
    void leaveUnseen(uint64_t from, uint64_t to);
    // The oldest place a grid with this newest time stamp still reaches.
    static uint64_t reachedFrom(uint64_t newest) { return newest - std::min(newest, uint64_t(LateWindow.count())); }
    // The smallest step seen between two samples, in the board clock's nanoseconds; 0
    // before the second sample.
    uint64_t step() const { return m_step; }
    // The next step is learnt anew, as the stream may have been asked for at another rate.
    void relearnStep() { m_step = 0; }
    // A sample newer than the newest, arrived at arrival on the host's monotonic clock:
    // the grid goes on to it. Returns the samples of the gaps it left the late window
    // behind, now lost. jumped: the board's clock moved ahead (a step longer than
    // LongestGap, or a gap further than the host's clock ran), so that the step counts
    // nothing and the gaps still open go uncounted.
    qint64 advance(uint64_t timestamp, std::chrono::nanoseconds arrival, bool *jumped);
    // A sample older than the newest, within the late window: it fills its place in the
    // gap it lies in, if it is missing.
    void fill(uint64_t timestamp);
    // The program itself lost datagrams of the link before the sample that comes next
    // (it could not read them in time): the gap that sample opens is the program's
    // own, counted apart from the link's losses.
    void programLostDatagrams() { m_afterProgramLoss = true; }
    // The samples of the program's own gaps that left the late window since last asked.
    qint64 takeUnread() { return std::exchange(m_unread, 0); }
    // The samples so far may be of another run of the board's clock than those that
    // come next (they were late ones of the clock that the stream goes on with). The
    // open gaps go uncounted, as what fills them may still be on its way; and the way on
    // from the newest to the next newer sample says nothing: it opens no gap, teaches
    // no step, and the link's passages are learnt anew from its datagram on.
    void forgetTheRunSoFar()
    {
        leaveUncounted(m_newest);
        m_runSoFarForgotten = true;
    }
    // The samples the open gaps still miss: not lost yet, as late ones may fill them.
    qint64 openMissing() const;

private:
    // Samples missing between two received ones, on the grid of step; not counted yet.
    // A joined gap (step 0) holds gaps beyond MaxOpenGaps and the samples received
    // between them: only its count of missing samples is known.
    struct Gap
    {
        uint64_t from = 0;
        uint64_t to = 0;
        uint64_t step = 0;
        qint64 missing = 0;
        bool unread = false; // the program's own: it lost the datagrams here itself
    };

    // A sample and when it arrived on the host's clock.
    struct Passage
    {
        uint64_t timestamp = 0;
        std::chrono::nanoseconds arrival{0};
    };

    // A step smaller than the grid's showed up among late samples: it becomes the grid.
    void refineStep(uint64_t step);
    // Takes the oldest count of the open gaps out; returns the samples the link lost
    // in them, and keeps those the program lost itself in m_unread.
    qint64 closeGaps(size_t count);
    // Whether the board's clock ran further to timestamp than the host's clock did to
    // arrival since the fastest passage of the datagrams before.
    bool outrunsTheHost(uint64_t timestamp, std::chrono::nanoseconds arrival);

    // The open gaps and what lies after from up to the newest go uncounted.
    void leaveUncounted(uint64_t from);
    // Whether a place from from to to (both included) lies among the places not judged.
    bool unjudged(uint64_t from, uint64_t to) const
    {
        return (from <= m_unjudgedTo && m_unjudgedFrom <= to) || (from <= m_unseenTo && m_unseenFrom <= to);
    }
    // Drops the open gaps over places not judged.
    void dropUnjudgedGaps();

    uint64_t m_newest;
    uint64_t m_first;
    // The places between these (not inclusive) were last left uncounted.
    uint64_t m_uncountedFrom = 0;
    uint64_t m_uncountedTo = 0;
    // The places between these (inclusive) are not judged; none at first.
    uint64_t m_unjudgedFrom = std::numeric_limits<uint64_t>::max();
    uint64_t m_unjudgedTo = 0;
    // The places between these (inclusive) had samples that came to no grid; none at first.
    uint64_t m_unseenFrom = std::numeric_limits<uint64_t>::max();
    uint64_t m_unseenTo = 0;
    size_t m_maxOpenGaps;
    Passage m_fastest;                  // of the datagrams before the one arriving
    Passage m_fastestNow;               // the newest sample of the one arriving
    std::chrono::nanoseconds m_arrival; // of the datagram arriving
    bool m_openedNow = false;           // it opened a gap
    bool m_afterProgramLoss = false;    // the next gap is the program's own
    bool m_runSoFarForgotten = false;   // the next newer sample starts the way on anew
    qint64 m_unread = 0;                // samples of the program's own gaps, closed
    uint64_t m_step = 0;                // 0: not seen yet
    std::deque<Gap> m_gaps;             // within LateWindow of m_newest, oldest first
};

// a + b, stopping at the largest count: a board can repeat long gaps without end.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    return b > most - a ? most : a + b;
}

} // namespace monitoring
