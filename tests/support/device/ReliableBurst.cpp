/*
 * Writes the burst through the caller's writer, then confirms delivery by sending a version
 * request on channel 0 and waiting in a local event loop for the matching reply.
 */
#include "ReliableBurst.h"

#include "DatalinkCommChannel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace ReliableBurst {

namespace {

constexpr uint16_t VersionMessageType = 2;

} // namespace

QString send(AbstractDataLink &link, const std::function<void(const QByteArray &payload)> &write)
{
    const QByteArray payload(PacketFrame::MaxPayloadSize, '\x5A');
    for (int i = 0; i < Frames; ++i) {
        write(payload);
        // Every FramesPerTurn-th write (i = 15, 31, ...) lets the event loop run, so the 1024
        // frames take 64 turns.
        if (i % FramesPerTurn == FramesPerTurn - 1)
            QCoreApplication::processEvents();
    }
    return awaitVersionReply(link) ? QString() : QStringLiteral("no version reply");
}

bool awaitVersionReply(AbstractDataLink &link)
{
    QEventLoop loop;
    bool answered = false;
    QObject::connect(&link, &AbstractDataLink::packetReceived, &loop,
                     [&](DatalinkChannelId channel, const QByteArray &packet) {
                         // A reply is a channel-0 packet of at least 6 bytes whose byte 4 is the
                         // version message type; other packets are ignored.
                         if (channel == 0 && packet.size() >= 6 && uint8_t(packet[4]) == VersionMessageType) {
                             answered = true;
                             loop.quit();
                         }
                     });
    // If the timer quits the loop first, answered stays false.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QByteArray request;
    DatalinkCommChannel::appendVersionRequest(request);
    link.sendPacket(0, true, PacketFrame::build(0, request).value());
    loop.exec();
    return answered;
}

} // namespace ReliableBurst
