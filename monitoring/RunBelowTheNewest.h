#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace monitoring {

// The samples of a stream that come older than its grid's newest while that newest
// stands still: whether they come as a run of the board's clock does, each one step of
// the grid after the one before, and each datagram as far on from the run's fastest as
// the host's clock ran since (or a little later, as a busy link holds some back). Late
// datagrams of one run do not come so: a link that delays some of them delays the next
// ones otherwise, and one that holds them all back lets them go faster than they were
// sent, never behind a newer datagram that came before them. A few datagrams in a row
// that come so are a run of the board's clock that started again below the newest, and
// the grid's way on is that run's when it goes on from them at their pace or ahead of it.
// Late datagrams and repeats of the clock before may come among them: a few runs are
// followed at once, each sample going on the one it follows.
class RunBelowTheNewest
{
public:
    // The datagrams in a row that tell a run: two in a row with the same delay come now
    // and then over a link that delays datagrams by whole milliseconds; three seldom.
    static constexpr int DatagramsInARun = 3;
    static constexpr size_t RunsFollowed = 4;
    // How much later than the run's fastest datagram one of it may come and still be at
    // its pace: a busy link holds datagrams back by a few milliseconds now and then.
    static constexpr std::chrono::nanoseconds Jitter = std::chrono::milliseconds(5);

    // A sample older than the grid's newest, arrived at arrival on the host's monotonic
    // clock; step: the grid's step (0: not learnt yet, and nothing is learnt here);
    // received: a sample came at its place already. A run only of places received may be
    // the link sending the last datagrams again, in order: it tells nothing.
    void take(uint64_t timestamp, std::chrono::nanoseconds arrival, uint64_t step, bool received);
    // The grid's newest goes on to a sample at timestamp, arrived at arrival: whether
    // DatagramsInARun datagrams came so, one after the other, since last asked, and the
    // sample goes on from them at their pace or ahead of it. A sample that comes later
    // than their pace allows is not of their clock: they were late datagrams that ran
    // in order by chance (a repeat among them, delayed as much), and the clock that goes
    // on is the one before. What comes below the newest is followed afresh.
    bool takeRun(uint64_t timestamp, std::chrono::nanoseconds arrival)
    {
        if (m_taken == 0)
            return false;
        const bool goesOn = m_runs && againstThePace(m_told, timestamp, arrival).keepsThePace();
        *this = RunBelowTheNewest();
        return goesOn;
    }

private:
    struct Run
    {
        uint64_t newest = 0;                 // of its samples so far
        std::chrono::nanoseconds arrival{0}; // of its newest datagram
        // The first sample and arrival of its datagram that came fastest: its pace.
        uint64_t fastestFirst = 0;
        std::chrono::nanoseconds fastestArrival{0};
        int datagrams = 0;   // 0: none followed here
        uint64_t wentOn = 0; // when it last took a sample, in samples taken
        bool news = false;   // a sample of it came where none had
    };

    // How much later a datagram whose first sample is timestamp, arrived at arrival, came
    // than the run's fastest datagram would have it (less than 0: sooner), and what a
    // board's clock running fast or the host reading its clock late may make of it.
    struct Lateness
    {
        int64_t late = 0;
        int64_t slack = 0;
        // Whether the datagram came at the run's pace or sooner.
        bool keepsThePace() const { return late <= slack + Jitter.count(); }
    };
    static Lateness againstThePace(const Run &run, uint64_t timestamp, std::chrono::nanoseconds arrival);

    std::array<Run, RunsFollowed> m_followed{};
    uint64_t m_taken = 0;
    bool m_runs = false;
    Run m_told; // the run that came so, once m_runs
};

} // namespace monitoring
