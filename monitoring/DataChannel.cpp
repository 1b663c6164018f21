#include "DataChannel.h"

#include "DatalinkManager.h"
#include "MonitoringProtocol.h"
#include "StreamSink.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcDataChannel, "Monitoring.DataChannel")

namespace monitoring {

using namespace protocol;

namespace {

// The fields of a sample record, each read only when that many bytes are left.
struct SampleRecord
{
    static constexpr qsizetype ReferenceId = 2;
    static constexpr qsizetype TimeOffset = 4;
    static constexpr qsizetype DataOffset = 2;
};

constexpr qsizetype CommandAndLength = 4;

} // namespace

DataChannel::DataChannel(QObject *parent, DatalinkManager *manager, Now now)
    : AbstractService(parent, Channel, false, manager)
    , m_lossReportTimer(new QTimer(this))
    , m_silenceTimer(new QTimer(this))
    , m_now(std::move(now))
{
    m_silenceTimer->setInterval(SilenceCheckInterval);
    connect(m_silenceTimer, &QTimer::timeout, this, &DataChannel::checkSilence);
    m_lossReportTimer->setSingleShot(true);
    m_lossReportTimer->setInterval(LossReportInterval);
    connect(m_lossReportTimer, &QTimer::timeout, this, [this] {
        if (m_lostSamples != m_reportedLosses || m_unreadSamples != m_reportedUnread)
            reportLosses();
    });
    if (manager)
        connect(manager, &DatalinkManager::datagramsLostHere, this, &DataChannel::programLostDatagrams);
    if (manager)
        connect(manager, &DatalinkManager::packetReceivedAt, this, &DataChannel::packetReceivedAt);
}

void DataChannel::programLostDatagrams()
{
    for (Stream &stream : m_streams) {
        if (stream.grid)
            stream.grid->programLostDatagrams();
        if (stream.candidate)
            stream.candidate->programLostDatagrams();
    }
}

void DataChannel::packetReceivedAt(DatalinkChannelId channel, PacketReceivedAt at)
{
    if (channel == Channel)
        m_nextReceivedAt = at;
}

void DataChannel::registerStream(uint16_t referenceId, uint16_t dataOffset, uint16_t valueSize, bool withOffset,
                                 StreamSink *sink)
{
    if (valueSize == 0 || valueSize > MaxElementSize || !sink) {
        qCWarning(lcDataChannel) << "Refusing a stream of reference" << referenceId << "with values of" << valueSize
                                 << "bytes";
        return;
    }
    const uint32_t key = streamKey(dataOffset, referenceId);
    if (const auto registered = m_streams.find(key); registered != m_streams.end()) {
        // Its samples on their way still belong to it, late ones too.
        if (registered->grid)
            registered->grid->relearnStep();
        if (registered->candidate)
            registered->candidate->relearnStep();
        return;
    }
    Stream stream;
    stream.valueSize = valueSize;
    stream.sink = sink;
    if (m_streams.isEmpty()) {
        // The watch starts with the first stream: the board is given the limit from now.
        m_lastSample = m_now();
        m_silenceTimer->start();
    }
    m_streams.insert(key, std::move(stream));
    if (m_modes.size() <= referenceId) {
        m_modes.resize(size_t(referenceId) + 1, NoStream);
        m_streamsPerId.resize(size_t(referenceId) + 1, 0);
    }
    m_modes[referenceId] = withOffset ? WithOffset : WithoutOffset;
    ++m_streamsPerId[referenceId];
}

void DataChannel::unregisterStream(uint16_t referenceId, uint16_t dataOffset)
{
    const auto found = m_streams.find(streamKey(dataOffset, referenceId));
    if (found == m_streams.end())
        return;
    // Its open gaps go uncounted: what fills them may still be on its way.
    m_streams.erase(found);
    if (--m_streamsPerId[referenceId] == 0)
        m_modes[referenceId] = NoStream;
    if (m_streams.isEmpty()) {
        m_silenceTimer->stop();
        setSilent(false);
    }
}

void DataChannel::clearStreams()
{
    m_modes.clear();
    m_streamsPerId.clear();
    m_streams.clear();
    m_silenceTimer->stop();
    setSilent(false);
}

std::chrono::nanoseconds DataChannel::silenceLimit() const
{
    uint64_t slowest = 0;
    for (const Stream &stream : m_streams) {
        if (stream.grid)
            slowest = std::max(slowest, stream.grid->step());
        if (stream.candidate)
            slowest = std::max(slowest, stream.candidate->step());
    }
    // A step is at most LongestGap, so the product stays far from the largest count.
    const auto steps = std::chrono::nanoseconds(qint64(std::min<uint64_t>(slowest, LongestGap.count())) * SilenceSteps);
    return std::max<std::chrono::nanoseconds>(steps, SilenceFloor);
}

void DataChannel::checkSilence()
{
    if (m_streams.isEmpty())
        return;
    setSilent(m_now() - m_lastSample > silenceLimit());
}

void DataChannel::setSilent(bool silent)
{
    if (silent == m_silent)
        return;
    m_silent = silent;
    // The notice on screen is the monitor's; the log keeps when it came and went.
    if (silent)
        qCInfo(lcDataChannel).noquote()
            << QStringLiteral("No samples for %1 ms; streams registered: %2")
                   .arg(std::chrono::duration_cast<std::chrono::milliseconds>(m_now() - m_lastSample).count())
                   .arg(m_streams.size());
    else
        qCInfo(lcDataChannel) << "The streams are no longer silent";
    emit silenceChanged(silent);
}

void DataChannel::dataReady(QByteArray packet)
{
    // A message in pieces arrived with its last.
    const Clock::time_point arrival = std::exchange(m_nextReceivedAt, std::nullopt).value_or(m_now());
    if (m_buffer.isEmpty()) {
        // The usual case, a message in a packet of its own, is decoded in place.
        if (!takeMessage(packet, arrival))
            m_buffer = packet;
        return;
    }
    m_buffer.append(packet);
    if (takeMessage(m_buffer, arrival))
        m_buffer.clear();
}

bool DataChannel::takeMessage(QByteArrayView bytes, Clock::time_point arrival)
{
    if (bytes.size() < CommandAndLength) {
        qCDebug(lcDataChannel) << "eMonitor: Uncomplete package received. ";
        return true;
    }
    const int16_t command = qFromLittleEndian<int16_t>(bytes.data() + DataHeader::Command);
    const qsizetype length = qFromLittleEndian<uint16_t>(bytes.data() + DataHeader::Length);
    if (command >= 2) {
        qCDebug(lcDataChannel) << "eMonitor: unsupported command received";
        return true;
    }
    if (length < 5) {
        qCDebug(lcDataChannel) << "eMonitor: Uncomplete package received. ";
        return true;
    }
    if (bytes.size() < length)
        return false;
    parseArrived(bytes.first(length), arrival);
    return true;
}

void DataChannel::parsePacket(QByteArrayView message)
{
    parseArrived(message, m_now());
}

void DataChannel::parseArrived(QByteArrayView message, Clock::time_point arrival)
{
    if (message.size() < DataHeader::Size
        || qFromLittleEndian<int16_t>(message.data() + DataHeader::Command) != DataHeader::Samples)
        return;
    // Unsigned, so that a board's nonsense wraps instead of overflowing.
    const uint64_t baseTime = qFromLittleEndian<uint64_t>(message.data() + DataHeader::BaseTime);
    // The silence watch is on the program's own time: a backlog it works off is no silence.
    const Clock::time_point now = m_now();
    const auto *bytes = reinterpret_cast<const uint8_t *>(message.data());
    const qsizetype end = message.size();
    qsizetype pos = DataHeader::Size;
    while (end - pos >= SampleRecord::ReferenceId + SampleRecord::TimeOffset) {
        const uint16_t referenceId = qFromLittleEndian<uint16_t>(bytes + pos);
        const int32_t timeOffset = qFromLittleEndian<int32_t>(bytes + pos + SampleRecord::ReferenceId);
        pos += SampleRecord::ReferenceId + SampleRecord::TimeOffset;
        // A record of no registered stream has no known length: nothing after it can
        // be placed, so the rest of the message is dropped.
        const uint8_t mode = referenceId < m_modes.size() ? m_modes[referenceId] : uint8_t(NoStream);
        if (mode == NoStream)
            return;
        uint16_t dataOffset = 0;
        if (mode == WithOffset) {
            if (end - pos < SampleRecord::DataOffset)
                return;
            dataOffset = qFromLittleEndian<uint16_t>(bytes + pos);
            pos += SampleRecord::DataOffset;
        }
        const auto found = m_streams.find(streamKey(dataOffset, referenceId));
        if (found == m_streams.end() || end - pos < found->valueSize)
            return;
        const uint64_t timestamp = baseTime + uint64_t(int64_t(timeOffset));
        const SampleFate fate = followTimeGrid(*found, timestamp, arrival);
        // Copies: the sink may change the registry while it takes the sample.
        const uint16_t valueSize = found->valueSize;
        StreamSink *const sink = found->sink;
        if (fate == SampleFate::ClockStarted)
            sink->onClockRestarted(dataOffset);
        m_lastSample = now;
        if (m_silent)
            setSilent(false);
        if (fate == SampleFate::Decided)
            keptBackTooLate(*found, referenceId, dataOffset, now);
        if (fate == SampleFate::HandOn || fate == SampleFate::ClockStarted)
            sink->onSample(dataOffset, std::span<const uint8_t>(bytes + pos, valueSize), timestamp);
        pos += valueSize;
    }
}

DataChannel::SampleFate DataChannel::followTimeGrid(Stream &stream, uint64_t timestamp, Clock::time_point now)
{
    if (!stream.grid) {
        stream.grid.emplace(timestamp, now.time_since_epoch());
        return SampleFate::HandOn;
    }
    StreamTimeGrid &grid = *stream.grid;
    if (timestamp == grid.newest())
        return SampleFate::HandOn; // a repeated sample
    if (timestamp < grid.newest()) {
        stream.below.take(timestamp, now.time_since_epoch(), grid.step(), grid.received(timestamp));
        if (grid.reaches(timestamp)) {
            grid.fill(timestamp);
            return SampleFate::HandOn;
        }
        // Asked before the candidate may take the grid's place.
        const bool decided = grid.decided(timestamp);
        if (followCandidate(stream, timestamp, now))
            return SampleFate::ClockStarted;
        // Drawn, or counted lost: drawing it now would show what the count said was lost.
        return decided ? SampleFate::Decided : SampleFate::HandOn;
    }
    if (stream.beforeRestart != 0 && !StreamTimeGrid::withinLateWindow(grid.newest(), timestamp)) {
        // Far ahead of a clock that started again: the clock before, still on its way,
        // unless what follows says otherwise. The charts have gone on with the new clock.
        return followCandidate(stream, timestamp, now) ? SampleFate::ClockStarted : SampleFate::ClockBefore;
    }
    bool jumped = false;
    const uint64_t before = grid.newest();
    const bool anotherRun = stream.below.takeRun(timestamp, now.time_since_epoch());
    if (anotherRun) {
        // The board's clock started again below the newest while it stood still: the way
        // on is the new run's, and what the clock before's passages said of how far the
        // board's clock can have run says nothing of it. Nor does the new clock's time say
        // whether the clock before's late samples may still come: its open gaps go
        // uncounted, as when a restart is told.
        grid.forgetTheRunSoFar();
        qCInfo(lcDataChannel).noquote()
            << QStringLiteral("The board's clock ran again below %1 ns, in order at the link's pace: the way on to "
                              "%2 ns and the gaps then open count no samples lost")
                   .arg(before)
                   .arg(timestamp);
    }
    const qint64 lost = grid.advance(timestamp, now.time_since_epoch(), &jumped);
    if (jumped)
        qCInfo(lcDataChannel).noquote()
            << QStringLiteral("The board's clock moved ahead from %1 ns to %2 ns, further than the "
                              "link could carry in the time: no samples counted as lost")
                   .arg(before)
                   .arg(timestamp);
    if (timestamp > stream.beforeRestart)
        stream.beforeRestart = 0;
    if (stream.candidate) {
        // The stream's clock runs: what the candidate saw so far was late, not a
        // clock of its own. Its newest stays, so that no gap opens over what it saw;
        // nor does one open from there to the next sample it takes, which may be of
        // another run of the board's clock (one that started again).
        stream.candidate->forgetTheRunSoFar();
        stream.belowCandidate = {};
        stream.unseen.reset();
        stream.candidate->takeUnread();
        stream.candidateLosses = 0;
        stream.candidateUnread = 0;
        stream.candidateSince = now;
    }
    if (lost > 0)
        addLosses(lost);
    if (const qint64 unread = grid.takeUnread(); unread > 0)
        addUnread(unread);
    return SampleFate::HandOn;
}

bool DataChannel::followCandidate(Stream &stream, uint64_t timestamp, Clock::time_point now)
{
    if (!stream.candidate) {
        stream.candidate.emplace(timestamp, now.time_since_epoch());
        // The stream's grid reaches these places, and reaches further as it goes on: a
        // sample of a clock that started again that comes there goes to it, so the
        // candidate never saw it and does not judge them.
        stream.candidate->leaveUnjudged(StreamTimeGrid::reachedFrom(stream.grid->newest()),
                                        std::numeric_limits<uint64_t>::max());
        // Samples that came while the candidate before followed another run of the
        // board's clock went to no grid: they may be of this one.
        if (stream.unseen)
            stream.candidate->leaveUnseen(stream.unseen->first, stream.unseen->second);
        stream.unseen.reset();
        stream.belowCandidate = {};
        stream.candidateLosses = 0;
        stream.candidateSince = now;
        return false;
    }
    StreamTimeGrid &candidate = *stream.candidate;
    // What neither grid reaches is too late for both: it costs at most its own place.
    if (timestamp > candidate.newest() && StreamTimeGrid::withinLateWindow(candidate.newest(), timestamp)) {
        // A run below its newest that goes on past it is a clock of its own: what the
        // samples before it said of how far the board's clock can have run says nothing
        // of it.
        if (stream.belowCandidate.takeRun(timestamp, now.time_since_epoch()))
            candidate.forgetTheRunSoFar();
        bool jumped = false;
        stream.candidateLosses = saturatingAdd(stream.candidateLosses,
                                               candidate.advance(timestamp, now.time_since_epoch(), &jumped));
        stream.candidateUnread = saturatingAdd(stream.candidateUnread, candidate.takeUnread());
    } else if (timestamp != candidate.newest()) {
        if (timestamp < candidate.newest())
            stream.belowCandidate.take(timestamp, now.time_since_epoch(), candidate.step(),
                                       candidate.received(timestamp));
        if (timestamp < candidate.newest() && candidate.reaches(timestamp)) {
            candidate.fill(timestamp);
        } else {
            // No grid takes it: a grid of its run of the clock made later must not judge its place.
            stream.unseen = stream.unseen ? std::pair(std::min(stream.unseen->first, timestamp),
                                                      std::max(stream.unseen->second, timestamp))
                                          : std::pair(timestamp, timestamp);
        }
    }
    if (now - stream.candidateSince < ClockRestartWait)
        return false;
    // The clock before has stood still all this time: the board's clock started again.
    // The gaps open on the grid before go uncounted, as those of a stream that ends.
    const uint64_t before = stream.grid->newest();
    qCDebug(lcDataChannel) << "eMonitor: the board's clock went from" << before << "to" << candidate.newest();
    stream.beforeRestart = std::max(stream.beforeRestart, before);
    if (candidate.newest() > stream.beforeRestart)
        stream.beforeRestart = 0;
    stream.grid = std::move(stream.candidate);
    stream.candidate.reset();
    // What came below the candidate's newest came below the new grid's.
    stream.below = std::exchange(stream.belowCandidate, {});
    // The grid before reached no further than its newest: the new clock's places after
    // it are the new clock's alone.
    stream.grid->judgeAgainAfter(before);
    const qint64 lost = std::exchange(stream.candidateLosses, 0);
    if (lost > 0)
        addLosses(lost);
    if (const qint64 unread = std::exchange(stream.candidateUnread, 0); unread > 0)
        addUnread(unread);
    return true;
}

void DataChannel::keptBackTooLate(Stream &stream, uint16_t referenceId, uint16_t dataOffset, Clock::time_point now)
{
    ++stream.tooLate;
    if (stream.tooLateSaid > 0 && now - stream.tooLateSaidAt < TooLateReportInterval)
        return;
    qCInfo(lcDataChannel).noquote()
        << QStringLiteral("Samples of reference %1 at offset %2 came more than %3 s after newer ones, where they "
                          "had been drawn or counted lost already: not drawn, %4 so far")
               .arg(referenceId)
               .arg(dataOffset)
               .arg(std::chrono::duration_cast<std::chrono::seconds>(LateWindow).count())
               .arg(stream.tooLate);
    stream.tooLateSaid = stream.tooLate;
    stream.tooLateSaidAt = now;
}

void DataChannel::addLosses(qint64 count)
{
    // A board can repeat long gaps without end: the total stops at the largest count.
    m_lostSamples = saturatingAdd(m_lostSamples, count);
    lossesChanged();
}

void DataChannel::addUnread(qint64 count)
{
    m_unreadSamples = saturatingAdd(m_unreadSamples, count);
    lossesChanged();
}

void DataChannel::lossesChanged()
{
    if (!m_lossReportTimer->isActive())
        reportLosses();
}

void DataChannel::reportLosses()
{
    if (m_lostSamples != m_reportedLosses) {
        qCWarning(lcDataChannel).noquote()
            << QStringLiteral("Samples lost: %1, %2 in all").arg(m_lostSamples - m_reportedLosses).arg(m_lostSamples);
        m_reportedLosses = m_lostSamples;
        emit lostSamplesChanged(m_lostSamples);
    }
    if (m_unreadSamples != m_reportedUnread) {
        qCWarning(lcDataChannel).noquote()
            << QStringLiteral("Samples that reached this computer but that the program could not read in time: %1, "
                              "%2 in all")
                   .arg(m_unreadSamples - m_reportedUnread)
                   .arg(m_unreadSamples);
        m_reportedUnread = m_unreadSamples;
        emit unreadSamplesChanged(m_unreadSamples);
    }
    // Later losses wait for the interval and are reported together.
    m_lossReportTimer->start();
}

} // namespace monitoring
