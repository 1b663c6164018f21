#include "PacketRelay.h"

#include <QPointer>
#include <QTimer>

PacketRelay::PacketRelay(QObject *parent)
    : QObject(parent)
    , m_nextSlice(new QTimer(this))
{
    // A timer, not a queued call, between the slices of a long burst: a chain of
    // queued calls would keep the thread's timers waiting.
    m_nextSlice->setSingleShot(true);
    m_nextSlice->setInterval(0);
    connect(m_nextSlice, &QTimer::timeout, this, &PacketRelay::handOnSlice);
}

void PacketRelay::append(DatalinkChannelId channel, QByteArray packet)
{
    m_waiting.push_back({channel, std::move(packet), std::exchange(m_lossPending, false), m_receivedAt});
    wakeUp();
}

void PacketRelay::appendLoss()
{
    m_lossPending = true;
}

void PacketRelay::wakeUp()
{
    if (std::exchange(m_handOnPending, true))
        return;
    // Queued rather than timed: the burst keeps its place among the events posted
    // around it, such as its link's state changes.
    QMetaObject::invokeMethod(this, &PacketRelay::handOnSlice, Qt::QueuedConnection);
}

void PacketRelay::handOnSlice()
{
    const QPointer<PacketRelay> alive(this);
    for (int handedOn = 0; !m_waiting.empty(); ++handedOn) {
        if (handedOn == SlicePackets) {
            m_nextSlice->start();
            return;
        }
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (next.lossBefore) {
            emit lostHere();
            if (!alive)
                return;
        }
        if (next.receivedAt) {
            emit receivedAt(next.channel, *next.receivedAt);
            if (!alive)
                return;
        }
        emit packetReady(next.channel, next.packet);
        // A receiver may end the relay's owner.
        if (!alive)
            return;
    }
    m_handOnPending = false;
    emit drained();
}
