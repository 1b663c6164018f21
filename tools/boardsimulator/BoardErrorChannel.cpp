/*
 * Serves the board's error channel, number 6: fixed-size host requests either set the log level
 * from byte 4 or ask for it. Each valid request is answered with a 4-byte packet that carries the
 * level, the LevelReply flag and no text. The first level change while a flood of warnings is
 * configured starts that flood. A single-shot timer sends the warnings in slices to every link,
 * pauses while any link has a large backlog, and splits long warnings into flagged parts.
 */
#include "BoardErrorChannel.h"

#include "BoardLink.h"
#include "BoardSimulator.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBoardErrorChannel, "BoardSimulator.ErrorChannel")

namespace {
constexpr uint8_t kSetLevel = 0;
constexpr uint8_t kGetLevel = 1;
constexpr uint8_t kWarningLevel = 3;
constexpr int kWarningsPerSlice = 500;
// The same 32 KiB bound limits both a link's unsent bytes and the text queued in one slice.
constexpr qint64 kFloodBacklog = 32 * 1024;
// A long warning goes in parts that each fit in one frame of the link.
constexpr qsizetype kPartBytes = 800;
// How long a slice waits when a link still holds too much unsent data.
constexpr std::chrono::milliseconds kFloodRetry{2};
} // namespace

BoardErrorChannel::BoardErrorChannel(BoardSimulator *board)
    : BoardChannel(board, 6)
{
    // A timer, not queued calls: those would keep the board's heartbeat timer waiting.
    m_floodTimer.setSingleShot(true);
    connect(&m_floodTimer, &QTimer::timeout, this, &BoardErrorChannel::sendWarningSlice);
}

// Header: level, flags, then the text length as two little-endian bytes.
QByteArray BoardErrorChannel::packet(uint8_t level, uint8_t flags, const QByteArray &text)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(level);
    bytes[1] = char(flags);
    bytes[2] = char(text.size() & 0xFF);
    bytes[3] = char((text.size() >> 8) & 0xFF);
    return bytes + text;
}

void BoardErrorChannel::handleMessage(BoardLink *link, const QByteArray &payload, bool)
{
    // Every request is recorded and emitted, malformed ones included.
    m_requests.append(payload);
    emit requestReceived(payload);
    if (payload.size() != RequestSize) {
        qCWarning(lcBoardErrorChannel) << "Malformed error channel request" << payload.toHex();
        return;
    }
    const auto type = uint8_t(payload[0]);
    if (type == kSetLevel)
        m_logLevel = uint8_t(payload[4]);
    else if (type != kGetLevel)
        return;
    if (silent)
        return;
    QByteArray reply = packet(m_logLevel, LevelReply, QByteArray());
    // The header then claims one byte of text that never follows.
    if (wrongSize)
        reply[2] = char(1);
    send(link, reply, true);
    // The flood starts only on a level change, and not again while it is running.
    if (type == kSetLevel && m_floodCount > 0 && !m_flooding) {
        m_flooding = true;
        m_floodClock.start();
        emit floodStarted();
        m_floodTimer.start(0);
    }
}

void BoardErrorChannel::sendWarningSlice()
{
    // A board's send buffer is small: it sends on once the link has taken the last
    // slice, so its heartbeats never wait behind more than a slice.
    for (const BoardLink *link : board()->links()) {
        // If any link holds more than 32 KiB unsent, the whole slice is put off by 2 ms.
        if (link->unsentBytes() > kFloodBacklog) {
            m_floodTimer.start(kFloodRetry);
            return;
        }
    }
    const int end = std::min(m_floodCount, m_floodSent + kWarningsPerSlice);
    qint64 sliceBytes = 0;
    // A slice ends after 500 warnings or once 32 KiB of text has been queued, whichever comes
    // first.
    for (; m_floodSent < end && sliceBytes < kFloodBacklog; ++m_floodSent) {
        const int number = m_floodSent + 1;
        // Both %1 markers take the number, so warning 7 of 1000 reads "[7.0] Warning 7 of 1000".
        QByteArray text = QStringLiteral("[%1.0] Warning %1 of %2").arg(number).arg(m_floodCount).toUtf8();
        if (text.size() < m_floodLength)
            text += ' ' + QByteArray(m_floodLength - text.size() - 1, 'w');
        sliceBytes += text.size();
        if (text.size() <= kPartBytes) {
            pushMessage(kWarningLevel, 0, text);
            continue;
        }
        // A 2000-byte warning goes as parts at 0, 800 and 1600; only the last, 400-byte part
        // carries LastPart.
        for (qsizetype at = 0; at < text.size(); at += kPartBytes) {
            const bool last = at + kPartBytes >= text.size();
            pushMessage(kWarningLevel, last ? Part | LastPart : Part, text.mid(at, kPartBytes));
        }
    }
    if (m_floodDuration.count() > 0 && m_floodClock.elapsed() >= m_floodDuration.count())
        m_floodCount = m_floodSent;
    if (m_floodSent < m_floodCount)
        m_floodTimer.start(0);
    else
        emit floodEnded(m_floodSent, m_floodClock.elapsed());
}

void BoardErrorChannel::pushMessage(uint8_t level, uint8_t flags, const QByteArray &text)
{
    pushRaw(packet(level, flags, text));
}

void BoardErrorChannel::pushRaw(const QByteArray &bytes)
{
    for (BoardLink *link : board()->links())
        send(link, bytes, true);
}
