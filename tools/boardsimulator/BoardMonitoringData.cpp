/*
 * Streams a monitoring model's values to the host as data messages, paced by a board clock made of
 * an elapsed timer plus jumps. startStream and stopStream keep the list of streams and start or
 * stop the ticker. Each tick calls produce in slices until sending has caught up with the clock or
 * the turn's time is spent. produce picks the steps to send from m_lastStep, the catch-up window
 * and the clock, computes each variable once per step, and packs records per link. sendMessage
 * adds the header and applies the configured loss, swap, delay and repeat before sending.
 */
#include "BoardMonitoringData.h"

#include "BoardBytes.h"
#include "BoardControlChannel.h"
#include "BoardSimulator.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

Q_LOGGING_CATEGORY(lcBoardMonitoringData, "BoardSimulator.MonitoringData")

namespace {

constexpr uint16_t OpenCloseMonitoring = 10;
constexpr uint8_t Running = 3;
constexpr int16_t Samples = 1;

} // namespace

BoardMonitoringData::BoardMonitoringData(BoardSimulator *board)
    : BoardChannel(board, Number)
{
    m_clock.start();
    // The ticker is never started here; startStream and setTicking start it once there is a
    // stream.
    m_ticker.setInterval(TickInterval);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &BoardMonitoringData::tick);
}

void BoardMonitoringData::setModel(const MonitoringModel *model)
{
    m_model = model;
    stopAll();
}

bool BoardMonitoringData::serving() const
{
    // Channel 1 must be a BoardControlChannel; if it is absent or of another type, the board is
    // not serving, and produce ends every stream.
    const auto *control = qobject_cast<BoardControlChannel *>(board()->channel(1));
    return control && control->state().openServices.value(OpenCloseMonitoring) && control->state().appStatus == Running;
}

void BoardMonitoringData::startStream(BoardLink *link, uint16_t referenceId, uint16_t modelReference, int32_t rate,
                                      uint16_t elementSize, uint16_t dataOffset, uint8_t variableKind)
{
    const MonitoringModel::Variable *variable = m_model ? m_model->streamable(referenceId) : nullptr;
    if (!variable)
        return;
    Stream stream;
    stream.link = link;
    stream.referenceId = referenceId;
    stream.modelReference = modelReference;
    stream.rate = rate;
    stream.elementSize = elementSize;
    stream.dataOffset = dataOffset;
    stream.variableKind = variableKind;
    // A rate is in samples per second; 0 asks for every step.
    const double stepsPerSecond = 1e9 / double(m_model->stepNanoseconds);
    // Example: a 100,000 ns step gives 10,000 steps per second, so a rate of 1000 gives a
    // decimation of 10. Rates above the step rate round to 1.
    stream.decimation = rate > 0 ? std::max<int64_t>(1, std::llround(stepsPerSecond / rate)) : 1;
    stream.withOffset = variable->shape.layoutKind != 0 || m_model->isBus(*variable) || dataOffset != 0;
    // A repeated start for the same referenceId and dataOffset replaces the running stream in
    // place. The stream keeps its order within a step and is not duplicated.
    for (Stream &running : m_streams) {
        if (running.referenceId == referenceId && running.dataOffset == dataOffset) {
            running = stream;
            return;
        }
    }
    // While no stream ran, produce was not called and m_lastStep lagged. Without this, an idle
    // spell would be reported as skipped samples and the last second of it sent late.
    if (m_streams.isEmpty() && m_ticking) {
        // The clock has run on without streams: they start from now.
        m_lastStep = std::max<int64_t>(m_lastStep, clockNanoseconds() / m_model->stepNanoseconds);
        m_ticker.start();
    }
    m_streams.append(stream);
}

void BoardMonitoringData::stopStream(uint16_t referenceId, uint16_t dataOffset)
{
    m_streams.removeIf([&](const Stream &s) { return s.referenceId == referenceId && s.dataOffset == dataOffset; });
    if (m_streams.isEmpty())
        m_ticker.stop();
}

void BoardMonitoringData::stopAll()
{
    m_streams.clear();
    m_ticker.stop();
    // A message held back for a swap has no follower any more, so its samples count as not sent.
    if (!m_held.isEmpty())
        m_samplesNotSent += m_heldCount;
    m_held.clear();
}

int64_t BoardMonitoringData::clockNanoseconds() const
{
    return m_clock.nsecsElapsed() + m_clockJump.count();
}

void BoardMonitoringData::jumpClock(std::chrono::nanoseconds by)
{
    m_clockJump += by;
}

void BoardMonitoringData::restartClock(std::chrono::nanoseconds at)
{
    // Example: with 5 s elapsed and at = 1 s, the jump becomes −4 s and the clock reads 1 s.
    m_clockJump = at - std::chrono::nanoseconds(m_clock.nsecsElapsed());
    // The step before `at`, so the next step sent is the one at `at`. With at = 1 s and a 100,000
    // ns step this is 9,999, and sending resumes at step 10,000.
    m_lastStep = m_model ? at.count() / m_model->stepNanoseconds - 1 : 0;
    qCInfo(lcBoardMonitoringData) << "The board's clock starts again at" << at.count() << "ns";
}

void BoardMonitoringData::setTicking(bool ticking)
{
    m_ticking = ticking;
    if (ticking && !m_streams.isEmpty())
        m_ticker.start();
    else
        m_ticker.stop();
}

void BoardMonitoringData::handleMessage(BoardLink *, const QByteArray &payload, bool)
{
    qCDebug(lcBoardMonitoringData) << "Ignoring" << payload.size() << "bytes the host sent on the data channel";
}

void BoardMonitoringData::linkDetached(BoardLink *link)
{
    // A QPointer that is already null marks a stream whose link was destroyed, so those streams go
    // too.
    m_streams.removeIf([link](const Stream &s) { return s.link == link || !s.link; });
}

void BoardMonitoringData::tick()
{
    // A board that fell behind its clock (its thread held on a loaded machine) sends
    // what it took in turns of at most TurnBudget, one turn right after the other: its
    // heartbeat and its answers, which wait for the same thread, never wait behind the
    // whole backlog (a second of it at the plot screen's load is 640,000 samples). A
    // turn sends on while it has time, so that a thread that also draws a window
    // still catches up.
    if (!m_model)
        return;
    const int64_t stepNanoseconds = m_model->stepNanoseconds;
    // Example: a 100,000 ns step gives slices of 50 steps. A step longer than 5 ms still gives one
    // step per slice.
    const int64_t sliceSteps = std::max<int64_t>(1, SliceSpan.count() / stepNanoseconds);
    QElapsedTimer turn;
    turn.start();
    bool behind = false;
    do {
        const int64_t now = clockNanoseconds();
        produce(now, sliceSteps);
        // The ticker stops when produce ends the streams, which also ends this loop.
        behind = m_ticker.isActive() && m_lastStep < now / stepNanoseconds;
    } while (behind && turn.elapsed() < TurnBudget.count());
    // An interval of 0 runs the next turn as soon as the event loop has handled what waits, such
    // as heartbeats and answers.
    const auto interval = behind ? std::chrono::milliseconds(0) : TickInterval;
    if (m_ticker.intervalAsDuration() != interval)
        m_ticker.setInterval(interval);
}

void BoardMonitoringData::produce(int64_t nowNanoseconds, int64_t maxSteps)
{
    if (!m_model)
        return;
    const int64_t stepNanoseconds = m_model->stepNanoseconds;
    const int64_t now = nowNanoseconds / stepNanoseconds;
    const int64_t catchUpSteps = std::max<int64_t>(1, m_catchUp.count() / stepNanoseconds);
    // Example: with 100,000 ns steps and a 1 s catch-up (10,000 steps), m_lastStep = 100 and now =
    // 20,100 give first = 10,101. Steps 101 to 10,100 are reported skipped.
    const int64_t first = std::max(m_lastStep + 1, now - catchUpSteps + 1);
    const int64_t skippedFrom = m_lastStep + 1;
    // With no streams, the clock is simply followed and nothing is reported as skipped.
    if (m_streams.isEmpty()) {
        m_lastStep = std::max(m_lastStep, now);
        m_ticker.stop();
        return;
    }
    if (first > skippedFrom)
        reportSkipped(skippedFrom, first - 1);
    if (!serving()) {
        m_lastStep = std::max(m_lastStep, now);
        qCDebug(lcBoardMonitoringData) << "The model stopped: ending" << m_streams.size() << "streams";
        stopAll();
        return;
    }
    // When the backlog exceeds maxSteps, only maxSteps steps are sent; m_lastStep then lags behind
    // now and tick sends on.
    const int64_t last = now - first >= maxSteps ? first + maxSteps - 1 : now;
    m_lastStep = std::max(m_lastStep, last);

    // Each streamed variable's value is computed once per step, however many of its
    // elements are streamed; the values are written into buffers made once per call.
    struct Source
    {
        const MonitoringModel::Variable *variable;
        QByteArray value;
        int64_t step = -1;
    };
    std::vector<Source> sources;
    std::vector<size_t> sourceOf; // by stream
    for (const Stream &stream : std::as_const(m_streams)) {
        const MonitoringModel::Variable *variable = m_model->streamable(stream.referenceId);
        const auto known = std::find_if(sources.begin(), sources.end(),
                                        [variable](const Source &s) { return s.variable == variable; });
        if (known != sources.end()) {
            sourceOf.push_back(size_t(known - sources.begin()));
            continue;
        }
        sourceOf.push_back(sources.size());
        // A variable the model no longer offers gets an empty buffer, and its streams are passed
        // over below.
        sources.push_back({variable, QByteArray(variable ? m_model->valueSize(*variable) : 0, '\0')});
    }

    struct Pending
    {
        BoardLink *link;
        QByteArray records;
        int count = 0;
        int64_t baseTime = 0;
    };
    std::vector<Pending> pending; // by link, usually one
    for (int64_t step = first; step <= last; ++step) {
        const int64_t time = step * stepNanoseconds;
        for (qsizetype i = 0; i < m_streams.size(); ++i) {
            const Stream &stream = m_streams[i];
            // Steps off the stream's decimation and streams whose link is gone send nothing.
            if (step % stream.decimation != 0 || !stream.link)
                continue;
            Source &source = sources[sourceOf[size_t(i)]];
            // The element must lie wholly inside the variable's value; otherwise the record is
            // left out.
            if (!source.variable || stream.dataOffset + stream.elementSize > source.value.size())
                continue;
            // A value is computed only on the first stream of its variable that needs it at this
            // step.
            if (source.step != step) {
                m_model->writeValueAt(*source.variable, step, source.value.data());
                source.step = step;
            }
            auto message = std::find_if(pending.begin(), pending.end(),
                                        [&](const Pending &p) { return p.link == stream.link; });
            if (message == pending.end()) {
                pending.push_back({stream.link, QByteArray(), 0, 0});
                message = pending.end() - 1;
                message->records.reserve(MaxPayload);
            }
            // A record is a u16 reference id, an i32 time offset from the message's base time, an
            // optional u16 data offset, then the element's bytes.
            const qsizetype recordSize = 6 + (stream.withOffset ? 2 : 0) + stream.elementSize;
            // A message ends where the next record would not fit into its packet, or
            // its time would not fit into the record's 32-bit offset.
            if (!message->records.isEmpty()
                && (HeaderSize + message->records.size() + recordSize > MaxPayload
                    || time - message->baseTime > std::numeric_limits<int32_t>::max())) {
                sendMessage(stream.link, message->records, message->count, message->baseTime);
                message->records.clear();
                message->count = 0;
            }
            if (message->records.isEmpty())
                message->baseTime = time;
            BoardBytes::append<uint16_t>(message->records, stream.referenceId);
            BoardBytes::append<int32_t>(message->records, int32_t(time - message->baseTime));
            if (stream.withOffset)
                BoardBytes::append<uint16_t>(message->records, stream.dataOffset);
            message->records.append(source.value.constData() + stream.dataOffset, stream.elementSize);
            ++message->count;
        }
    }
    for (const Pending &message : pending) {
        if (!message.records.isEmpty())
            sendMessage(message.link, message.records, message.count, message.baseTime);
    }
}

// A tick so late that steps beyond the catch-up were never sent: these samples are
// the board's loss, not the link's or the host's, and are said as such.
void BoardMonitoringData::reportSkipped(int64_t firstStep, int64_t lastStep)
{
    qint64 samples = 0;
    for (const Stream &stream : std::as_const(m_streams))
        samples += lastStep / stream.decimation - (firstStep - 1) / stream.decimation;
    m_samplesSkipped += samples;
    qCWarning(lcBoardMonitoringData).noquote()
        << QStringLiteral("The board's clock ran %1 s ahead of its sending: %2 samples were never sent")
               .arg(double(lastStep - firstStep + 1) * double(m_model->stepNanoseconds) / 1e9, 0, 'g', 3)
               .arg(samples);
}

void BoardMonitoringData::sendMessage(BoardLink *link, const QByteArray &records, int count, int64_t baseTime)
{
    // m_messages counts every message, the lost ones too. Lost ones do not advance m_messagesSent,
    // so the swap, delay and repeat counts see only sent messages.
    if (m_lossEvery > 0 && ++m_messages % m_lossEvery == 0) {
        m_samplesNotSent += count;
        return;
    }
    QByteArray message;
    BoardBytes::append<int16_t>(message, Samples);
    // The length covers the 12-byte header (command, length, 64-bit base time) plus the records.
    BoardBytes::append<uint16_t>(message, uint16_t(HeaderSize + records.size()));
    BoardBytes::append<int64_t>(message, baseTime);
    message += records;
    ++m_messagesSent;
    // Only one message is held at a time. It goes out after the next message that is not lost,
    // which makes the swap.
    if (m_swapEvery > 0 && m_messagesSent % m_swapEvery == 0 && m_held.isEmpty()) {
        m_heldLink = link;
        m_held = message;
        m_heldCount = count;
        return;
    }
    if (m_delayEvery > 0 && m_messagesSent % m_delayEvery == 0) {
        // The QPointer lets a delayed message find its link destroyed; its samples are then
        // counted as not sent instead.
        QTimer::singleShot(m_delay, this, [this, link = QPointer<BoardLink>(link), message, count] {
            if (link)
                send(link, message, false);
            else
                m_samplesNotSent += count;
        });
    } else {
        send(link, message, false);
    }
    // The repeat is sent right away, even when the first copy was delayed.
    if (m_repeatEvery > 0 && m_messagesSent % m_repeatEvery == 0)
        send(link, message, false);
    // The held message follows the one just sent. If its link is gone by then, its samples count
    // as not sent.
    if (!m_held.isEmpty()) {
        if (m_heldLink)
            send(m_heldLink, m_held, false);
        else
            m_samplesNotSent += m_heldCount;
        m_held.clear();
    }
}
