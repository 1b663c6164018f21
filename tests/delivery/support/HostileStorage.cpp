/*
 * Serves every accepted connection from a server that start() moves onto the object's own thread,
 * so the sockets and their handlers run there. Each connection has its own shared count of body
 * bytes left and flags for head and tail sent, used by both its readyRead and bytesWritten
 * handlers. All connections add to one atomic total, which sentBytes() reads from any thread.
 */
#include "HostileStorage.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Writing stops once this much waits unsent and resumes on the next bytesWritten, so a huge body
// is never queued in memory at once.
constexpr qint64 kBacklog = 256 * 1024;

// Sends one answer on one connection, kept topped up from the socket's bytesWritten.
void answer(QTcpSocket *socket, const QByteArray &head, const QByteArray &piece, qint64 bodySize,
            const QByteArray &tail, bool close, const std::shared_ptr<QAtomicInteger<qint64>> &sent)
{
    auto left = std::make_shared<qint64>(bodySize);
    auto started = std::make_shared<bool>(false);
    auto ended = std::make_shared<bool>(false);
    const auto topUp = [socket, head, piece, tail, close, left, sent, started, ended] {
        if (!*started) {
            *started = true;
            socket->write(head);
            sent->fetchAndAddRelaxed(head.size());
        }
        // Example: with a 1000-byte piece and 300000 bytes left, pieces are queued until 262144 or
        // more bytes wait, then the loop returns; the last piece is cut to what is left.
        while (*left > 0 && socket->bytesToWrite() < kBacklog) {
            const qint64 size = qMin<qint64>(*left, piece.size());
            socket->write(piece.constData(), size);
            *left -= size;
            sent->fetchAndAddRelaxed(size);
        }
        if (*left == 0 && !*ended) {
            *ended = true;
            socket->write(tail);
            sent->fetchAndAddRelaxed(tail.size());
            if (close)
                socket->disconnectFromHost();
        }
    };
    // The answer starts once the request's head has arrived; an empty head means the
    // answer is all head.
    auto request = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request, started, topUp] {
        // Once the answer has started, later request bytes are read and dropped so they do not
        // pile up.
        if (*started) {
            socket->readAll();
            return;
        }
        request->append(socket->readAll());
        if (request->contains("\r\n\r\n"))
            topUp();
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

HostileStorage::HostileStorage(const QByteArray &head, const QByteArray &piece, qint64 bodySize, const QByteArray &tail,
                               AtTheEnd atTheEnd)
    : m_head(head)
    , m_piece(piece)
    , m_bodySize(bodySize)
    , m_tail(tail)
    , m_atTheEnd(atTheEnd)
    , m_sent(std::make_shared<QAtomicInteger<qint64>>(0))
{
}

HostileStorage::~HostileStorage()
{
    // The server and its child sockets belong to m_thread, so they are deleted there while this
    // waits; if start() failed, the thread never ran and the server is deleted here.
    if (m_server && m_thread.isRunning())
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    else
        delete m_server;
    m_thread.quit();
    m_thread.wait();
}

bool HostileStorage::start()
{
    m_server = new QTcpServer();
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            answer(socket, m_head, m_piece, m_bodySize, m_tail, m_atTheEnd == AtTheEnd::Close, m_sent);
    });
    if (!m_server->listen(QHostAddress::LocalHost))
        return false;
    m_url = QUrl(QStringLiteral("http://127.0.0.1:%1/halvora/firmware.bin").arg(m_server->serverPort()));
    // The move comes after listen() and the port read, and a failed start leaves the server on
    // this thread.
    m_server->moveToThread(&m_thread);
    m_thread.start();
    return true;
}

qint64 HostileStorage::sentBytes() const
{
    return m_sent->loadRelaxed();
}
