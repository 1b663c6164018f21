#include "SteppedWallClock.h"

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<std::int64_t> offsetNs{0};

using ClockGetTime = int (*)(clockid_t, timespec *);

// The next definition after this program's: the C library's (through the sanitizers'
// interceptors where they are linked).
ClockGetTime realClockGetTime()
{
    static const auto real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

bool isWallClock(clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
}

void shift(timespec &time)
{
    constexpr std::int64_t second = 1'000'000'000;
    const std::int64_t ns = std::int64_t(time.tv_sec) * second + time.tv_nsec + offsetNs.load();
    time.tv_sec = time_t(ns / second);
    time.tv_nsec = long(ns % second);
    if (time.tv_nsec < 0) {
        time.tv_nsec += second;
        --time.tv_sec;
    }
}

} // namespace

namespace SteppedWallClock {

void step(std::chrono::milliseconds by)
{
    offsetNs += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
}

void reset()
{
    offsetNs = 0;
}

} // namespace SteppedWallClock

// The program's own definitions come before the C library's for every library of the
// process.
extern "C" int clock_gettime(clockid_t id, timespec *time)
{
    const int result = realClockGetTime()(id, time);
    if (result == 0 && isWallClock(id))
        shift(*time);
    return result;
}

extern "C" int gettimeofday(timeval *time, void *)
{
    timespec now{};
    const int result = clock_gettime(CLOCK_REALTIME, &now);
    if (result == 0) {
        time->tv_sec = now.tv_sec;
        time->tv_usec = suseconds_t(now.tv_nsec / 1000);
    }
    return result;
}

extern "C" time_t time(time_t *result)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (result != nullptr)
        *result = now.tv_sec;
    return now.tv_sec;
}
