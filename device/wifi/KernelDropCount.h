#pragma once

#include <QtGlobal>

#include <cstdint>

// The kernel's count of the datagrams a socket dropped (SO_RXQ_OVFL) is 32 bits wide
// and starts again from 0 past its top; a long run at a board's rate passes it. The
// count the receiver gives is 64 bits wide and never goes back: each reading adds what
// the kernel's count grew by since the one before, across its wrap. (Readings come
// with every batch of datagrams received, far fewer than 2^32 drops apart.)
class KernelDropCount
{
public:
    // The kernel's latest reading; returns the datagrams dropped so far.
    quint64 take(uint32_t reading)
    {
        m_total += uint32_t(reading - m_lastReading);
        m_lastReading = reading;
        return m_total;
    }
    quint64 total() const { return m_total; }

private:
    uint32_t m_lastReading = 0; // a new socket's count starts at 0
    quint64 m_total = 0;
};
