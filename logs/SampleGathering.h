#pragma once

#include "DataSection.h"
#include "FilledLaterArray.h"
#include "SignalRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class TaskPool;

namespace logfile {

// The samples of one signal, laid out as the MAT-file stores them.
struct GatheredSignal
{
    bool converted = false; // a signal left out gathers nothing
    std::uint64_t count = 0;
    // Present in records 0 .. count - 1: the times are the first count record times.
    bool sharesRecordTimes = true;
    // Column-major with the sample index fastest: element j of sample t at
    // (j × count + t) × element size. Empty for a type without a MAT-file class.
    FilledLaterArray<std::uint8_t> data;
    FilledLaterArray<double> ownTimes; // when the times are not shared
};

struct GatheredLog
{
    std::uint64_t records = 0;
    FilledLaterArray<double> recordTimes;  // NaN for a record without a time sample
    std::vector<GatheredSignal> perSignal; // in the order of the signal list

    std::span<const double> times(const GatheredSignal &signal) const
    {
        return signal.sharesRecordTimes ? recordTimes.view().first(std::size_t(signal.count)) : signal.ownTimes.view();
    }
};

// Walks the records of the section on the pool's threads, twice: first to count the
// samples of every signal, then to put each sample in its place in the arrays, which
// thereby have their final size and order from the start. converted tells for each
// signal of the list whether it is gathered; a signal left out neither gives samples
// nor the time of a record. Progress (0..1 of the walk) is reported on this thread,
// and an exception from it ends the walk.
//
// Raises what a walk with RecordIterator and the reading of the records' times would
// raise first: FileFormatException, the stream's failure, or TypeConversionError and
// std::range_error for a time signal that gives no time.
GatheredLog gatherSamples(const DataSection &section, const SignalList &signalList, const std::vector<bool> &converted,
                          TaskPool &pool, const std::function<void(float)> &progress);

} // namespace logfile
