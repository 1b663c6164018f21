#pragma once

#include "DatalinkTypes.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <optional>

class QTimer;

// Hands received packets on from the event loop instead of from within the call that
// brought them, so that a receiver never runs inside its sender's emission. A burst
// of packets costs the loop one wake-up, not one per packet. A long burst is handed
// on in slices, with the thread's timers and input getting their turn in between;
// packets that arrive meanwhile join the end of the line. Whatever waits goes with
// the relay.
class PacketRelay : public QObject
{
    Q_OBJECT

public:
    // The most packets handed on in one turn of the event loop. A transport hands in
    // its bytes by slices of its own, so a turn of ordinary traffic is handed on whole.
    static constexpr int SlicePackets = 1024;

    explicit PacketRelay(QObject *parent = nullptr);

    bool isEmpty() const { return m_waiting.empty(); }
    // More waits than the next turn hands on: a sender that can hold back should.
    bool isBacklogged() const { return m_waiting.size() >= size_t(SlicePackets); }

    // Hands on a slice at once instead of on the turn it would wait for: for an owner
    // that takes its bytes in on a turn of its own, never from within the emission
    // that appended them. A receiver may end the relay and its owner.
    void handOnNow() { handOnSlice(); }

public slots:
    void append(DatalinkChannelId channel, QByteArray packet);
    // Packets were lost before those appended next: said in their place in the line.
    void appendLoss();
    // The packets appended from now on reached this computer at at; nothing: not known.
    void setReceivedAt(std::optional<PacketReceivedAt> at) { m_receivedAt = at; }

signals:
    // Emitted from the event loop, in the order the packets were appended.
    void packetReady(DatalinkChannelId channel, QByteArray packet);
    // In the place of appendLoss, among the packets.
    void lostHere();
    // Just before the packet that reached this computer at at, for those whose time is known.
    void receivedAt(DatalinkChannelId channel, PacketReceivedAt at);
    // The last packet waiting has been handed on.
    void drained();

private:
    struct Waiting
    {
        DatalinkChannelId channel;
        QByteArray packet;
        bool lossBefore = false; // packets were lost before this one
        std::optional<PacketReceivedAt> receivedAt;
    };

    void handOnSlice();
    void wakeUp();

    std::deque<Waiting> m_waiting;
    // Set from the first packet of a burst until the line is empty again: the one
    // wake-up the burst has asked for is on its way.
    bool m_handOnPending = false;
    // A loss said after the last packet appended: it goes with the next one.
    bool m_lossPending = false;
    std::optional<PacketReceivedAt> m_receivedAt;
    QTimer *m_nextSlice;
};
