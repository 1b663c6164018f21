#pragma once

#include <chrono>

// Steps this process's wall clock the way NTP or a user steps the system's, without
// touching the system: the C library's wall-clock reads in this process (clock_gettime
// of CLOCK_REALTIME, gettimeofday and time, which Qt, QML's Date and the C++ library go
// through) answer the real time plus an offset. The monotonic clocks are left alone.
//
// Only a program that links this library has its reads answered so; its tests step the
// clock and put it back.
namespace SteppedWallClock {

// Moves the wall clock by this much (back when negative), from where it stands.
void step(std::chrono::milliseconds by);
// Back to the system's time.
void reset();

// Puts the wall clock back when it goes.
struct Restore
{
    Restore() = default;
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;
    ~Restore() { reset(); }
};

} // namespace SteppedWallClock
