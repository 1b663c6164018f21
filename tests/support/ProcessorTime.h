#pragma once

#include <chrono>

#include <time.h>

// The processor time the whole process has taken, every thread and the system's work
// for it included. A loaded machine stretches the time on the clock without limit, the
// work a program does for a task hardly: a test that bounds how much a task costs bounds
// this.
inline std::chrono::milliseconds processorTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec)
           + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now.tv_nsec));
}
