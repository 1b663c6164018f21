#pragma once

// The program's end, from the moment it is asked for (a stop signal from the session,
// from its arrival on, or the event loop's return): from then on the parts that start
// work on their own (the log download queue, the log conversions) start nothing new,
// and the work under way is cut off: a conversion stops at its next step, on its own
// thread, instead of taking the processor from the end for seconds. begun() may be
// asked from any thread.
namespace programend {

// The event loop ends, or is told to.
void begin();
bool begun();
// A new run of the program in the same process (tests run it more than once).
void restart();

} // namespace programend
