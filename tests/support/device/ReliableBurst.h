#pragma once

#include "AbstractDataLink.h"
#include "PacketFrame.h"

#include <QString>

#include <functional>

// The measure of a link's reliable channel that the benchmarks compare their services
// with: a burst of full frames to a channel the board has no service on (it reads and
// drops them), written a few per turn of the event loop as services write, then a
// version request, whose reply means the board has read everything before it.
namespace ReliableBurst {

constexpr DatalinkChannelId Channel = 7;
constexpr int FramesPerTurn = 16;
constexpr int Frames = 1024;
constexpr qint64 Bytes = qint64(Frames) * PacketFrame::MaxPayloadSize;

// Sends one burst through write (the payload of a full frame, Frames times), then a
// version request over link; an empty string once the board replied, else why not.
QString send(AbstractDataLink &link, const std::function<void(const QByteArray &payload)> &write);

// Sends a version request over link's stream and waits up to 10 s for the reply.
bool awaitVersionReply(AbstractDataLink &link);

} // namespace ReliableBurst
