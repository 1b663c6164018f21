/*
 * One atomic flag, set by begin() and cleared by restart(); begun() is also true once a
 * termination signal has arrived.
 */
#include "ProgramEnd.h"

#include "TerminationSignals.h"

#include <atomic>

namespace programend {

namespace {
std::atomic<bool> g_begun = false;
} // namespace

void begin()
{
    g_begun = true;
}

bool begun()
{
    return g_begun || TerminationSignals::received();
}

void restart()
{
    g_begun = false;
}

} // namespace programend
