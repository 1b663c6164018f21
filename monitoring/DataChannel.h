#pragma once

#include "AbstractService.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <chrono>

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

class QTimer;

namespace monitoring {

class StreamSink;

// The host end of the monitoring data channel (channel 3, unreliable): it decodes
// the board's sample messages and hands each sample to the sink that registered its
// stream. Sample records carry no length, so the registry of streams tells the
// decoder how each one is laid out; a record it cannot place ends the decoding of its
// message. Lost or damaged messages are normal here and are dropped quietly, but the
// samples lost are counted: the board stamps the samples of a stream on a regular time
// grid (its rate), so a gap in a stream's time stamps tells how many went missing.
// Datagrams may also come late or twice, so a gap counts only once the stream has run
// on past it by the late window, when no sample of it can still come: what the count
// says is never taken back. A stream that ends leaves its open gaps uncounted, as they
// were seen neither lost nor filled (over a link that delays datagrams, something of a
// stream is nearly always on its way).
class DataChannel : public AbstractService
{
    Q_OBJECT

public:
    static constexpr DatalinkChannelId Channel = 3;
    // Losses are logged and announced once in this time at most, the first at once.
    static constexpr std::chrono::milliseconds LossReportInterval{1000};
    // A longer gap in a stream's time stamps is no loss but a board clock that jumped
    // (or a board's nonsense): the grid goes on from there and no sample counts as lost.
    static constexpr std::chrono::nanoseconds LongestGap = std::chrono::hours(24);
    // A time stamp at most this much older than its stream's newest is a sample that
    // came late or again; one further back is a board clock that started again (its
    // model restarted), and the grid starts afresh from there.
    static constexpr std::chrono::nanoseconds LateWindow = std::chrono::seconds(1);
    // The gaps of a stream that late samples may still fill; beyond these the oldest
    // counts as lost at once.
    static constexpr size_t MaxOpenGaps = 4096;

    DataChannel(QObject *parent, DatalinkManager *manager);

    // Registers the stream of the element at dataOffset of a variable, unless it is
    // registered already (the first registration is kept, with its open gaps; only the
    // step of its time grid is learnt anew, as the stream may have been asked for at
    // another rate). withOffset: the board sends the data offset in the records of this
    // reference id. valueSize: 1 to 16 bytes.
    void registerStream(uint16_t referenceId, uint16_t dataOffset, uint16_t valueSize, bool withOffset,
                        StreamSink *sink);
    // A stream that ends leaves its open gaps uncounted: they were not seen lost.
    void unregisterStream(uint16_t referenceId, uint16_t dataOffset);
    void clearStreams();
    // Decodes one whole message.
    void parsePacket(QByteArrayView message);
    // Samples missing from the time grids of the streams so far, once the late window
    // has passed without them.
    qint64 lostSamples() const { return m_lostSamples; }

signals:
    // lostSamples grew; announced once per LossReportInterval at most.
    void lostSamplesChanged(qint64 lostSamples);

protected slots:
    void dataReady(QByteArray packet) override;
    void start() override {}
    void pause() override {}
    void initialize() override {}

private:
    enum Mode : uint8_t {
        NoStream = 0,
        WithoutOffset = 1,
        WithOffset = 2,
    };

    // Samples missing between two received ones, on the grid of step; not counted yet.
    struct Gap
    {
        uint64_t from = 0;
        uint64_t to = 0;
        uint64_t step = 0;
        qint64 missing = 0;
    };

    struct Stream
    {
        uint16_t valueSize = 0;
        StreamSink *sink = nullptr;
        // The time grid: the newest time stamp, and the smallest step between two (0:
        // not seen yet).
        uint64_t lastTime = 0;
        uint64_t step = 0;
        // Within LateWindow of lastTime, oldest first.
        std::deque<Gap> gaps;
        // The newest time stamp before the clock started again (0: none): a sample
        // near it still on its way then is late, not a leap of the new clock.
        uint64_t beforeRestart = 0;
    };

    // Takes one message from the start of bytes when it is there; false when more
    // bytes are needed.
    bool takeMessage(QByteArrayView bytes);
    // Follows the stream's time grid to the sample at timestamp, counting the samples
    // it skipped.
    void followTimeGrid(Stream &stream, uint64_t timestamp);
    // A sample older than the stream's newest: it fills the gap it lies in, if any.
    static void fillGap(Stream &stream, uint64_t timestamp);
    // Counts the stream's gaps as lost, the oldest first: count of them, or all.
    void closeGaps(Stream &stream, size_t count = std::numeric_limits<size_t>::max());
    void addLosses(qint64 count);
    void lossesChanged();
    void reportLosses();

    QByteArray m_buffer;
    std::vector<uint8_t> m_modes;         // by reference id
    std::vector<uint16_t> m_streamsPerId; // registered streams, by reference id
    QHash<uint32_t, Stream> m_streams;    // by protocol::streamKey
    qint64 m_lostSamples = 0;
    qint64 m_reportedLosses = 0;
    QTimer *m_lossReportTimer;
};

} // namespace monitoring
