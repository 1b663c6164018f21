#pragma once

#include <cstdint>

namespace SimulinkDataTypes {

// What receives the samples of one subscribed element of a signal (a plot's live
// buffer): it knows which element it was made for and takes each sample with its
// time in nanoseconds, or learns that the board refused to stream it.
class SignalSink
{
public:
    virtual ~SignalSink() = default;
    virtual uint16_t elementOffset() const = 0;
    virtual void addSample(uint64_t timestamp, double value) = 0;
    // The board would not stream the element: no sample is coming.
    virtual void streamRefused() {}
    // The board's clock started again: the samples from now on are of the new clock.
    virtual void clockRestarted() {}

protected:
    SignalSink() = default;
    SignalSink(const SignalSink &) = default;
    SignalSink &operator=(const SignalSink &) = default;
};

} // namespace SimulinkDataTypes
