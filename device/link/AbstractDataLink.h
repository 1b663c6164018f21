#pragma once

#include "ArrivedBytes.h"
#include "DatalinkTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>

// One transport to one board. It takes whole frames to send and hands out the
// payloads it receives; its owner (the datalink manager) reads the type and the
// state and follows the state through datalinkStateSignal.
class AbstractDataLink : public QObject
{
    Q_OBJECT

public:
    enum LinkType : uint16_t {
        None = 0,
        USB = 1,
        WiFi = 2,
        Bluetooth = 3, // reserved: no Bluetooth datalink exists
        NrOfLinkTypes = 4,
    };
    Q_ENUM(LinkType)

    enum DatalinkState {
        NotAvailable = 0,
        Created = 1,
        Connected = 2,
        Invalid = 3,
    };
    Q_ENUM(DatalinkState)

    AbstractDataLink(LinkType linkType, QObject *parent = nullptr);

    LinkType linkType() const { return m_linkType; }
    // Where the board is reached on this transport (its network address, its USB
    // port), the same every time the board is reached there; empty when the
    // transport cannot tell.
    virtual QString boardLocation() const { return QString(); }
    // Datagrams from the board that were lost before they could be read (a transport
    // without datagrams loses none).
    virtual quint64 droppedDatagrams() const { return 0; }
    // May be read from any thread; transports change it from their I/O threads.
    DatalinkState state() const { return m_state.load(); }

    // The bytes the board sent that have reached this program: counted as the thread
    // that reads the transport receives them, while the link's own thread may be busy.
    // May be read from any thread.
    virtual quint64 bytesArrived() const { return m_arrived.bytes(); }
    // How long ago bytes from the board last reached this program; nothing while none
    // did. May be read from any thread.
    virtual std::optional<ArrivedBytes::Clock::duration> sinceLastArrival() const { return m_arrived.sinceLast(); }
    // Whether bytes among the first mark that arrived (a value bytesArrived returned)
    // are still on their way to packetReceived. The heartbeat watchdog waits for them
    // before it judges the board: a heartbeat that reached this program is never late.
    bool isHandingOn(quint64 mark) const { return m_takenIn < mark || packetsWaiting(); }
    // The bytes handed on so far; on the link's thread.
    quint64 bytesTakenIn() const { return m_takenIn; }

    static const char *linkTypeName(LinkType linkType);
    // Reports the state once more, for an owner that took the link over after it
    // connected.
    void reportState() { setState(state()); }

public slots:
    // Sends one whole packet frame.
    virtual void sendPacket(DatalinkChannelId channel, bool isReliable, QByteArray packet) = 0;
    // Tells the transport which link the board now uses.
    virtual void activeLinkTypeChanged(AbstractDataLink::LinkType linkType) = 0;

signals:
    void datalinkStateSignal(AbstractDataLink::LinkType linkType, AbstractDataLink::DatalinkState state);
    void packetReceived(DatalinkChannelId channel, QByteArray packet);
    // droppedDatagrams grew to total.
    void datagramsDropped(quint64 total);
    // The program lost datagrams of this link before the packets that come next
    // through packetReceived: they reached this computer but were not read in time.
    void datagramsLostHere();
    // The packet of channel that comes next through packetReceived reached this computer
    // at at; said by a transport that knows, before each such packet.
    void packetReceivedAt(DatalinkChannelId channel, PacketReceivedAt at);

protected:
    // Stores the state and reports it, also when it did not change.
    void setState(DatalinkState state);
    // Bytes received by the thread that reads the transport; any thread.
    void countArrived(qsizetype bytes) { m_arrived.count(bytes); }
    // Bytes handed to the frame recombiner, on the link's thread.
    void countTakenIn(qsizetype bytes) { m_takenIn += quint64(bytes); }
    // Frames received but not yet handed on through packetReceived.
    virtual bool packetsWaiting() const { return false; }

private:
    const LinkType m_linkType;
    std::atomic<DatalinkState> m_state{Created};
    ArrivedBytes m_arrived;
    quint64 m_takenIn = 0; // on the link's thread
};
