#pragma once

#include "AbstractService.h"
#include "RunBelowTheNewest.h"
#include "StreamTimeGrid.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <chrono>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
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
// grid (its rate), so a gap in a stream's time stamps tells how many went missing, as
// far as the time between their arrivals on the host's monotonic clock could have
// carried them: a gap further than that is the board's clock moving ahead, said once in
// the log, and counts nothing.
// Datagrams may also come late or twice, so a gap counts only once the stream has run
// on past it by the late window, when no sample of it can still come: what the count
// says is never taken back. A sample older than that window is too late for its gap
// and costs at most its own place; only when such samples go on coming while the
// stream's clock stands still has the board's clock started again: the sink hears of
// it before the sample that told it, and samples of the clock before that still come
// are kept from it, so that the charts go on with the new clock. Until the new clock
// is told, its samples that the grid before still reaches go to that grid: the new
// clock's grid counts no gap over those places, as a sample of it may have come there
// to the other grid; nor over the places of samples that came to no grid while the
// candidate followed another run of the clock (late ones of the clock before). Samples
// older than the newest that come in order, one step after the other and a few
// datagrams in a row each as far on as the host's clock ran (or a few ms later), and not
// only to places that had their samples, are a clock that started again below the
// newest, told or not, when the stream goes on from them at their pace or ahead of it
// (late datagrams of one clock never come so, a link sending its last ones again may): the
// stream's way on from its newest counts nothing, nor do the gaps then open, and only
// the new clock's own datagrams bound how far it can have run from there. A stream that
// ends leaves its open gaps uncounted, as they were seen neither lost nor filled (over a
// link that delays datagrams, something of a stream is nearly always on its way).
// Datagrams that reached this computer but that the program could not read in time
// (its socket's buffer or its own queue was full) are no loss of the link: the link
// says where in the line of datagrams that happened, and the samples of the gaps that
// open there are counted apart, as the program's own (unreadSamples).
// The count and the charts agree: a sample that comes when its stream has run on more
// than the late window past it is not handed on where its place is decided already
// (counted lost, or drawn: a repeat), and the log says how many came so, once for a
// stream and again at most once in TooLateReportInterval.
// A datagram's arrival is when it reached this computer, as the link says, not when the
// program read it: a program that falls behind and catches up reads each datagram
// sooner after the one before than the board sent it, which would make any gap look like
// the board's clock moving ahead. Where the link does not say (USB), it is when the
// program reads the packet.
class DataChannel : public AbstractService
{
    Q_OBJECT

public:
    static constexpr DatalinkChannelId Channel = 3;
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // Losses are logged and announced once in this time at most, the first at once.
    static constexpr std::chrono::milliseconds LossReportInterval{1000};
    static constexpr std::chrono::nanoseconds LongestGap = StreamTimeGrid::LongestGap;
    static constexpr std::chrono::nanoseconds LateWindow = StreamTimeGrid::LateWindow;
    static constexpr size_t MaxOpenGaps = StreamTimeGrid::MaxOpenGaps;
    static constexpr std::chrono::nanoseconds ArrivalSlack = StreamTimeGrid::ArrivalSlack;
    // A board's clock that started again is told by what follows it: samples too old
    // for the stream's clock keep coming for this long, on the host's clock, while
    // nothing newer of the clock before arrives. A datagram that is merely late never
    // holds the stream's newest samples back for this long.
    static constexpr std::chrono::milliseconds ClockRestartWait{10000};
    // Samples of a stream that came too late to be drawn are logged once for it, and
    // again at most this often while more come.
    static constexpr std::chrono::minutes TooLateReportInterval{1};
    // Streams from which nothing came for this many of their slowest step, and at least
    // SilenceFloor, are silent: the board stopped them, or its datagrams go elsewhere
    // (another program on this computer that talks to the board). Watched every
    // SilenceCheckInterval while streams are registered.
    static constexpr int SilenceSteps = 10;
    static constexpr std::chrono::milliseconds SilenceFloor{3000};
    static constexpr std::chrono::milliseconds SilenceCheckInterval{500};

    // now: the monotonic clock that tells a board clock that started again and bounds
    // what a gap can have lost, where the link does not say when a packet reached this
    // computer; tests step their own.
    DataChannel(QObject *parent, DatalinkManager *manager, Now now = Clock::now);
    // For tests that step the host's clock of a channel made for them.
    void setClock(Now now) { m_now = std::move(now); }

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
    // Whether the registered streams have been silent for longer than their rate allows.
    bool isSilent() const { return m_silent; }
    // How long nothing came of the registered streams (since they were registered, when
    // nothing came yet).
    Clock::duration silentFor() const { return m_now() - m_lastSample; }
    // How long the streams may stay silent, from the slowest step seen among them.
    std::chrono::nanoseconds silenceLimit() const;

    // Samples missing where the program itself lost datagrams of the link, once the
    // late window has passed without them.
    qint64 unreadSamples() const { return m_unreadSamples; }

public slots:
    // Compares the time since the last sample with silenceLimit; runs on its own timer
    // while streams are registered.
    void checkSilence();
    // The program lost datagrams of the link before the packets that come next.
    void programLostDatagrams();
    // The next packet of channel reached this computer at at.
    void packetReceivedAt(DatalinkChannelId channel, PacketReceivedAt at);

signals:
    // lostSamples grew; announced once per LossReportInterval at most.
    void lostSamplesChanged(qint64 lostSamples);
    // isSilent changed.
    void silenceChanged(bool silent);
    // unreadSamples grew; announced with lostSamplesChanged.
    void unreadSamplesChanged(qint64 unreadSamples);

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

    struct Stream
    {
        uint16_t valueSize = 0;
        StreamSink *sink = nullptr;
        // The grid of the board's clock, from the first sample on.
        std::optional<StreamTimeGrid> grid;
        // The samples that came older than the grid's newest since it last went on: when
        // they came as a run of the board's clock, the grid goes on with that run.
        RunBelowTheNewest below;
        // The samples the grid cannot take, followed on a grid of their own: a clock
        // that started again, or samples too late for their gaps. Its losses count
        // only once it has become the stream's grid, and only those seen since the
        // stream's grid last went on.
        std::optional<StreamTimeGrid> candidate;
        // As below, for the candidate: its first sample may be a late one of the clock
        // before, and the clock that started again come below it, in order.
        RunBelowTheNewest belowCandidate;
        qint64 candidateLosses = 0;
        qint64 candidateUnread = 0;
        Clock::time_point candidateSince;
        // The oldest and newest places of the samples that neither grid took since the
        // stream's grid last went on and the candidate was made: the next candidate
        // judges none of them.
        std::optional<std::pair<uint64_t, uint64_t>> unseen;
        // The newest time stamp before the clock started again (0: none), until the
        // new clock passes it: a sample far ahead of the new clock may be of the one
        // before, still on its way.
        uint64_t beforeRestart = 0;
        // Samples kept back as too late for their decided places, and how many of them
        // the log has told, when.
        qint64 tooLate = 0;
        qint64 tooLateSaid = 0;
        Clock::time_point tooLateSaidAt;
    };

    // What becomes of a sample once its stream's time grid has seen it.
    enum class SampleFate : uint8_t {
        HandOn,       // to the sink, as every sample of the stream's clock
        ClockStarted, // to the sink, told first that the board's clock started again
        ClockBefore,  // kept back: of the clock before one that started again
        Decided,      // kept back: too late for a place drawn or counted lost already
    };

    // Takes one message from the start of bytes when it is there; false when more
    // bytes are needed.
    bool takeMessage(QByteArrayView bytes, Clock::time_point arrival);
    // Decodes one whole message that reached this computer at arrival.
    void parseArrived(QByteArrayView message, Clock::time_point arrival);
    // Follows the stream's time grid to the sample at timestamp, counting the samples
    // it skipped.
    SampleFate followTimeGrid(Stream &stream, uint64_t timestamp, Clock::time_point now);
    // A sample the stream's grid cannot take goes to its candidate grid, which becomes
    // the stream's once ClockRestartWait has passed: true then.
    bool followCandidate(Stream &stream, uint64_t timestamp, Clock::time_point now);
    // Counts a sample of the stream kept back as too late, and logs it as the interval allows.
    void keptBackTooLate(Stream &stream, uint16_t referenceId, uint16_t dataOffset, Clock::time_point now);
    void addLosses(qint64 count);
    void addUnread(qint64 count);
    void lossesChanged();
    void reportLosses();
    void setSilent(bool silent);

    QByteArray m_buffer;
    // When the next packet reached this computer, where the link said.
    std::optional<Clock::time_point> m_nextReceivedAt;
    std::vector<uint8_t> m_modes;         // by reference id
    std::vector<uint16_t> m_streamsPerId; // registered streams, by reference id
    QHash<uint32_t, Stream> m_streams;    // by protocol::streamKey
    qint64 m_lostSamples = 0;
    qint64 m_reportedLosses = 0;
    qint64 m_unreadSamples = 0;
    qint64 m_reportedUnread = 0;
    QTimer *m_lossReportTimer;
    QTimer *m_silenceTimer;
    Clock::time_point m_lastSample;
    bool m_silent = false;
    Now m_now;
};

} // namespace monitoring
