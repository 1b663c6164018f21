#pragma once

#include <rapidcheck.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// A board streaming one signal on a regular grid (10 ms, or 100 µs to 25 µs as at 10 to
// 40 kHz) over a link that drops, repeats and delays its datagrams by up to 8 s, so that
// they arrive in another order, some of them later than the late window after newer ones; now and then the board's
// clock starts again (its model restarted) at an earlier time, with the link kept or after a while without it, or moves
// ahead by 100 µs to days with the link kept. Crowded runs delay a share of their datagrams by seconds at 10 kHz and
// more, so that tens of thousands of gaps stand open at once. rapidcheck makes these links and shrinks a failing one.
struct GeneratedLink
{
    static constexpr int64_t SlowStepNanoseconds = 10'000'000;
    static constexpr int64_t FastStepNanoseconds = 100'000;
    static constexpr int64_t FastestStepNanoseconds = 25'000;
    static constexpr int MaxDelayMilliseconds = 8000;
    // A datagram held back a little, as a busy link does: twice the jitter the receiver
    // allows a run of the board's clock.
    static constexpr int HeldBackMilliseconds = 10;

    struct Datagram
    {
        bool dropped = false;
        std::vector<int> delaysMilliseconds; // one for each copy sent
    };
    // Datagrams laid out by rule rather than one by one: every lateEvery-th is delayed
    // by lateFrom to lateFrom + lateSpread ms, every dropEvery-th (0: none) dropped and
    // every repeatEvery-th (0: none) sent twice.
    struct Pattern
    {
        int count = 0;
        int lateEvery = 2;
        int lateFromMilliseconds = 0;
        int lateSpreadMilliseconds = 0;
        int dropEvery = 0;
        int repeatEvery = 0;
    };
    struct Run
    {
        int64_t firstStep = 0;        // the board's clock at the run's first sample, in steps
        int downtimeMilliseconds = 0; // before the run, while the board restarts (0: link kept)
        // The board's clock moved ahead by this before the run, with the link kept and
        // nothing skipped sent (0: the run starts the clock again, or is the first).
        int64_t jumpNanoseconds = 0;
        std::vector<Datagram> datagrams;
        Pattern pattern; // what made datagrams, when count is not 0
    };

    int samplesPerDatagram = 2;
    int64_t stepNanoseconds = SlowStepNanoseconds;
    std::vector<Run> runs; // the first starts the board's clock; each later one starts it again

    int64_t datagramMicroseconds() const { return samplesPerDatagram * stepNanoseconds / 1000; }
    int64_t datagramNanoseconds() const { return samplesPerDatagram * stepNanoseconds; }
    // Whether a later run starts the board's clock again, rather than moving it ahead.
    bool restarts() const
    {
        return std::any_of(runs.cbegin() + (runs.empty() ? 0 : 1), runs.cend(),
                           [](const Run &run) { return run.jumpNanoseconds == 0; });
    }
};

inline std::vector<GeneratedLink::Datagram> datagramsOf(const GeneratedLink::Pattern &pattern)
{
    std::vector<GeneratedLink::Datagram> datagrams(size_t(pattern.count));
    for (int i = 0; i < pattern.count; ++i) {
        GeneratedLink::Datagram &datagram = datagrams[size_t(i)];
        // The first datagrams come in order, as a stream starts: the receiver learns the
        // board's step from them, one sample a datagram as at 64 signals.
        const bool first = i < 3;
        datagram.dropped = !first && pattern.dropEvery > 0 && i % pattern.dropEvery == pattern.dropEvery - 1;
        const bool late = !first && i % pattern.lateEvery == pattern.lateEvery - 1;
        // Spread over the range without a generator of its own, so that shrinking stays
        // with the pattern's few numbers.
        const int delay = late ? pattern.lateFromMilliseconds
                                     + int(int64_t(i) * 7919 % (int64_t(pattern.lateSpreadMilliseconds) + 1))
                               : 0;
        datagram.delaysMilliseconds.push_back(delay);
        if (pattern.repeatEvery > 0 && i % pattern.repeatEvery == pattern.repeatEvery - 1)
            datagram.delaysMilliseconds.push_back(int(int64_t(i) * 104'729
                                                      % (GeneratedLink::MaxDelayMilliseconds + 1)));
    }
    return datagrams;
}

// Datagrams as a shrunk case prints them: each one's delays in ms, its copies joined by
// "+", "x" for one dropped, spaces between.
inline std::vector<GeneratedLink::Datagram> datagramsSpelled(std::string_view spelled)
{
    std::vector<GeneratedLink::Datagram> datagrams;
    size_t at = 0;
    while (at < spelled.size()) {
        const size_t end = std::min(spelled.find(' ', at), spelled.size());
        const std::string_view word = spelled.substr(at, end - at);
        at = end + 1;
        if (word.empty())
            continue;
        GeneratedLink::Datagram &datagram = datagrams.emplace_back();
        if (word == "x") {
            datagram.dropped = true;
            datagram.delaysMilliseconds.push_back(0);
            continue;
        }
        for (size_t from = 0; from <= word.size();) {
            const size_t plus = std::min(word.find('+', from), word.size());
            int delay = 0;
            std::from_chars(word.data() + from, word.data() + plus, delay);
            datagram.delaysMilliseconds.push_back(delay);
            from = plus + 1;
        }
    }
    return datagrams;
}

// One datagram as it arrives: the board's time of its first sample and its samples,
// when it arrives on the host's clock, which run it belongs to and its place there.
struct Arrival
{
    int64_t firstNanoseconds = 0;
    int samples = 0;
    int64_t atMicroseconds = 0;
    int run = 0;
    int64_t index = 0;
    int64_t delayMicroseconds = 0; // after it was sent
};

// What the link did: the datagrams in the order they arrive, the samples of the
// datagrams it dropped, and the samples of those whose first copy arrived later than
// lateMilliseconds after the board sent them.
struct LinkOutcome
{
    struct Drop
    {
        int run = 0;
        int64_t dueMicroseconds = 0; // when it would have been sent
    };
    std::vector<Arrival> arrivals;
    int64_t dropped = 0;
    std::vector<Drop> droppedAt;
    int64_t late = 0;
    // The samples whose first copy arrived when a sample of their run more than the late
    // window newer had arrived already: too late for their places.
    int64_t tooLate = 0;
    int64_t lastArrivalMicroseconds = 0;
    // When the board sent its last datagram: the board goes on from there over a sound
    // link, its datagrams coming as late as the link's last one came after it.
    int64_t lastSentMicroseconds = 0;

    // The samples dropped in a run after the first of its datagrams arrived undelayed:
    // one delayed may hide part of a clock that moved ahead before the run.
    int64_t droppedAfterFirstOnTime(int run, int samplesPerDatagram) const
    {
        const auto first = std::find_if(arrivals.cbegin(), arrivals.cend(), [run](const Arrival &arrival) {
            return arrival.run == run && arrival.delayMicroseconds == 0;
        });
        if (first == arrivals.cend())
            return 0;
        return samplesPerDatagram * std::count_if(droppedAt.cbegin(), droppedAt.cend(), [&](const Drop &drop) {
                   return drop.run == run && drop.dueMicroseconds > first->atMicroseconds;
               });
    }
};

inline LinkOutcome playLink(const GeneratedLink &link, int64_t lateMilliseconds)
{
    const int64_t windowNanoseconds = lateMilliseconds * 1'000'000;
    LinkOutcome outcome;
    int64_t runStart = 0; // µs
    std::vector<Arrival> arrivals;
    for (size_t r = 0; r < link.runs.size(); ++r) {
        const GeneratedLink::Run &run = link.runs[r];
        runStart += int64_t(run.downtimeMilliseconds) * 1000;
        for (size_t i = 0; i < run.datagrams.size(); ++i) {
            const GeneratedLink::Datagram &datagram = run.datagrams[i];
            const auto firstStep = run.firstStep + int64_t(i) * link.samplesPerDatagram;
            // Sent once its last sample is taken.
            const int64_t sentAt = runStart + int64_t(i + 1) * link.datagramMicroseconds();
            if (datagram.dropped) {
                outcome.dropped += link.samplesPerDatagram;
                outcome.droppedAt.push_back({int(r), sentAt});
                continue;
            }
            const int firstDelay = *std::min_element(datagram.delaysMilliseconds.cbegin(),
                                                     datagram.delaysMilliseconds.cend());
            if (firstDelay > lateMilliseconds)
                outcome.late += link.samplesPerDatagram;
            for (int delay : datagram.delaysMilliseconds)
                arrivals.push_back({firstStep * link.stepNanoseconds, link.samplesPerDatagram,
                                    sentAt + int64_t(delay) * 1000, int(r), int64_t(i), int64_t(delay) * 1000});
        }
        runStart += int64_t(run.datagrams.size()) * link.datagramMicroseconds();
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival &a, const Arrival &b) { return a.atMicroseconds < b.atMicroseconds; });
    std::vector<int64_t> newest(link.runs.size(), std::numeric_limits<int64_t>::min());
    std::set<std::pair<int, int64_t>> arrived; // run, index
    for (const Arrival &arrival : arrivals) {
        int64_t &runNewest = newest[size_t(arrival.run)];
        for (int i = 0; i < arrival.samples; ++i) {
            const int64_t time = arrival.firstNanoseconds + i * link.stepNanoseconds;
            if (!arrived.contains({arrival.run, arrival.index}) && runNewest != std::numeric_limits<int64_t>::min()
                && runNewest - time > windowNanoseconds)
                ++outcome.tooLate;
            runNewest = std::max(runNewest, time);
        }
        arrived.insert({arrival.run, arrival.index});
    }
    outcome.arrivals = std::move(arrivals);
    outcome.lastSentMicroseconds = runStart;
    outcome.lastArrivalMicroseconds = std::max(runStart,
                                               outcome.arrivals.empty() ? 0 : outcome.arrivals.back().atMicroseconds);
    return outcome;
}

// The samples dropped that their own run of the board's clock left a late window behind:
// a sample of the run newer by more than windowNanoseconds than the one received next
// after them arrived (the last run goes on over a sound link after the link's datagrams).
// Not those before the run's first datagram that arrived undelayed, which may hide part
// of a clock that moved ahead, nor those within the late window below the newest time
// stamp of a run before, whose places the clock before's grid may have taken; nor, after
// the clock started again, those sent before restartWaitMicroseconds had passed since
// the last datagram of a run before arrived: until then, the datagrams of the clock
// before that still came may have been taken for the clock that runs.
inline int64_t droppedPastTheWindow(const GeneratedLink &link, const LinkOutcome &outcome, int64_t windowNanoseconds,
                                    int64_t restartWaitMicroseconds)
{
    constexpr int64_t never = std::numeric_limits<int64_t>::min();
    int64_t counted = 0;
    int64_t before = never; // the newest time stamp of the runs before
    int64_t runStart = 0;   // µs, as the link plays it
    for (size_t r = 0; r < link.runs.size(); ++r) {
        const GeneratedLink::Run &run = link.runs[r];
        runStart += int64_t(run.downtimeMilliseconds) * 1000;
        const auto timeOf = [&](size_t i) {
            return (run.firstStep + int64_t(i) * link.samplesPerDatagram) * link.stepNanoseconds;
        };
        const bool last = r + 1 == link.runs.size();
        int64_t newest = last ? std::numeric_limits<int64_t>::max() : never;
        int64_t firstOnTime = std::numeric_limits<int64_t>::max(); // when it arrived, µs
        int64_t beforeArrived = never;                             // the runs before's last, µs
        for (const Arrival &arrival : outcome.arrivals) {
            if (arrival.run < int(r))
                beforeArrived = std::max(beforeArrived, arrival.atMicroseconds);
            if (arrival.run != int(r))
                continue;
            newest = std::max(newest, arrival.firstNanoseconds + (arrival.samples - 1) * link.stepNanoseconds);
            if (arrival.delayMicroseconds == 0)
                firstOnTime = std::min(firstOnTime, arrival.atMicroseconds);
        }
        const size_t count = run.datagrams.size();
        for (size_t i = 0, received = 0; i < count; ++i) {
            if (!run.datagrams[i].dropped)
                continue;
            for (received = std::max(received, i + 1); received < count && run.datagrams[received].dropped;)
                ++received;
            const bool leftBehind = (received < count || last) && newest != never
                                    && newest - timeOf(received) > windowNanoseconds;
            const int64_t sentAt = runStart + int64_t(i + 1) * link.datagramMicroseconds();
            const bool hidden = run.jumpNanoseconds > 0 && sentAt <= firstOnTime;
            const bool told = r == 0 || run.jumpNanoseconds > 0 || beforeArrived == never
                              || sentAt > beforeArrived + restartWaitMicroseconds;
            const bool shared = before != never && timeOf(i) <= before && before - timeOf(i) <= windowNanoseconds;
            if (leftBehind && !hidden && !shared && told)
                counted += link.samplesPerDatagram;
        }
        before = std::max(before, timeOf(count) - link.stepNanoseconds);
        runStart += int64_t(count) * link.datagramMicroseconds();
    }
    return counted;
}

// The most gaps a receiver keeps open at once over one run of the board's clock: runs
// of datagrams not arrived yet behind a newer one that did, until the run's newest has
// gone on by windowNanoseconds past them.
inline size_t mostGapsOpen(const GeneratedLink &link, const LinkOutcome &outcome, int64_t windowNanoseconds)
{
    size_t most = 0;
    for (size_t r = 0; r < link.runs.size(); ++r) {
        std::map<int64_t, int64_t> gaps; // first missing index -> one past the last
        int64_t newest = -1;
        for (const Arrival &arrival : outcome.arrivals) {
            if (arrival.run != int(r))
                continue;
            const int64_t i = arrival.index;
            if (i > newest) {
                if (newest >= 0 && i > newest + 1)
                    gaps.emplace(newest + 1, i);
                newest = i;
                // A gap ends with the sample after it; once that is a window behind, it
                // is decided.
                while (!gaps.empty()
                       && (newest - gaps.begin()->second) * link.datagramNanoseconds() > windowNanoseconds)
                    gaps.erase(gaps.begin());
            } else if (auto gap = gaps.upper_bound(i); gap != gaps.begin()) {
                --gap;
                const auto [from, to] = *gap;
                if (i < to) {
                    gaps.erase(gap);
                    if (from < i)
                        gaps.emplace(from, i);
                    if (i + 1 < to)
                        gaps.emplace(i + 1, to);
                }
            }
            most = std::max(most, gaps.size());
        }
    }
    return most;
}

// A program that reads its datagrams late: now and then it stops reading for a while
// (its window's thread busy drawing, a loaded machine), while the datagrams go on
// reaching this computer and the system stamps each as it arrives; then it works off
// what waits, each datagram a while after the one before.
struct LateReading
{
    struct Stall
    {
        int64_t fromMicroseconds = 0;
        int64_t forMicroseconds = 0;
    };
    std::vector<Stall> stalls;
    int64_t perDatagramMicroseconds = 0; // the time the program takes for one datagram

    // When the program reads a datagram that arrived at arrivedMicroseconds, having read
    // the one before at previousMicroseconds.
    int64_t readAt(int64_t arrivedMicroseconds, int64_t previousMicroseconds) const
    {
        int64_t at = std::max(arrivedMicroseconds, previousMicroseconds + perDatagramMicroseconds);
        // Stalls may follow one another: each one that holds the reading moves it on.
        for (bool held = true; held;) {
            held = false;
            for (const Stall &stall : stalls) {
                if (at >= stall.fromMicroseconds && at < stall.fromMicroseconds + stall.forMicroseconds) {
                    at = stall.fromMicroseconds + stall.forMicroseconds;
                    held = true;
                }
            }
        }
        return at;
    }
    int64_t longestStallMicroseconds() const
    {
        int64_t longest = 0;
        for (const Stall &stall : stalls)
            longest = std::max(longest, stall.forMicroseconds);
        return longest;
    }
};

inline std::ostream &operator<<(std::ostream &out, const LateReading &reading)
{
    out << "read " << reading.perDatagramMicroseconds << " µs a datagram, stopping";
    for (const LateReading::Stall &stall : reading.stalls)
        out << " at " << stall.fromMicroseconds << " µs for " << stall.forMicroseconds << " µs;";
    return out;
}

// A reading of the datagrams of a link that lasts about spanMicroseconds: up to four
// stalls from a millisecond to 12 s (past the late window and the wait that tells a
// board clock started again), each within the link's time; or none.
inline rc::Gen<LateReading> lateReadingOver(int64_t spanMicroseconds)
{
    return rc::gen::exec([spanMicroseconds] {
        LateReading reading;
        if (*rc::gen::inRange(0, 3) == 0)
            return reading;
        reading.perDatagramMicroseconds = *rc::gen::inRange<int64_t>(0, 200);
        const int stalls = *rc::gen::inRange(1, 5);
        for (int i = 0; i < stalls; ++i) {
            // From 1 ms to 12 s in steps of a tenth of a power of ten, as often long as
            // short whatever the size of the case.
            const int tenths = *rc::gen::resize(rc::kNominalSize, rc::gen::inRange(30, 72));
            const auto length = int64_t(std::pow(10.0, tenths / 10.0));
            reading.stalls.push_back({*rc::gen::inRange<int64_t>(0, std::max<int64_t>(1, spanMicroseconds)), length});
        }
        return reading;
    });
}

inline std::ostream &operator<<(std::ostream &out, const GeneratedLink &link)
{
    out << link.samplesPerDatagram << " samples a datagram, " << link.stepNanoseconds << " ns apart";
    for (const GeneratedLink::Run &run : link.runs) {
        out << "\n  from step " << run.firstStep << " after " << run.downtimeMilliseconds << " ms";
        if (run.jumpNanoseconds > 0)
            out << ", the clock " << run.jumpNanoseconds << " ns ahead";
        out << ":";
        if (const GeneratedLink::Pattern &p = run.pattern; p.count > 0) {
            out << " " << p.count << " datagrams, every " << p.lateEvery << "th " << p.lateFromMilliseconds << " to "
                << p.lateFromMilliseconds + p.lateSpreadMilliseconds << " ms late";
            if (p.dropEvery > 0)
                out << ", every " << p.dropEvery << "th dropped";
            if (p.repeatEvery > 0)
                out << ", every " << p.repeatEvery << "th twice";
            continue;
        }
        for (const GeneratedLink::Datagram &datagram : run.datagrams) {
            if (datagram.dropped) {
                out << " x";
                continue;
            }
            out << " ";
            for (size_t i = 0; i < datagram.delaysMilliseconds.size(); ++i)
                out << (i ? "+" : "") << datagram.delaysMilliseconds[i];
        }
    }
    return out;
}

// The bounds of a generated pattern: its count of datagrams, how many apart the late
// ones are (2 up to lateEvery), when the delay starts, and how seldom a pattern drops
// (one in dropOneIn patterns, every 3rd up to every dropEvery-th datagram).
struct PatternBounds
{
    int countFrom;
    int countTo;
    int lateEvery;
    int lateFromMilliseconds;
    int lateToMilliseconds;
    int dropOneIn;
    int dropEvery;
};

// Within rapidcheck's gen::exec: a pattern within bounds, its delays up to the longest.
inline GeneratedLink::Pattern patternWithin(const PatternBounds &bounds)
{
    namespace gen = rc::gen;
    GeneratedLink::Pattern p;
    p.count = *gen::inRange(bounds.countFrom, bounds.countTo);
    p.lateEvery = *gen::inRange(2, bounds.lateEvery);
    p.lateFromMilliseconds = *gen::inRange(bounds.lateFromMilliseconds, bounds.lateToMilliseconds);
    p.lateSpreadMilliseconds = *gen::inRange(0, GeneratedLink::MaxDelayMilliseconds - p.lateFromMilliseconds + 1);
    p.dropEvery = *gen::inRange(0, bounds.dropOneIn) == 0 ? *gen::inRange(3, bounds.dropEvery) : 0;
    p.repeatEvery = *gen::inRange(0, 4) == 0 ? *gen::inRange(2, 50) : 0;
    return p;
}

namespace rc {

template<>
struct Arbitrary<GeneratedLink>
{
    static Gen<GeneratedLink> arbitrary()
    {
        return gen::exec([] {
            GeneratedLink link;
            // One link in eight streams at 10 kHz or faster with crowded runs: at 20 and
            // 40 kHz, past the 13.1 kHz whose late window the open gaps were sized for.
            const bool fast = *gen::inRange(0, 8) == 0;
            link.stepNanoseconds = fast ? *gen::element(GeneratedLink::FastStepNanoseconds, int64_t(50'000),
                                                        GeneratedLink::FastestStepNanoseconds)
                                        : GeneratedLink::SlowStepNanoseconds;
            link.samplesPerDatagram = fast ? *gen::inRange(1, 3) : *gen::inRange(2, 6);
            // How often the link drops, delays and repeats, in percent.
            const int drops = *gen::inRange(0, 30);
            const int delays = *gen::inRange(0, 101);
            const int repeats = *gen::inRange(0, 20);
            const int runs = *gen::inRange(1, 4);
            // The board's clock starts at 1 s.
            int64_t clock = 1'000'000'000 / link.stepNanoseconds;
            for (int r = 0; r < runs; ++r) {
                GeneratedLink::Run run;
                if (r > 0 && *gen::inRange(0, 2) == 0) {
                    // The clock moves ahead, by 100 µs to three days in steps of a tenth of
                    // a power of ten, the link kept: nothing was dropped. Right after a
                    // restart too, with or without the link, where the new clock's own
                    // datagrams alone bound how far it can have run.
                    // The board's clock counts its steps: it moves ahead by whole ones. Each
                    // span between the receiver's bounds (1 ms, 5 s, 10 s, a day) as often.
                    constexpr int bounds[] = {50, 60, 97, 100, 140, 145};
                    const int span = *gen::inRange(0, 5);
                    const int tenths = *gen::inRange(bounds[span], bounds[span + 1]);
                    const int64_t steps = std::max<int64_t>(1, int64_t(std::pow(10.0, tenths / 10.0))
                                                                   / link.stepNanoseconds);
                    run.jumpNanoseconds = steps * link.stepNanoseconds;
                    run.firstStep = clock + steps;
                } else if (r > 0) {
                    run.firstStep = *gen::inRange<int64_t>(1, clock);
                    // Half the restarts keep the link.
                    run.downtimeMilliseconds = *gen::inRange(0, 2) == 0 ? 0 : *gen::inRange(1, 3000);
                } else {
                    run.firstStep = clock;
                }
                if (fast && (r == 0 || *gen::inRange(0, 2) == 0)) {
                    // Seconds of 10 kHz, a share of it seconds late: thousands of gaps open.
                    // At 40 kHz a datagram a sample, 1.75 s to 2.5 s: seconds late, tens of
                    // thousands of gaps stand open.
                    const bool crowdest = link.datagramMicroseconds() == 25;
                    run.pattern = patternWithin(crowdest ? PatternBounds{70'000, 100'000, 4, 1500, 5000, 4, 1000}
                                                         : PatternBounds{8000, 25'000, 4, 1500, 5000, 4, 1000});
                    run.datagrams = datagramsOf(run.pattern);
                } else if (const bool restartKept = r > 0 && run.jumpNanoseconds == 0;
                           !fast && run.downtimeMilliseconds == 0 && *gen::inRange(0, restartKept ? 2 : 4) == 0) {
                    // Seconds of 100 Hz, a share of it up to 8 s late: long enough that
                    // datagrams delayed by seconds come later than the late window after
                    // newer ones; as the first run, after the clock moved ahead, or (one in
                    // two) after it started again with the link kept, where the samples of
                    // both clocks meet and the new one is told only after a wait of seconds.
                    run.pattern = patternWithin({300, 1500, 20, 0, 6000, 2, 100});
                    run.datagrams = datagramsOf(run.pattern);
                } else {
                    const int count = *gen::inRange(1, 80);
                    for (int i = 0; i < count; ++i) {
                        GeneratedLink::Datagram datagram;
                        // The board's first datagram arrives first, so that every gap lies
                        // after a sample received.
                        const bool first = r == 0 && i == 0;
                        datagram.dropped = !first && *gen::inRange(0, 100) < drops;
                        const int copies = *gen::inRange(0, 100) < repeats ? 2 : 1;
                        for (int c = 0; c < copies; ++c) {
                            const bool delayed = !first && *gen::inRange(0, 100) < delays;
                            // One delay in four is a few milliseconds, as a busy Wi-Fi link
                            // holds datagrams back.
                            const bool held = delayed && *gen::inRange(0, 4) == 0;
                            datagram.delaysMilliseconds.push_back(
                                held      ? *gen::inRange(1, GeneratedLink::HeldBackMilliseconds + 1)
                                : delayed ? *gen::inRange(0, GeneratedLink::MaxDelayMilliseconds + 1)
                                          : 0);
                        }
                        run.datagrams.push_back(std::move(datagram));
                    }
                }
                clock = run.firstStep + int64_t(run.datagrams.size()) * link.samplesPerDatagram;
                link.runs.push_back(std::move(run));
            }
            return link;
        });
    }
};

} // namespace rc
