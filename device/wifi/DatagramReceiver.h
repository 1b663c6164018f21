#pragma once

#include "DatalinkTypes.h"
#include "KernelDropCount.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// The datagram socket to one board, read on a thread of its own: a board streams its
// samples as thousands of datagrams a second, and a socket read on the GUI thread
// overflows whenever that thread is busy drawing. The receive thread empties the
// socket as datagrams arrive and hands them over in batches (datagramsReceived, on the
// thread this object lives on); the kernel's receive buffer is asked to hold
// RequestedReceiveBuffer bytes meanwhile. What is lost is counted: the datagrams the
// system dropped because that buffer was full, and those dropped because the batches
// waiting for this object's thread held MaxQueuedBytes already. Where in the line of
// datagrams they were lost is said too (lostBeforeNext), so that what was lost here
// is told from what the network lost.
//
// The socket is bound to the local datagram port on every address (shared, so that
// several boards can use the port) and connected to the board, so that it receives
// the datagrams of that board only. A socket that shares the port with another one
// connected to the same board would take that one's datagrams away without a word
// (the system hands them to the socket bound last): when the system lists such a
// socket, of another program or of this one, the port is left to it, the socket takes
// a free port, and otherReceivers says who holds the board's stream. Sending happens
// on the caller's thread.
class SocketOwners;

class DatagramReceiver : public QObject
{
    Q_OBJECT

public:
    // 8 MiB: at the 9,000 datagrams a second of 64 signals at 10 kHz, about 400 ms of
    // datagrams as the kernel accounts them. The system may grant less (on Linux up to
    // net.core.rmem_max; receiveBufferSize tells).
    static constexpr int RequestedReceiveBuffer = 8 * 1024 * 1024;
    // What may wait for this object's thread: about 3 s of that stream.
    static constexpr qsizetype MaxQueuedBytes = 32 * 1024 * 1024;

    // receiveBuffer and maxQueuedBytes other than the defaults are for tests.
    explicit DatagramReceiver(QObject *parent = nullptr, int receiveBuffer = RequestedReceiveBuffer,
                              qsizetype maxQueuedBytes = MaxQueuedBytes);
    ~DatagramReceiver() override;

    // Makes the socket and starts the receive thread. A local port that cannot be bound
    // is reported in error, and the socket takes a free one; false, with the reason in
    // error, when there is no socket to the board.
    bool open(const QHostAddress &board, quint16 boardPort, quint16 localPort, QString *error);
    bool isOpen() const { return m_socket >= 0; }
    // Who else receives the board's datagrams on the local port asked for (see
    // portHoldersText), as open found; empty when this socket has the port.
    QString otherReceivers() const { return m_otherReceivers; }
    // The local port the socket is bound to; 0 before open.
    quint16 localPort() const;
    // Who the sockets on this computer belong to; the system's own table by default.
    void setSocketOwners(std::shared_ptr<const SocketOwners> owners);
    // Sends one datagram to the board; false, with the reason in error, when it did not go.
    bool send(QByteArrayView datagram, QString *error);

    // The receive buffer the system granted, in bytes, as it reports it (Linux reports
    // twice what it holds for datagrams, the rest being its bookkeeping); 0 before open.
    int receiveBufferSize() const { return m_receiveBufferSize; }
    // Datagrams lost before this object's thread saw them.
    quint64 droppedDatagrams() const;
    // Datagrams received and handed over so far.
    quint64 receivedDatagrams() const { return m_received.load(); }

signals:
    // Datagrams in the order they came, on the thread this object lives on, and when
    // each reached this computer (the system's stamp where it gives one, else when the
    // receive thread read it).
    void datagramsReceived(const QList<QByteArray> &datagrams, const QList<PacketReceivedAt> &receivedAt);
    // Datagrams were lost here (in the system's buffer or in the queue for this
    // object's thread) between those received so far and those received next.
    void lostBeforeNext();
    // The socket reported an error, such as a board whose port is closed.
    void receiveError(const QString &message);
    // droppedDatagrams grew.
    void datagramsDropped(quint64 total);

private:
    // On the receive thread.
    void receiveLoop();
    bool receiveWaiting(std::vector<char> &storage);
    // lostBefore: the indexes in batch of the datagrams that the system dropped some before.
    void publish(QList<QByteArray> &batch, QList<PacketReceivedAt> &times, QList<qsizetype> &lostBefore);
    void reportError(int error);
    // On this object's thread.
    void deliver();
    void close();

    const int m_requestedReceiveBuffer;
    const qsizetype m_maxQueuedBytes;
    int m_socket = -1;
    int m_wakeUp = -1; // an event descriptor that ends the receive loop
    int m_receiveBufferSize = 0;
    std::thread m_thread;

    QMutex m_lock;
    QList<QByteArray> m_queue;            // guarded by m_lock
    QList<PacketReceivedAt> m_queueTimes; // guarded by m_lock: of each in m_queue
    QList<qsizetype> m_lostBefore;        // guarded by m_lock: indexes in m_queue, rising
    bool m_lossPending = false;           // guarded by m_lock: before the next one queued
    qsizetype m_queuedBytes = 0;          // guarded by m_lock
    bool m_deliveryPosted = false;        // guarded by m_lock

    KernelDropCount m_kernelDrops; // on the receiving thread
    // When the last datagram reached this computer, on the receiving thread: datagrams
    // are read in the order they came, so none came before it. Each batch brings the
    // system's stamps onto the monotonic clock by a reading of both clocks of its own,
    // which can lie a little apart when the thread is preempted between them.
    PacketReceivedAt m_lastArrival{};
    std::atomic<quint64> m_systemDrops{0};
    std::atomic<quint64> m_queueDrops{0};
    std::atomic<quint64> m_received{0};
    quint64 m_reportedDrops = 0; // on this object's thread
    QString m_otherReceivers;
    std::shared_ptr<const SocketOwners> m_owners;
};
