#pragma once

#include "ArrivedBytes.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <deque>

class StreamSocketWorker;

// The stream to one board (plain TCP or TLS), read on a thread of its own: the window's
// thread may be held up drawing for a long time, and a board whose bytes wait unread
// in the socket holds its heartbeats back behind them. The socket lives on the stream
// thread and is used there only; this object lives on the datalink's thread, hands its
// requests over to the stream thread, and takes the received bytes in when that thread
// is ready for them (take). Up to MaxQueuedBytes of memory wait here, counted as the
// blocks that hold the bytes take it (allocation and bookkeeping, not only the bytes);
// beyond that the stream thread stops reading, the socket's buffer fills and the board
// waits.
//
// The socket's notifications arrive as this object's signals, on this object's thread.
class StreamConnection : public QObject
{
    Q_OBJECT

public:
    // What the bytes of a download may fill while the window's thread is busy: a board
    // sends about a megabyte a second over Wi-Fi, far less than this in the longest
    // pause of the window.
    static constexpr qsizetype MaxQueuedBytes = 64 * 1024 * 1024;
    // The system's receive buffer of the socket; a fixed one, so that what the system
    // holds stays small beside what waits here.
    static constexpr int ReceiveBufferSize = 256 * 1024;

    struct Tls
    {
        bool enabled = false;
        QSslKey privateKey;          // may be null
        QSslCertificate certificate; // may be null
    };

    // What waits is kept in blocks of this size.
    static constexpr qsizetype BlockSize = 64 * 1024;
    // Once a backlog of at least this much has been taken in whole, the memory it freed
    // is given back to the system (on the stream thread): the allocator would keep it
    // for a backlog to come.
    static constexpr qsizetype GiveBackAfter = 8 * 1024 * 1024;
    // What one block costs beside its allocated bytes: the allocation's header, the
    // allocator's and the queue's bookkeeping.
    static constexpr qsizetype BlockOverhead = 64;

    // maxQueuedBytes other than the default is for tests.
    explicit StreamConnection(const Tls &tls, QObject *parent = nullptr, qsizetype maxQueuedBytes = MaxQueuedBytes);
    // Closes the stream without waiting; close() first to let written bytes go out.
    ~StreamConnection() override;

    // Starts connecting (again, after aborting any earlier connection).
    void connectToHost(const QHostAddress &address, quint16 port);
    // Queues bytes for the board; writeFailed reports bytes the socket refused.
    void write(const QByteArray &bytes);
    // Waits, at most until deadline, for what was written to go out, then closes the
    // stream and ends the stream thread. Nothing is reported after it.
    void close(const QDeadlineTimer &deadline);

    // Up to maxBytes of what arrived, in the order it came; empty when nothing waits.
    QByteArray take(qsizetype maxBytes);
    qsizetype bytesWaiting() const;
    // The memory that what waits holds, as counted against the bound.
    qsizetype memoryHeld() const;
    // Every byte read from the socket so far; may be read from any thread.
    quint64 bytesArrived() const { return m_arrived.bytes(); }
    // How long ago bytes last came from the socket; nothing while none did. Any thread.
    std::optional<ArrivedBytes::Clock::duration> sinceLastArrival() const { return m_arrived.sinceLast(); }
    // The socket's descriptor while connected, -1 otherwise; may be read from any thread.
    qintptr socketDescriptor() const { return m_descriptor.load(); }

signals:
    // Bytes wait to be taken where none waited before.
    void bytesReady();
    void hostFound();
    void stateChanged(QAbstractSocket::SocketState state);
    // The TCP connection stands (on TLS the handshake starts now).
    void connected();
    // TLS only: the handshake is done.
    void encrypted();
    void disconnected();
    void errorOccurred(QAbstractSocket::SocketError error);
    // TLS only: certificate complaints. None of them stops the handshake: boards present
    // certificates of their own making, which no authority vouches for.
    void sslErrors(const QStringList &errors, const QList<int> &codes);
    // The socket refused bytes to write.
    void writeFailed(qint64 written, qint64 size);

private:
    friend class StreamSocketWorker;

    // On the stream thread: bytes read; false when the queue is full and reading must
    // wait until the datalink's thread took some.
    bool append(QByteArrayView bytes);
    // On the stream thread: whether reading waits for the datalink's thread to take
    // some of what waits.
    bool readingHeld() const;
    bool isFull() const;
    static qsizetype cost(const QByteArray &block) { return block.capacity() + BlockOverhead; }

    const qsizetype m_maxQueuedBytes;
    QThread m_thread;
    StreamSocketWorker *m_worker = nullptr; // lives on m_thread, deleted there

    mutable QMutex m_lock;
    std::deque<QByteArray> m_queue; // guarded by m_lock
    qsizetype m_queuedBytes = 0;    // guarded by m_lock: the bytes not taken yet
    qsizetype m_heldBytes = 0;      // guarded by m_lock: what the blocks in m_queue cost
    qsizetype m_heldMost = 0;       // guarded by m_lock: the most held since memory was given back
    qsizetype m_frontOffset = 0;    // guarded by m_lock: what of the first block was taken
    bool m_readyPosted = false;     // guarded by m_lock: bytesReady is on its way
    bool m_readingHeld = false;     // guarded by m_lock: the stream thread stopped reading

    ArrivedBytes m_arrived;
    std::atomic<qintptr> m_descriptor{-1};
};
