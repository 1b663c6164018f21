#include "DataChannel.h"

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

// The grid points strictly between two time stamps: a step half again as long as the
// grid's is one missing sample.
qint64 missingBetween(uint64_t from, uint64_t to, uint64_t step)
{
    const uint64_t span = to - from;
    if (step == 0 || span < step + step / 2)
        return 0;
    return qint64((span + step / 2) / step) - 1;
}

} // namespace

DataChannel::DataChannel(QObject *parent, DatalinkManager *manager)
    : AbstractService(parent, Channel, false, manager)
    , m_lossReportTimer(new QTimer(this))
{
    m_lossReportTimer->setSingleShot(true);
    m_lossReportTimer->setInterval(LossReportInterval);
    connect(m_lossReportTimer, &QTimer::timeout, this, [this] {
        if (m_lostSamples != m_reportedLosses)
            reportLosses();
    });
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
        registered->step = 0;
        return;
    }
    Stream stream;
    stream.valueSize = valueSize;
    stream.sink = sink;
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
}

void DataChannel::clearStreams()
{
    m_modes.clear();
    m_streamsPerId.clear();
    m_streams.clear();
}

void DataChannel::dataReady(QByteArray packet)
{
    if (m_buffer.isEmpty()) {
        // The usual case, a message in a packet of its own, is decoded in place.
        if (!takeMessage(packet))
            m_buffer = packet;
        return;
    }
    m_buffer.append(packet);
    if (takeMessage(m_buffer))
        m_buffer.clear();
}

bool DataChannel::takeMessage(QByteArrayView bytes)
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
    parsePacket(bytes.first(length));
    return true;
}

void DataChannel::parsePacket(QByteArrayView message)
{
    if (message.size() < DataHeader::Size
        || qFromLittleEndian<int16_t>(message.data() + DataHeader::Command) != DataHeader::Samples)
        return;
    // Unsigned, so that a board's nonsense wraps instead of overflowing.
    const uint64_t baseTime = qFromLittleEndian<uint64_t>(message.data() + DataHeader::BaseTime);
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
        followTimeGrid(*found, timestamp);
        // Copies: the sink may change the registry while it takes the sample.
        const uint16_t valueSize = found->valueSize;
        StreamSink *const sink = found->sink;
        sink->onSample(dataOffset, std::span<const uint8_t>(bytes + pos, valueSize), timestamp);
        pos += valueSize;
    }
}

void DataChannel::followTimeGrid(Stream &stream, uint64_t timestamp)
{
    if (timestamp == stream.lastTime)
        return; // a repeated sample
    constexpr auto window = uint64_t(LateWindow.count());
    if (stream.beforeRestart != 0) {
        if (timestamp > stream.lastTime + window && timestamp <= stream.beforeRestart
            && stream.beforeRestart - timestamp <= window)
            return;
        if (stream.lastTime + window >= stream.beforeRestart)
            stream.beforeRestart = 0;
    }
    if (timestamp < stream.lastTime) {
        if (stream.lastTime - timestamp <= window) {
            fillGap(stream, timestamp);
            return;
        }
        // The board's clock went back (its model started anew): the grid goes on from
        // here, and the gaps before are past filling.
        closeGaps(stream);
        stream.beforeRestart = stream.lastTime;
        stream.lastTime = timestamp;
        return;
    }
    if (stream.lastTime != 0) {
        const uint64_t step = timestamp - stream.lastTime;
        if (step > uint64_t(LongestGap.count())) {
            // Bounding the gap keeps the count below arithmetic limits and meaningful.
            qCDebug(lcDataChannel) << "eMonitor: time stamp" << timestamp << "jumps" << step
                                   << "ns ahead; no samples counted as lost";
        } else if (stream.step == 0 || step < stream.step) {
            // The smallest step seen is the stream's grid; until a smaller one shows
            // up, a gap among the first samples passes for it.
            stream.step = step;
        } else if (const qint64 missing = missingBetween(stream.lastTime, timestamp, stream.step); missing > 0) {
            stream.gaps.push_back({stream.lastTime, timestamp, stream.step, missing});
            if (stream.gaps.size() > MaxOpenGaps)
                closeGaps(stream, stream.gaps.size() - MaxOpenGaps);
        }
    }
    stream.lastTime = timestamp;
    // A sample as old as these gaps would be a new start of the clock, not a late one:
    // nothing can fill them any more.
    const auto open = std::find_if(stream.gaps.begin(), stream.gaps.end(),
                                   [&](const Gap &gap) { return timestamp - gap.to <= window; });
    closeGaps(stream, size_t(open - stream.gaps.begin()));
}

void DataChannel::fillGap(Stream &stream, uint64_t timestamp)
{
    // The gaps follow one another: the first that ends after the sample is its only one.
    const auto gap = std::upper_bound(stream.gaps.begin(), stream.gaps.end(), timestamp,
                                      [](uint64_t time, const Gap &g) { return time < g.to; });
    if (gap == stream.gaps.end() || !(gap->from < timestamp))
        return; // received already, or older than any gap
    // Each side keeps what it misses on the gap's grid; what is left over arrived.
    const qint64 before = std::min(missingBetween(gap->from, timestamp, gap->step), gap->missing);
    const qint64 after = std::min(missingBetween(timestamp, gap->to, gap->step), gap->missing - before);
    if (before + after == gap->missing)
        return; // off the grid, next to a sample received
    const auto at = gap - stream.gaps.begin();
    const Gap later{timestamp, gap->to, gap->step, after};
    gap->to = timestamp;
    gap->missing = before;
    if (after > 0)
        stream.gaps.insert(stream.gaps.begin() + at + 1, later);
    if (before == 0)
        stream.gaps.erase(stream.gaps.begin() + at);
}

void DataChannel::closeGaps(Stream &stream, size_t count)
{
    count = std::min(count, stream.gaps.size());
    if (count == 0)
        return;
    qint64 missing = 0;
    for (size_t i = 0; i < count; ++i)
        missing += stream.gaps[i].missing;
    stream.gaps.erase(stream.gaps.begin(), stream.gaps.begin() + qsizetype(count));
    if (missing > 0)
        addLosses(missing);
}

void DataChannel::addLosses(qint64 count)
{
    // A board can repeat long gaps without end: the total stops at the largest count.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    m_lostSamples = count > most - m_lostSamples ? most : m_lostSamples + count;
    lossesChanged();
}

void DataChannel::lossesChanged()
{
    if (!m_lossReportTimer->isActive())
        reportLosses();
}

void DataChannel::reportLosses()
{
    qCWarning(lcDataChannel).noquote()
        << QStringLiteral("Samples lost: %1, %2 in all").arg(m_lostSamples - m_reportedLosses).arg(m_lostSamples);
    m_reportedLosses = m_lostSamples;
    emit lostSamplesChanged(m_lostSamples);
    // Later losses wait for the interval and are reported together.
    m_lossReportTimer->start();
}

} // namespace monitoring
