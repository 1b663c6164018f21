#include "SampleGathering.h"

#include "LogConverter.h"
#include "TaskPool.h"
#include "TypeConversionError.h"
#include "WalkBlocks.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <stdexcept>

namespace logfile {

namespace {

// Blocks of about a 256th of the walk, so that progress moves in small steps, but
// at most 1 MB.
constexpr std::uint64_t kBlocksPerWalk = 256;
constexpr std::uint64_t kMaxPagesPerBlock = 256;
// The first walk only counts; the second one moves every byte.
constexpr float kCountingShare = 0.3f;

// What a time signal raises when a record's time is read from it, or null when it
// gives a time: the same for every sample of the signal.
std::exception_ptr timeSignalError(const SignalRecord &signal)
{
    try {
        if (signal.isComplex())
            throw TypeConversionError("Data is complex");
        const std::vector<std::uint8_t> sample(signal.sampleSize);
        const SampleArray time = LogConverter::readSampleAsDouble(sample, signal.dataType, signal.dimensions, 0,
                                                                  signal.sampleSize);
        if (time.dimensions.empty())
            throw std::range_error("Dimension error");
        if (time.dimensions[0] < 1 || time.values.empty())
            throw std::range_error("Out of range");
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// What each signal contributes to a record, looked up once.
struct SignalPlan
{
    bool converted = false;
    bool givesTime = false;
    std::uint16_t dataType = 0;
    std::size_t elementSize = 0; // 0: no data is gathered
    std::size_t elements = 0;
    std::exception_ptr timeError;
};

std::vector<SignalPlan> planSignals(const SignalList &signalList, const std::vector<bool> &converted)
{
    std::vector<SignalPlan> plans(signalList.size());
    for (std::size_t i = 0; i < signalList.size(); ++i) {
        const SignalRecord &signal = signalList[i];
        SignalPlan &plan = plans[i];
        plan.converted = converted[i];
        if (!plan.converted)
            continue;
        plan.givesTime = signal.isTimeSignal();
        plan.dataType = signal.dataType;
        plan.elementSize = LogConverter::elementSize(signal.dataType);
        plan.elements = std::size_t(LogConverter::elementsPerSample(signal.dimensions));
        if (plan.givesTime)
            plan.timeError = timeSignalError(signal);
    }
    return plans;
}

// The sample of the record that gives its time: the last one of a time signal.
const RecordShape::Sample *timeSample(const std::vector<RecordShape::Sample> &samples,
                                      const std::vector<SignalPlan> &plans)
{
    const RecordShape::Sample *found = nullptr;
    for (const RecordShape::Sample &sample : samples)
        if (plans[sample.signal].givesTime)
            found = &sample;
    return found;
}

// What the counting walk finds in one block.
struct BlockTally
{
    std::uint64_t records = 0;
    std::vector<std::uint64_t> samples;     // per signal
    std::vector<std::int64_t> lastPresence; // per signal: the record in the block, or -1
};

// Where the samples of one block go in the arrays.
struct BlockPlacement
{
    std::uint64_t firstRecord = 0;
    std::vector<std::uint64_t> firstSample; // per signal
};

template<std::size_t Size>
void copyElement(std::uint8_t *target, const std::uint8_t *source)
{
    std::memcpy(target, source, Size);
}

void copyElements(const SignalPlan &plan, std::uint8_t *data, std::uint64_t count, std::uint64_t index,
                  const std::uint8_t *sample)
{
    const std::size_t size = plan.elementSize;
    if (plan.elements == 1) {
        std::uint8_t *target = data + index * size;
        switch (size) {
        case 1:
            return copyElement<1>(target, sample);
        case 2:
            return copyElement<2>(target, sample);
        case 4:
            return copyElement<4>(target, sample);
        case 8:
            return copyElement<8>(target, sample);
        default:
            return std::memcpy(target, sample, size), void();
        }
    }
    for (std::size_t element = 0; element < plan.elements; ++element)
        std::memcpy(data + (element * count + index) * size, sample + element * size, size);
}

// Reads the blocks one after the other on this thread and has the pool walk them,
// a few at a time. A failure of a block is raised once the blocks before it are
// through, so the one raised is the first the walk meets.
template<typename Walk>
void walkBlocks(const DataSection &section, const std::vector<WalkBlock> &blocks, TaskPool &pool, Walk walk,
                const std::function<void(std::size_t blocksDone)> &blockDone)
{
    const std::size_t window = 2 * std::size_t(pool.size()) + 2;
    std::vector<BlockBytes> buffers(std::min(window, blocks.size()));
    std::deque<std::future<void>> walking;
    const WaitForAll waitForWalks(walking);
    std::size_t done = 0;
    const auto finishOldest = [&] {
        walking.front().get();
        walking.pop_front();
        blockDone(++done);
    };
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        if (walking.size() == buffers.size())
            finishOldest(); // its buffer is the one to fill next
        BlockBytes &bytes = buffers[index % buffers.size()];
        readBlock(section, blocks[index], bytes);
        walking.push_back(pool.submit([&walk, &blocks, &bytes, index] { walk(index, blocks[index], bytes); }));
    }
    while (!walking.empty())
        finishOldest();
}

} // namespace

GatheredLog gatherSamples(const DataSection &section, const SignalList &signalList, const std::vector<bool> &converted,
                          TaskPool &pool, const std::function<void(float)> &progress)
{
    const std::vector<SignalPlan> plans = planSignals(signalList, converted);
    const RecordShape shape(signalList);
    const std::uint64_t regionEnd = section.fileSize();
    const std::uint64_t pages = section.totalBytes() / layout::kPageSize + 1;
    const std::vector<WalkBlock> blocks = planWalk(section, std::clamp<std::uint64_t>(pages / kBlocksPerWalk, 1,
                                                                                      kMaxPagesPerBlock));
    const auto report = [&](float from, float share) {
        return [&progress, &blocks, from, share](std::size_t done) {
            progress(from + share * float(done) / float(blocks.size()));
        };
    };

    // First walk: how many samples each signal has, and whether it lacks in a record
    // before its last one.
    std::vector<BlockTally> tallies(blocks.size());
    walkBlocks(
        section, blocks, pool,
        [&](std::size_t index, const WalkBlock &block, const BlockBytes &bytes) {
            BlockTally &tally = tallies[index];
            tally.samples.assign(signalList.size(), 0);
            tally.lastPresence.assign(signalList.size(), -1);
            walkBlock(block, bytes, shape, regionEnd,
                      [&](std::span<const std::uint8_t>, const std::vector<RecordShape::Sample> &samples) {
                          if (const RecordShape::Sample *time = timeSample(samples, plans);
                              time && plans[time->signal].timeError)
                              std::rethrow_exception(plans[time->signal].timeError);
                          for (const RecordShape::Sample &sample : samples) {
                              ++tally.samples[sample.signal];
                              tally.lastPresence[sample.signal] = std::int64_t(tally.records);
                          }
                          ++tally.records;
                      });
        },
        report(0, kCountingShare));

    GatheredLog log;
    log.perSignal.resize(signalList.size());
    std::vector<BlockPlacement> placements(blocks.size());
    std::vector<std::int64_t> lastPresence(signalList.size(), -1);
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const BlockTally &tally = tallies[index];
        BlockPlacement &placement = placements[index];
        placement.firstRecord = log.records;
        placement.firstSample.resize(signalList.size());
        for (std::size_t s = 0; s < signalList.size(); ++s) {
            placement.firstSample[s] = log.perSignal[s].count;
            log.perSignal[s].count += tally.samples[s];
            if (tally.lastPresence[s] >= 0)
                lastPresence[s] = std::int64_t(log.records) + tally.lastPresence[s];
        }
        log.records += tally.records;
    }
    tallies.clear();
    log.recordTimes = FilledLaterArray<double>(std::size_t(log.records));
    for (std::size_t s = 0; s < signalList.size(); ++s) {
        GatheredSignal &gathered = log.perSignal[s];
        const SignalPlan &plan = plans[s];
        gathered.converted = plan.converted;
        if (!plan.converted || gathered.count == 0)
            continue;
        gathered.sharesRecordTimes = lastPresence[s] + 1 == std::int64_t(gathered.count);
        if (!gathered.sharesRecordTimes)
            gathered.ownTimes = FilledLaterArray<double>(std::size_t(gathered.count));
        gathered.data = FilledLaterArray<std::uint8_t>(std::size_t(gathered.count) * plan.elements * plan.elementSize);
    }

    // Second walk: every sample and time to its place. The blocks write apart.
    walkBlocks(
        section, blocks, pool,
        [&](std::size_t index, const WalkBlock &block, const BlockBytes &bytes) {
            const BlockPlacement &placement = placements[index];
            std::uint64_t record = placement.firstRecord;
            std::vector<std::uint64_t> next = placement.firstSample;
            double *recordTimes = log.recordTimes.data();
            walkBlock(block, bytes, shape, regionEnd,
                      [&](std::span<const std::uint8_t> bytesOfRecord,
                          const std::vector<RecordShape::Sample> &samples) {
                          double time = std::numeric_limits<double>::quiet_NaN();
                          if (const RecordShape::Sample *sample = timeSample(samples, plans))
                              time = LogConverter::firstElementAsDouble(plans[sample->signal].dataType,
                                                                        bytesOfRecord.data() + sample->offset);
                          recordTimes[record++] = time;
                          for (const RecordShape::Sample &sample : samples) {
                              const SignalPlan &plan = plans[sample.signal];
                              if (!plan.converted)
                                  continue;
                              GatheredSignal &gathered = log.perSignal[sample.signal];
                              const std::uint64_t at = next[sample.signal]++;
                              if (!gathered.sharesRecordTimes)
                                  gathered.ownTimes.data()[at] = time;
                              if (plan.elementSize > 0)
                                  copyElements(plan, gathered.data.data(), gathered.count, at,
                                               bytesOfRecord.data() + sample.offset);
                          }
                      });
        },
        report(kCountingShare, 1 - kCountingShare));
    return log;
}

} // namespace logfile
