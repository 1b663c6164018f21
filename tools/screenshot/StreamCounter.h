#pragma once

#include "SignalSink.h"
#include "StreamTimeGrid.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

// Counts the samples of one streamed element and the places missing from its time
// grid, by the program's own rule (StreamTimeGrid): a place is missing once the grid
// has run on past it by the late window, and a gap counts only as far as the time
// between the samples' arrivals could have carried it, so that a board's clock that
// moves ahead counts nothing. A sample arrives when it reaches this sink, on the host's
// monotonic clock.
class StreamCounter : public SimulinkDataTypes::SignalSink
{
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // now: the host's monotonic clock; tests step their own.
    explicit StreamCounter(Now now = Clock::now)
        : m_now(std::move(now))
    {
    }

    uint16_t elementOffset() const override { return 0; }
    void addSample(uint64_t timestamp, double value) override;
    // The board's clock started again: a new grid from the next sample on. Its gaps
    // still open go uncounted, as the program leaves them.
    void clockRestarted() override { m_grid.reset(); }
    // A new link to the board: the stream starts again from its next sample, as the
    // program's count does on a new link.
    void startAgain() { m_grid.reset(); }

    qint64 received() const { return m_received; }
    // Places the grid ran past by the late window without their samples.
    qint64 missing() const { return m_missing; }
    // Places still empty within the late window, which a late sample may still fill.
    qint64 awaited() const { return m_grid ? m_grid->openMissing() : 0; }

private:
    Now m_now;
    std::optional<monitoring::StreamTimeGrid> m_grid;
    qint64 m_received = 0;
    qint64 m_missing = 0;
};
