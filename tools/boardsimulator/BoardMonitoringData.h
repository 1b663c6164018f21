#pragma once

#include "BoardChannel.h"
#include "BoardLink.h"
#include "MonitoringModel.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <limits>

// The board's monitoring data channel (channel 3, unreliable): it streams the
// elements the host asked for while the monitoring service is open and the
// application runs. The model advances one step every stepNanoseconds of the board's
// clock; a stream sends the element's value at every step that is a multiple of its
// decimation, stamped with the step's time (step × stepNanoseconds), so the
// timestamps of a stream rise strictly and each value follows from its timestamp.
//
// A data message holds the samples of consecutive steps, in step order and, within a
// step, in the order the streams were started; it fits into one packet. A record
// carries the data offset when the variable is not a scalar or is a bus (the rule the
// host applies to its side of the stream).
class BoardMonitoringData : public BoardChannel
{
    Q_OBJECT

public:
    static constexpr uint16_t Number = 3;
    static constexpr qsizetype MaxPayload = 1018;
    static constexpr qsizetype HeaderSize = 12;
    // Short, so that a fast stream goes out in small bursts, as a board sends as it goes.
    static constexpr std::chrono::milliseconds TickInterval{2};
    // How far back of its clock a late tick still sends; older steps are lost, as on a
    // board whose buffer overflowed.
    static constexpr std::chrono::nanoseconds MaxCatchUp{std::chrono::seconds(1)};
    // How long a late board's thread sends on in one turn of its event loop, and how much
    // of its clock it sends between looks at the time (at the plot screen's load, 64
    // streams of 10 kHz, 3,200 samples).
    static constexpr std::chrono::milliseconds TurnBudget{20};
    static constexpr std::chrono::nanoseconds SliceSpan{std::chrono::milliseconds(5)};

    struct Stream
    {
        QPointer<BoardLink> link;
        uint16_t referenceId = 0;
        uint16_t modelReference = 0;
        int32_t rate = 0;
        uint16_t elementSize = 0;
        uint16_t dataOffset = 0;
        uint8_t variableKind = 0;
        int64_t decimation = 1; // the stream sends every decimation-th step
        bool withOffset = false;
    };

    explicit BoardMonitoringData(BoardSimulator *board);

    // The model whose values are streamed; it must outlive its use here. Streams end.
    void setModel(const MonitoringModel *model);
    // Starts a stream of the element at dataOffset, or changes the rate of one that
    // runs. The caller has checked the request against the model.
    void startStream(BoardLink *link, uint16_t referenceId, uint16_t modelReference, int32_t rate, uint16_t elementSize,
                     uint16_t dataOffset, uint8_t variableKind);
    void stopStream(uint16_t referenceId, uint16_t dataOffset);
    void stopAll();
    const QList<Stream> &streams() const { return m_streams; }

    // True while the monitoring service is open and the application runs.
    bool serving() const;
    // Sends the samples of every step up to the time nowNanoseconds of the board's clock,
    // or of at most maxSteps steps from the first not sent yet.
    void produce(int64_t nowNanoseconds, int64_t maxSteps = std::numeric_limits<int64_t>::max());
    // Without ticking, only produce sends samples (for tests that set the clock).
    // With it, the board's clock drives produce while streams run.
    void setTicking(bool ticking);
    int64_t lastStep() const { return m_lastStep; }
    // The board's clock leaps forward: the steps it skipped were never sent, and only
    // the last second of them is sent late, as on a board whose buffer overflowed.
    void jumpClock(std::chrono::nanoseconds by);
    // The board's clock starts again at `at`, as when its model restarts, while its
    // streams and link go on: the next samples are stamped from there.
    void restartClock(std::chrono::nanoseconds at);
    // A lossy link: every n-th data message is not sent (0: every message is). The
    // samples of the messages not sent are counted.
    void setLossEvery(int n) { m_lossEvery = n; }
    qint64 samplesNotSent() const { return m_samplesNotSent; }
    // Samples of steps that a tick came too late to send (beyond MaxCatchUp), and of
    // clock jumps: the board's own loss, said in the log as it happens.
    qint64 samplesSkipped() const { return m_samplesSkipped; }
    // How far back a late tick still sends (MaxCatchUp unless told): a test whose board
    // runs short of time on a loaded machine sends everything, late.
    void setCatchUp(std::chrono::nanoseconds catchUp) { m_catchUp = catchUp; }
    // A link that reorders: every n-th data message sent goes after the one that
    // follows it (0: none). One held back when the streams end is counted as not sent.
    void setSwapEvery(int n) { m_swapEvery = n; }
    // A link that repeats: every n-th data message sent goes twice (0: none).
    void setRepeatEvery(int n) { m_repeatEvery = n; }
    // A link that delays: every n-th data message sent goes that much later, after
    // those sent meanwhile (0: none).
    void setDelayEvery(int n, std::chrono::milliseconds by)
    {
        m_delayEvery = n;
        m_delay = by;
    }

    void handleMessage(BoardLink *link, const QByteArray &payload, bool reliable) override;
    void linkDetached(BoardLink *link) override;

private:
    void tick();
    void sendMessage(BoardLink *link, const QByteArray &records, int count, int64_t baseTime);
    void reportSkipped(int64_t firstStep, int64_t lastStep);

    const MonitoringModel *m_model = nullptr;
    QList<Stream> m_streams;
    QTimer m_ticker;
    // The board's clock: the time since the channel was made, plus its jumps.
    int64_t clockNanoseconds() const;

    QElapsedTimer m_clock;
    std::chrono::nanoseconds m_clockJump{0};
    bool m_ticking = true;
    int64_t m_lastStep = 0;
    std::chrono::nanoseconds m_catchUp = MaxCatchUp;
    int m_lossEvery = 0;
    int m_swapEvery = 0;
    int m_repeatEvery = 0;
    int m_delayEvery = 0;
    std::chrono::milliseconds m_delay{0};
    qint64 m_messages = 0;
    qint64 m_messagesSent = 0;
    // The message held back to go after the next one, and its samples.
    QPointer<BoardLink> m_heldLink;
    QByteArray m_held;
    int m_heldCount = 0;
    qint64 m_samplesNotSent = 0;
    qint64 m_samplesSkipped = 0;
};
