#include "StreamCounter.h"

void StreamCounter::addSample(uint64_t timestamp, double)
{
    ++m_received;
    const std::chrono::nanoseconds arrival = m_now().time_since_epoch();
    if (!m_grid) {
        m_grid.emplace(timestamp, arrival);
        return;
    }
    if (timestamp < m_grid->newest()) {
        // A late sample fills its place; one older than the late window came too late.
        if (m_grid->reaches(timestamp))
            m_grid->fill(timestamp);
        return;
    }
    if (timestamp == m_grid->newest())
        return;
    bool jumped = false;
    m_missing = monitoring::saturatingAdd(m_missing, m_grid->advance(timestamp, arrival, &jumped));
}
