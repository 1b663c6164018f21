// Decoding of monitoring data messages into samples: 16 scalar doubles streamed at
// 1 kHz, and 64 at 10 kHz, in the messages the simulated board sends for one second of
// its model (each message as full as one packet allows). Reported as samples per
// second and nanoseconds per sample, each sample handed to a sink that reads its
// value. The board's own side is measured too: the time it takes to produce one second
// of 64 signals at 10 kHz, which must stay well below a second for it to keep up.

#include "BoardControlChannel.h"
#include "BoardFrame.h"
#include "BoardLink.h"
#include "BoardMonitoringControl.h"
#include "BoardMonitoringData.h"
#include "BoardSimulator.h"
#include "DataChannel.h"
#include "DatalinkManager.h"
#include "MonitoringModelFile.h"
#include "StreamSink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QtEndian>

#include <chrono>
#include <cstring>
#include <optional>

namespace {

class SummingSink : public monitoring::StreamSink
{
public:
    void onActivationAck(uint16_t) override {}
    void onSample(uint16_t, std::span<const uint8_t> element, uint64_t timestamp) override
    {
        double value = 0;
        std::memcpy(&value, element.data(), sizeof value);
        sum += value;
        last = timestamp;
        ++count;
    }
    double sum = 0;
    uint64_t last = 0;
    int64_t count = 0;
};

QByteArray setSignal(uint16_t ref, int32_t rate)
{
    QByteArray request(5 + 16, '\0');
    qToLittleEndian<int16_t>(15, request.data());
    qToLittleEndian<uint16_t>(uint16_t(request.size()), request.data() + 2);
    qToLittleEndian<uint16_t>(ref, request.data() + 5);
    qToLittleEndian<int32_t>(rate, request.data() + 9);
    qToLittleEndian<uint16_t>(8, request.data() + 13);
    request[17] = 1;
    return request;
}

// A board running a model of sines at one rate, streaming each of them to a USB link;
// its data messages are collected.
struct StreamingBoard
{
    StreamingBoard(int streams, int rate)
    {
        QByteArray json = R"({"types": [{"name": "double", "id": 0}], "stepNanoseconds": )"
                          + QByteArray::number(1'000'000'000 / rate) + R"(, "signals": [)";
        for (int i = 1; i <= streams; ++i)
            json += (i > 1 ? "," : "") + QByteArray(R"({"ref": )") + QByteArray::number(i)
                    + R"(, "type": "double", "rate": )" + QByteArray::number(rate)
                    + R"(, "wave": {"kind": "sine", "amplitude": 1, "period": )" + QByteArray::number(100 + i) + "}}";
        QString error;
        model = MonitoringModelFile::parse(json + "]}", &error);
        if (!model)
            qFatal("%s", qPrintable(error));
        auto &state = qobject_cast<BoardControlChannel *>(board.channel(1))->state();
        state.openServices[10] = true;
        state.appStatus = 3;
        qobject_cast<BoardMonitoringControl *>(board.channel(2))->setModel(*model);
        data = qobject_cast<BoardMonitoringData *>(board.channel(3));
        data->setTicking(false);
        BoardLink *link = board.attachLink(BoardLinkType::USB);
        QObject::connect(&board, &BoardSimulator::frameSent,
                         [this](BoardLinkType, uint16_t channel, const QByteArray &frame, bool) {
                             if (channel == 3)
                                 messages << frame.mid(6);
                         });
        for (uint16_t ref = 1; ref <= streams; ++ref)
            link->receiveStream(BoardFrameCodec::encode(2, setSignal(ref, rate)));
    }

    std::optional<MonitoringModel> model;
    BoardSimulator board;
    BoardMonitoringData *data = nullptr;
    QList<QByteArray> messages;
};

// The data messages of the first second of the board's model.
QList<QByteArray> boardMessages(int streams, int rate)
{
    StreamingBoard board(streams, rate);
    board.data->produce(int64_t(1'000'000'000));
    return board.messages;
}

void decodeSamples(benchmark::State &state, int streams, int rate)
{
    const QList<QByteArray> messages = boardMessages(streams, rate);
    DatalinkManager manager;
    monitoring::DataChannel channel(&manager, &manager);
    SummingSink sink;
    for (uint16_t ref = 1; ref <= streams; ++ref)
        channel.registerStream(ref, 0, 8, false, &sink);
    for (auto _ : state) {
        for (const QByteArray &message : messages)
            emit manager.DataReady(3, message);
    }
    benchmark::DoNotOptimize(sink.sum);
    const auto perRound = double(sink.count) / double(state.iterations());
    if (perRound != double(streams) * rate)
        state.SkipWithError("the board's messages did not hold one second of every stream");
    state.counters["messages"] = double(messages.size());
    state.counters["samples_per_second"] = benchmark::Counter(double(sink.count), benchmark::Counter::kIsRate);
    // Seconds per sample, shown with its SI prefix ("85.2n" is 85.2 ns).
    state.counters["time_per_sample"] = benchmark::Counter(double(sink.count),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DecodeSamples_16x1kHz(benchmark::State &state)
{
    decodeSamples(state, 16, 1000);
}
BENCHMARK(DecodeSamples_16x1kHz)->Unit(benchmark::kMicrosecond);

void DecodeSamples_64x10kHz(benchmark::State &state)
{
    decodeSamples(state, 64, 10000);
}
BENCHMARK(DecodeSamples_64x10kHz)->Unit(benchmark::kMillisecond);

// The board producing its data messages for 64 signals at 10 kHz, a second of its
// clock per round in the steps of its ticks; real_time_share is the share of a second
// that this takes.
void BoardProducesSecond_64x10kHz(benchmark::State &state)
{
    constexpr int Streams = 64;
    constexpr int Rate = 10000;
    StreamingBoard board(Streams, Rate);
    const int64_t tick = std::chrono::nanoseconds(BoardMonitoringData::TickInterval).count();
    int64_t now = 0;
    qsizetype messages = 0;
    for (auto _ : state) {
        for (int64_t end = now + 1'000'000'000; now < end;) {
            now += tick;
            board.data->produce(now);
        }
        messages += board.messages.size();
        board.messages.clear();
    }
    if (board.data->lastStep() != now / (1'000'000'000 / Rate))
        state.SkipWithError("the board did not reach the end of its clock");
    state.counters["messages_per_second"] = double(messages) / double(state.iterations());
    state.counters["real_time_share"] = benchmark::Counter(double(state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BoardProducesSecond_64x10kHz)->Unit(benchmark::kMillisecond);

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
