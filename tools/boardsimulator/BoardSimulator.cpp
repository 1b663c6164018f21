/*
 * Routes traffic between the host's links and the board's channel handlers. The constructor
 * registers every channel in a map keyed by channel number. handleFrame passes each incoming
 * payload to the handler for that number. send frames a handler's reply, applies the corruption
 * chosen in the settings, and emits it on the link. restart detaches every link, then drops
 * traffic in both directions until a timer clears m_restarting, so send and handleFrame depend on
 * that flag.
 */
#include "BoardSimulator.h"

#include "BoardControlChannel.h"
#include "BoardCrc.h"
#include "BoardErrorChannel.h"
#include "BoardExternalMode.h"
#include "BoardFileService.h"
#include "BoardFrame.h"
#include "BoardLink.h"
#include "BoardLinkProtocol.h"
#include "BoardMonitoringControl.h"
#include "BoardMonitoringData.h"
#include "BoardUpdateService.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcBoardSimulator, "BoardSimulator")

BoardSimulator::BoardSimulator(const BoardSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    // Started here so that elapsedMs counts from the moment the board is built.
    m_clock.start();
    // Kept aside for linkProtocol(). Channels are stored by number, so a later addChannel with the
    // same number replaces an earlier one.
    m_linkProtocol = new BoardLinkProtocol(this);
    addChannel(m_linkProtocol);
    addChannel(new BoardControlChannel(this));
    addChannel(new BoardErrorChannel(this));
    addChannel(new BoardUpdateService(this));
    addChannel(new BoardExternalMode(this));
    addChannel(new BoardFileService(this));
    // Created before BoardMonitoringControl because that channel is handed this instance.
    auto *monitoringData = new BoardMonitoringData(this);
    addChannel(monitoringData);
    addChannel(new BoardMonitoringControl(this, monitoringData));
}

BoardLink *BoardSimulator::attachLink(BoardLinkType type)
{
    auto *link = new BoardLink(this, type);
    m_links.append(link);
    // Every channel learns of the link before outside listeners get the linkAttached signal.
    for (BoardChannel *channel : std::as_const(m_channels))
        channel->linkAttached(link);
    emit linkAttached(link);
    return link;
}

void BoardSimulator::detachLink(BoardLink *link)
{
    // A link that is not attached, or was already detached, is ignored, so a second call neither
    // notifies the channels again nor deletes the link twice.
    if (!m_links.removeOne(link))
        return;
    for (BoardChannel *channel : std::as_const(m_channels))
        channel->linkDetached(link);
    emit linkDetached(link);
    // Deleted later rather than now, because the caller or a slot of linkDetached may still hold
    // the pointer during this event.
    link->deleteLater();
}

void BoardSimulator::dropLink(BoardLink *link)
{
    if (!m_links.contains(link))
        return;
    qCDebug(lcBoardSimulator) << "Dropping a link of type" << int(link->type());
    // Only a request: the link stays in m_links until its transport closes it and calls
    // detachLink.
    emit linkDropRequested(link);
}

void BoardSimulator::addChannel(BoardChannel *channel)
{
    // The replaced channel is deleted later. Adding the same object again leaves it alive and just
    // re-inserts it.
    if (BoardChannel *previous = m_channels.value(channel->number()); previous && previous != channel)
        previous->deleteLater();
    channel->setParent(this);
    m_channels.insert(channel->number(), channel);
}

void BoardSimulator::restart(std::chrono::milliseconds downtime)
{
    qCDebug(lcBoardSimulator) << "Restarting for" << downtime.count() << "ms";
    m_restarting = true;
    emit restarting();
    // Iterates over a copy, because detachLink removes entries from m_links.
    for (BoardLink *link : QList<BoardLink *>(m_links))
        detachLink(link);
    // With the board as context object, the timer's call is skipped if the board is destroyed
    // first.
    QTimer::singleShot(downtime, this, [this] {
        m_restarting = false;
        emit restarted();
    });
}

void BoardSimulator::handleFrame(BoardLink *link, const BoardFrame &frame, bool reliable)
{
    // During a restart, frames are dropped before frameReceived is emitted, so nothing records
    // them.
    if (m_restarting)
        return;
    emit frameReceived(link->type(), frame.channel, frame.payload, reliable);
    if (BoardChannel *handler = m_channels.value(frame.channel))
        handler->handleMessage(link, frame.payload, reliable);
    else
        qCDebug(lcBoardSimulator) << "No service on channel" << frame.channel;
}

QByteArray BoardSimulator::corruptPayload(uint16_t channel, QByteArray payload) const
{
    // Only payloads on channel 0 of at least 12 bytes are corrupted. In them, bytes 0 to 3 hold a
    // little-endian CRC-32 over everything from byte 4, and bytes 6 and 7 hold the size.
    if (channel != 0 || payload.size() < 12)
        return payload;
    switch (m_settings.corruption) {
    case FrameCorruption::WrongChecksum:
        // Flips the lowest bit of the first checksum byte, so the stored checksum no longer
        // matches.
        payload[0] = char(payload[0] ^ 0x01);
        break;
    case FrameCorruption::TruncatedMessage: {
        // Cut to less than the type needs, keeping size and checksum consistent so
        // that only the length shows the fault.
        payload.truncate(qMax<qsizetype>(12, payload.size() / 2));
        // Example: a 40-byte payload is cut to max(12, 20) = 20 bytes, bytes 6 and 7 become 20 and
        // 0, and the CRC is then computed over bytes 4 to 19, including the new size.
        payload[6] = char(payload.size() & 0xFF);
        payload[7] = char(payload.size() >> 8);
        const uint32_t crc = boardCrc32(QByteArrayView(payload).sliced(4));
        for (int i = 0; i < 4; ++i)
            payload[i] = char((crc >> (8 * i)) & 0xFF);
        break;
    }
    default:
        break;
    }
    return payload;
}

void BoardSimulator::send(BoardLink *link, uint16_t channel, const QByteArray &payload, bool reliable)
{
    // A silent board, a restart or a link that is not attached sends nothing and emits no
    // frameSent.
    if (m_settings.silent || m_restarting || !m_links.contains(link))
        return;
    QByteArray frame = BoardFrameCodec::encode(channel, corruptPayload(channel, payload));
    // These corruptions overwrite the already encoded frame, so nothing recomputes around them.
    // OversizeLength writes 1025 little-endian (bytes 0x01, 0x04) into bytes 4 and 5.
    if (m_settings.corruption == FrameCorruption::WrongMagic) {
        frame[0] = char(0xAB);
        frame[1] = char(0xCD);
    } else if (m_settings.corruption == FrameCorruption::OversizeLength) {
        frame[4] = char(1025 & 0xFF);
        frame[5] = char(1025 >> 8);
    }
    // frameSent carries the whole frame as sent, corruption included, while frameReceived carries
    // only the payload.
    emit frameSent(link->type(), channel, frame, reliable);
    emit link->sendToHost(frame, reliable);
}
