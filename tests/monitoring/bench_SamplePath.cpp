// The path of a sample from the board's data message to a plot: decoding, the stream
// of the model node, the signal and its subscription, and the plot's live buffer with
// its four chart windows. 16 scalar doubles at 1 kHz, one message per millisecond.
// Reported as time per sample and heap allocations per sample; a second one takes
// 16 signals at 10 kHz in order and with some messages seconds late, and a third
// feeds the live buffers an hour of samples and reports the memory they keep.

#include "ActiveScalar.h"
#include "DataChannel.h"
#include "DoubleSignalModel.h"
#include "MonitoringProtocol.h"
#include "SimulinkSignal.h"
#include "StreamSink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {
std::atomic<int64_t> allocations{0};
}

void *operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace monitoring;

constexpr int Signals = 16;
constexpr int MessagesPerSecond = 1000;
const QList<double> XRanges{1, 10, 100, 1000};
constexpr int Buckets = 1150; // a chart about as wide as a full-HD screen allows

// The model: 16 double signals (reference ids 1..16) whose plots subscribe element 0
// at rate, each into its own live buffer.
struct PlottedModel
{
    explicit PlottedModel(uint16_t rate = MessagesPerSecond)
    {
        for (uint16_t ref = 1; ref <= Signals; ++ref) {
            SimulinkDataTypes::SimulinkSignal *signal = signalModel.addSignal(rate);
            buffers.push_back(std::make_unique<ActiveScalar>(nullptr, 0, rate, Buckets, XRanges));
            signal->subscribe(0, rate, buffers.back().get());
            if (StreamSink *sink = signalModel.interface().activations().find(0, ref))
                sink->onActivationAck(0);
        }
    }

    qsizetype kept() const
    {
        qsizetype sum = 0;
        for (const auto &buffer : buffers)
            sum += buffer->rawSampleCount();
        return sum;
    }

    // Whether every live buffer keeps as many samples as it can.
    bool full() const
    {
        return std::all_of(buffers.begin(), buffers.end(), [](const auto &buffer) {
            return size_t(buffer->rawSampleCount()) == buffer->rawCapacity();
        });
    }

    DoubleSignalModel signalModel;
    std::vector<std::unique_ptr<ActiveScalar>> buffers;
};

// count messages of one step each, one record per signal; the base time is written
// before each message is handed over, so that times keep increasing.
std::vector<QByteArray> stepMessages(int count)
{
    std::vector<QByteArray> messages;
    constexpr qsizetype RecordSize = 2 + 4 + 8;
    for (int m = 0; m < count; ++m) {
        QByteArray message(protocol::DataHeader::Size + Signals * RecordSize, '\0');
        qToLittleEndian<int16_t>(protocol::DataHeader::Samples, message.data() + protocol::DataHeader::Command);
        qToLittleEndian<uint16_t>(uint16_t(message.size()), message.data() + protocol::DataHeader::Length);
        for (int s = 0; s < Signals; ++s) {
            char *record = message.data() + protocol::DataHeader::Size + s * RecordSize;
            qToLittleEndian<uint16_t>(uint16_t(s + 1), record);
            const double value = std::sin(0.001 * m * (s + 1)) * 10 + s;
            qToLittleEndian<uint64_t>(std::bit_cast<uint64_t>(value), record + 6);
        }
        messages.push_back(message);
    }
    return messages;
}

void SamplePath_16x1kHz(benchmark::State &state)
{
    PlottedModel model;
    std::vector<QByteArray> messages = stepMessages(MessagesPerSecond);
    uint64_t time = 0;
    const auto feedSecond = [&] {
        for (QByteArray &message : messages) {
            time += 1'000'000;
            qToLittleEndian<uint64_t>(time, message.data() + protocol::DataHeader::BaseTime);
            model.signalModel.interface().dataChannel()->parsePacket(message);
        }
    };
    // The first seconds fill the windows up to their steady size.
    for (int i = 0; i < 3; ++i)
        feedSecond();
    const qsizetype before = model.kept();
    const int64_t allocationsBefore = allocations.load();
    for (auto _ : state)
        feedSecond();
    const double samples = double(state.iterations()) * Signals * MessagesPerSecond;
    if (double(model.kept() - before) != samples)
        state.SkipWithError("not every sample reached its live buffer");
    state.counters["allocations_per_sample"] = double(allocations.load() - allocationsBefore) / samples;
    state.counters["time_per_sample"] = benchmark::Counter(samples,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SamplePath_16x1kHz)->Unit(benchmark::kMillisecond);

// 16 signals at 10 kHz, one message per step, as the board sends a plot screen's
// samples; every lateEvery-th message (0: none, up to every 2nd) comes 1.5 s late, after
// the 15,000 messages sent meanwhile, as over a congested access point. Nothing is lost: the late
// samples take their places among the newer ones, and the figures of the run in order
// and of the late one are compared, with the bytes a signal's chart windows keep.
void SamplePathLate_16x10kHz(benchmark::State &state)
{
    constexpr int Rate = 10'000;
    constexpr uint64_t StepNs = 1'000'000'000 / Rate;
    constexpr int64_t DelaySteps = Rate * 3 / 2;
    const int64_t lateEvery = state.range(0);
    PlottedModel model(Rate);
    DataChannel *channel = model.signalModel.interface().dataChannel();
    // The values repeat each second; only the base time differs.
    std::vector<QByteArray> messages = stepMessages(Rate);
    // The steps of the late messages, oldest first, in a ring made once.
    std::vector<int64_t> held(size_t(DelaySteps) + 1);
    size_t oldestHeld = 0;
    size_t heldCount = 0;
    int64_t step = 0;
    const auto send = [&](int64_t sent) {
        QByteArray &message = messages[size_t(sent % Rate)];
        qToLittleEndian<uint64_t>(uint64_t(sent + 1) * StepNs, message.data() + protocol::DataHeader::BaseTime);
        channel->parsePacket(message);
    };
    const auto feedSecond = [&] {
        for (int m = 0; m < Rate; ++m, ++step) {
            if (lateEvery > 0 && step % lateEvery == lateEvery - 1)
                held[(oldestHeld + heldCount++) % held.size()] = step;
            else
                send(step);
            while (heldCount > 0 && held[oldestHeld] + DelaySteps <= step) {
                send(held[oldestHeld]);
                oldestHeld = (oldestHeld + 1) % held.size();
                --heldCount;
            }
        }
    };
    // The first seconds fill the rings of raw samples and the windows up to their
    // steady size, as in a long run: a ring still filling costs the system's fresh pages.
    while (!model.full())
        feedSecond();
    const int64_t allocationsBefore = allocations.load();
    for (auto _ : state)
        feedSecond();
    const double samples = double(state.iterations()) * Signals * Rate;
    if (channel->lostSamples() != 0)
        state.SkipWithError("late samples were counted lost");
    // Each late sample took its place: only those still on their way are missing
    // among the kept ones (a message held last is newer than all of them).
    const QList<QPointF> kept = model.buffers.front()->rawPoints();
    qsizetype missing = 0;
    for (qsizetype i = 1; i < kept.size(); ++i)
        missing += qsizetype(std::lround((kept[i].x() - kept[i - 1].x()) * Rate)) - 1;
    const auto newestKeptStep = std::lround(kept.last().x() * Rate) - 1;
    qsizetype onTheirWay = 0;
    for (size_t i = 0; i < heldCount; ++i)
        onTheirWay += held[(oldestHeld + i) % held.size()] < newestKeptStep ? 1 : 0;
    if (missing != onTheirWay)
        state.SkipWithError("a late sample did not take its place");
    // What a signal's chart windows keep: bounded by their widths, however many came late.
    double windowPoints = 0;
    for (int w = 0; w < model.buffers.front()->windowCount(); ++w)
        windowPoints += double(model.buffers.front()->points(w).size());
    state.counters["window_bytes_per_signal"] = windowPoints * sizeof(QPointF);
    state.counters["allocations_per_sample"] = double(allocations.load() - allocationsBefore) / samples;
    state.counters["time_per_sample"] = benchmark::Counter(samples,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SamplePathLate_16x10kHz)->Arg(0)->Arg(100)->Arg(10)->Arg(2)->Unit(benchmark::kMillisecond);

// An hour of 16 x 1 kHz into the live buffers: what they keep stays within their
// stated capacity (the longest x range at the signal's rate).
void LiveBuffersAfterOneHour_16x1kHz(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<std::unique_ptr<ActiveScalar>> buffers;
        for (int s = 0; s < Signals; ++s)
            buffers.push_back(std::make_unique<ActiveScalar>(nullptr, 0, MessagesPerSecond, Buckets, XRanges));
        for (uint64_t ms = 1; ms <= 3600 * 1000; ++ms)
            for (int s = 0; s < Signals; ++s)
                buffers[size_t(s)]->addData({ms * 1'000'000, std::sin(0.001 * double(ms) * (s + 1))});
        double keptBytes = 0;
        double capacityBytes = 0;
        double windowPoints = 0;
        for (const auto &buffer : buffers) {
            keptBytes += double(buffer->rawSampleCount()) * sizeof(ActiveScalar::RawBufferData);
            capacityBytes += double(buffer->rawCapacity()) * sizeof(ActiveScalar::RawBufferData);
            for (int w = 0; w < buffer->windowCount(); ++w)
                windowPoints += double(buffer->points(w).size());
        }
        if (keptBytes > capacityBytes)
            state.SkipWithError("the live buffers keep more than their capacity");
        state.counters["raw_bytes_kept"] = keptBytes;
        state.counters["raw_bytes_capacity"] = capacityBytes;
        state.counters["window_bytes"] = windowPoints * sizeof(QPointF);
    }
}
BENCHMARK(LiveBuffersAfterOneHour_16x1kHz)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
