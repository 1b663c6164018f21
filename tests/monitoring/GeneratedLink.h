#pragma once

#include <rapidcheck.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

// A board streaming one signal on a 10 ms grid over a link that drops, repeats and
// delays its datagrams by up to 8 s, so that they arrive in another order; now and
// then the board's clock starts again (its model restarted) at an earlier time.
// rapidcheck makes these links and shrinks a failing one.
struct GeneratedLink
{
    static constexpr int64_t StepNanoseconds = 10'000'000;
    static constexpr int MaxDelayMilliseconds = 8000;

    struct Datagram
    {
        bool dropped = false;
        std::vector<int> delaysMilliseconds; // one for each copy sent
    };
    struct Run
    {
        int64_t firstStep = 0;        // the board's clock at the run's first sample, in steps
        int downtimeMilliseconds = 0; // before the run, while the board restarts
        std::vector<Datagram> datagrams;
    };

    int samplesPerDatagram = 2;
    std::vector<Run> runs; // the first starts the board's clock; each later one starts it again

    int64_t datagramMilliseconds() const { return samplesPerDatagram * StepNanoseconds / 1'000'000; }
};

// One datagram as it arrives: the board's time of its first sample and its samples,
// when it arrives on the host's clock, and which run it belongs to.
struct Arrival
{
    int64_t firstNanoseconds = 0;
    int samples = 0;
    int64_t atMilliseconds = 0;
    int run = 0;
    int64_t delayMilliseconds = 0;
};

// What the link did: the datagrams in the order they arrive, the samples of the
// datagrams it dropped, and the samples of those whose first copy arrived later than
// lateMilliseconds after the board sent them.
struct LinkOutcome
{
    std::vector<Arrival> arrivals;
    int64_t dropped = 0;
    int64_t late = 0;
    int64_t lastArrivalMilliseconds = 0;
};

inline LinkOutcome playLink(const GeneratedLink &link, int64_t lateMilliseconds)
{
    LinkOutcome outcome;
    int64_t runStartMilliseconds = 0;
    std::vector<Arrival> arrivals;
    for (size_t r = 0; r < link.runs.size(); ++r) {
        const GeneratedLink::Run &run = link.runs[r];
        runStartMilliseconds += run.downtimeMilliseconds;
        for (size_t i = 0; i < run.datagrams.size(); ++i) {
            const GeneratedLink::Datagram &datagram = run.datagrams[i];
            const auto firstStep = run.firstStep + int64_t(i) * link.samplesPerDatagram;
            // Sent once its last sample is taken.
            const int64_t sentAt = runStartMilliseconds + int64_t(i + 1) * link.datagramMilliseconds();
            if (datagram.dropped) {
                outcome.dropped += link.samplesPerDatagram;
                continue;
            }
            const int firstDelay = *std::min_element(datagram.delaysMilliseconds.cbegin(),
                                                     datagram.delaysMilliseconds.cend());
            if (firstDelay > lateMilliseconds)
                outcome.late += link.samplesPerDatagram;
            for (int delay : datagram.delaysMilliseconds)
                arrivals.push_back({firstStep * GeneratedLink::StepNanoseconds, link.samplesPerDatagram, sentAt + delay,
                                    int(r), delay});
        }
        runStartMilliseconds += int64_t(run.datagrams.size()) * link.datagramMilliseconds();
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival &a, const Arrival &b) { return a.atMilliseconds < b.atMilliseconds; });
    outcome.arrivals = std::move(arrivals);
    outcome.lastArrivalMilliseconds = std::max(runStartMilliseconds,
                                               outcome.arrivals.empty() ? 0 : outcome.arrivals.back().atMilliseconds);
    return outcome;
}

inline std::ostream &operator<<(std::ostream &out, const GeneratedLink &link)
{
    out << link.samplesPerDatagram << " samples a datagram";
    for (const GeneratedLink::Run &run : link.runs) {
        out << "\n  from step " << run.firstStep << " after " << run.downtimeMilliseconds << " ms:";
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

namespace rc {

template<>
struct Arbitrary<GeneratedLink>
{
    static Gen<GeneratedLink> arbitrary()
    {
        return gen::exec([] {
            GeneratedLink link;
            link.samplesPerDatagram = *gen::inRange(2, 6);
            // How often the link drops, delays and repeats, in percent.
            const int drops = *gen::inRange(0, 30);
            const int delays = *gen::inRange(0, 101);
            const int repeats = *gen::inRange(0, 20);
            const int runs = *gen::inRange(1, 4);
            int64_t clock = 100; // steps: the board's clock starts at 1 s
            for (int r = 0; r < runs; ++r) {
                GeneratedLink::Run run;
                if (r > 0) {
                    run.firstStep = *gen::inRange<int64_t>(1, clock);
                    run.downtimeMilliseconds = *gen::inRange(0, 3000);
                } else {
                    run.firstStep = clock;
                }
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
                        datagram.delaysMilliseconds.push_back(
                            delayed ? *gen::inRange(0, GeneratedLink::MaxDelayMilliseconds + 1) : 0);
                    }
                    run.datagrams.push_back(std::move(datagram));
                }
                clock = run.firstStep + int64_t(count) * link.samplesPerDatagram;
                link.runs.push_back(std::move(run));
            }
            return link;
        });
    }
};

} // namespace rc
