#include "StreamConnection.h"

#include <QMutexLocker>
#include <QSslSocket>
#include <QTcpSocket>

#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The most read from the socket at once.
constexpr qint64 ReadPieceSize = 256 * 1024;

// Bytes still to go: on TLS, the plain text not yet encrypted and the encrypted bytes
// not yet handed to the network.
qint64 unsentBytes(const QAbstractSocket *socket)
{
    qint64 unsent = socket->bytesToWrite();
    if (const auto *tls = qobject_cast<const QSslSocket *>(socket))
        unsent += tls->encryptedBytesToWrite();
    return unsent;
}

// Hands the memory the allocator holds free back to the system.
void giveBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

// The socket's side of a StreamConnection. Lives on the stream thread and is used
// there only: every member function runs on that thread.
class StreamSocketWorker : public QObject
{
public:
    StreamSocketWorker(StreamConnection *owner, const StreamConnection::Tls &tls)
        : m_owner(owner)
        , m_tls(tls)
    {
    }

    void connectTo(const QHostAddress &address, quint16 port)
    {
        if (!m_socket)
            createSocket();
        else
            m_socket->abort();
        // What the program has not taken in yet waits on the board's side of the stream.
        m_socket->setReadBufferSize(StreamConnection::ReceiveBufferSize);
        m_socket->connectToHost(address, port, QIODevice::ReadWrite);
    }

    void write(const QByteArray &bytes)
    {
        if (!m_socket)
            return;
        const qint64 written = m_socket->write(bytes);
        if (written != bytes.size())
            emit m_owner->writeFailed(written, bytes.size());
    }

    void readAvailable()
    {
        // While the queue is full the socket's own buffer fills, and then the system's:
        // the board waits. The datalink's thread takes reading up again once it took some.
        if (m_owner->readingHeld())
            return;
        while (m_socket && m_socket->bytesAvailable() > 0) {
            const qint64 read = m_socket->read(m_readSpace.data(), m_readSpace.size());
            if (read <= 0)
                return;
            if (!m_owner->append(QByteArrayView(m_readSpace.constData(), read)))
                return;
        }
    }

    // Flushes what was written, at most until deadline, and closes the stream.
    void close(const QDeadlineTimer &deadline)
    {
        if (!m_socket)
            return;
        // A closing stream reports nothing more.
        m_socket->disconnect(this);
        const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
        // A handshake that has not ended carries nothing of ours yet.
        if (!tls || tls->isEncrypted()) {
            while (m_socket->state() == QAbstractSocket::ConnectedState && unsentBytes(m_socket) > 0
                   && !deadline.hasExpired()) {
                if (!m_socket->waitForBytesWritten(int(deadline.remainingTime())))
                    break;
            }
        }
        m_socket->disconnectFromHost();
        // The closing socket still writes what it holds; it must not go with it.
        if (m_socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
            m_socket->waitForDisconnected(int(deadline.remainingTime()));
        delete std::exchange(m_socket, nullptr);
        m_owner->m_descriptor.store(-1);
    }

private:
    void createSocket()
    {
        if (m_tls.enabled) {
            auto *socket = new QSslSocket(this);
            m_socket = socket;
            if (!m_tls.privateKey.isNull())
                socket->setPrivateKey(m_tls.privateKey);
            if (!m_tls.certificate.isNull())
                socket->setLocalCertificate(m_tls.certificate);
            // Boards present certificates of their own making, which no authority vouches
            // for: the stream is encrypted, the board is not verified.
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            connect(socket, &QSslSocket::encrypted, this, [this] { emit m_owner->encrypted(); });
            connect(socket, &QSslSocket::sslErrors, this, [this, socket](const QList<QSslError> &errors) {
                socket->ignoreSslErrors(errors);
                QStringList texts;
                QList<int> codes;
                for (const QSslError &error : errors) {
                    texts << error.errorString();
                    codes << int(error.error());
                }
                emit m_owner->sslErrors(texts, codes);
            });
        } else {
            m_socket = new QTcpSocket(this);
        }
        connect(m_socket, &QAbstractSocket::readyRead, this, &StreamSocketWorker::readAvailable);
        connect(m_socket, &QAbstractSocket::connected, this, &StreamSocketWorker::onConnected);
        connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
            m_owner->m_descriptor.store(-1);
            emit m_owner->disconnected();
        });
        connect(m_socket, &QAbstractSocket::hostFound, this, [this] { emit m_owner->hostFound(); });
        connect(m_socket, &QAbstractSocket::stateChanged, this,
                [this](QAbstractSocket::SocketState state) { emit m_owner->stateChanged(state); });
        connect(m_socket, &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError error) { emit m_owner->errorOccurred(error); });
    }

    void onConnected()
    {
        // Both options take effect on a socket that stands. Small requests go out at once
        // instead of waiting to be merged.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Left to itself the system grows its buffer to megabytes; what waits for the
        // program waits in the connection's queue instead, where it is counted.
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, StreamConnection::ReceiveBufferSize);
        m_owner->m_descriptor.store(m_socket->socketDescriptor());
        emit m_owner->connected();
        if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
            tls->startClientEncryption();
    }

    StreamConnection *const m_owner;
    const StreamConnection::Tls m_tls;
    QAbstractSocket *m_socket = nullptr;
    QByteArray m_readSpace{ReadPieceSize, Qt::Uninitialized};
};

StreamConnection::StreamConnection(const Tls &tls, QObject *parent, qsizetype maxQueuedBytes)
    : QObject(parent)
    , m_maxQueuedBytes(maxQueuedBytes)
    , m_worker(new StreamSocketWorker(this, tls))
{
    qRegisterMetaType<QAbstractSocket::SocketState>();
    qRegisterMetaType<QAbstractSocket::SocketError>();
    m_thread.setObjectName(QStringLiteral("Board stream"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

StreamConnection::~StreamConnection()
{
    close(QDeadlineTimer(0));
}

void StreamConnection::connectToHost(const QHostAddress &address, quint16 port)
{
    if (!m_thread.isRunning())
        return;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, address, port] { worker->connectTo(address, port); });
}

void StreamConnection::write(const QByteArray &bytes)
{
    if (!m_thread.isRunning())
        return;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, bytes] { worker->write(bytes); });
}

void StreamConnection::close(const QDeadlineTimer &deadline)
{
    if (!m_thread.isRunning())
        return;
    // Nothing is reported after this; what is on its way already goes with the receivers.
    disconnect(this, nullptr, nullptr, nullptr);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, deadline] { worker->close(deadline); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // The thread's end deleted the worker.
    m_worker = nullptr;
}

QByteArray StreamConnection::take(qsizetype maxBytes)
{
    QByteArray taken;
    bool resume = false;
    bool giveBack = false;
    {
        QMutexLocker locker(&m_lock);
        while (!m_queue.empty() && taken.size() < maxBytes) {
            const QByteArray &front = m_queue.front();
            const qsizetype part = qMin(front.size() - m_frontOffset, maxBytes - taken.size());
            if (taken.isEmpty() && m_frontOffset == 0 && part == front.size())
                taken = front; // shares the block instead of copying it
            else
                taken.append(front.constData() + m_frontOffset, part);
            m_frontOffset += part;
            if (m_frontOffset == front.size()) {
                m_heldBytes -= cost(front);
                m_queue.pop_front();
                m_frontOffset = 0;
            }
        }
        m_queuedBytes -= taken.size();
        if (m_queue.empty()) {
            m_readyPosted = false;
            giveBack = m_heldMost >= GiveBackAfter;
            if (giveBack)
                m_heldMost = 0;
        }
        if (m_readingHeld && !isFull()) {
            m_readingHeld = false;
            resume = true;
        }
    }
    if (resume && m_thread.isRunning())
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->readAvailable(); });
    // It walks all of the allocator's memory, which takes long after a big backlog: on
    // the stream thread nothing waits for it.
    if (giveBack && m_thread.isRunning())
        QMetaObject::invokeMethod(m_worker, [] { giveBackFreedMemory(); });
    return taken;
}

qsizetype StreamConnection::bytesWaiting() const
{
    QMutexLocker locker(&m_lock);
    return m_queuedBytes;
}

qsizetype StreamConnection::memoryHeld() const
{
    QMutexLocker locker(&m_lock);
    return m_heldBytes;
}

bool StreamConnection::readingHeld() const
{
    QMutexLocker locker(&m_lock);
    return m_readingHeld;
}

bool StreamConnection::isFull() const
{
    return m_heldBytes >= m_maxQueuedBytes;
}

bool StreamConnection::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return true;
    bool post = false;
    bool full = false;
    {
        QMutexLocker locker(&m_lock);
        m_arrived.count(bytes.size());
        m_queuedBytes += bytes.size();
        // Into blocks of one size, filled up before the next: what a read brings, however
        // little, costs no allocation of its own, and blocks of one size that come and go
        // in turn leave no gaps in the allocator's memory.
        while (!bytes.isEmpty()) {
            if (m_queue.empty() || m_queue.back().size() == BlockSize) {
                QByteArray block;
                block.reserve(BlockSize);
                m_heldBytes += cost(block);
                m_queue.push_back(std::move(block));
            }
            QByteArray &back = m_queue.back();
            const qsizetype part = qMin(bytes.size(), BlockSize - back.size());
            back.append(bytes.first(part));
            bytes = bytes.sliced(part);
        }
        m_heldMost = qMax(m_heldMost, m_heldBytes);
        post = !std::exchange(m_readyPosted, true);
        full = isFull();
        m_readingHeld = full;
    }
    if (post)
        emit bytesReady();
    return !full;
}
