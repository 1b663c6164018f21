#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>

namespace monitoring {

// The time grid of a stream over one run of the board's clock: its newest time stamp,
// its step (the smallest seen between two samples) and the gaps among the samples
// received that late ones may still fill. A gap is a loss once the grid has run on
// past it by the late window: no sample of it can come any more then, and what is
// counted is never taken back.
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

    explicit StreamTimeGrid(uint64_t first, size_t maxOpenGaps = MaxOpenGaps)
        : m_newest(first)
        , m_maxOpenGaps(std::max<size_t>(maxOpenGaps, 1))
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
    // The next step is learnt anew, as the stream may have been asked for at another rate.
    void relearnStep() { m_step = 0; }
    // A sample newer than the newest: the grid goes on to it. Returns the samples of the
    // gaps it left the late window behind, now lost. jumped: the step was longer than
    // LongestGap, so that nothing counts.
    qint64 advance(uint64_t timestamp, bool *jumped);
    // A sample older than the newest, within the late window: it fills its place in the
    // gap it lies in, if it is missing.
    void fill(uint64_t timestamp);
    // The open gaps go uncounted: what fills them may still be on its way.
    void forgetGaps() { m_gaps.clear(); }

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
    };

    // Takes the oldest count of the open gaps out; returns their missing samples.
    qint64 closeGaps(size_t count);

    uint64_t m_newest;
    size_t m_maxOpenGaps;
    uint64_t m_step = 0;    // 0: not seen yet
    std::deque<Gap> m_gaps; // within LateWindow of m_newest, oldest first
};

// a + b, stopping at the largest count: a board can repeat long gaps without end.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    return b > most - a ? most : a + b;
}

} // namespace monitoring
