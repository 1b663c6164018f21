/*
 * Relays one program connection to a board's stream. The program's bytes go straight through,
 * while the board's bytes are read at once into m_queue. Every TurnMs a timer hands at most
 * m_bytesPerTurn of the queue to the program. accept wires the two sockets together and closes
 * both when either side disconnects; handOn drains the queue unless the relay is held.
 */
#include "QueueingRelay.h"

#include <QTcpSocket>

namespace {
constexpr int TurnMs = 10;
} // namespace

// Bytes per 10 ms turn: 100000 bytes/s gives 1000. A rate under 100 bytes/s would give 0 in
// integer division, so it is raised to 1 to keep the queue moving.
QueueingRelay::QueueingRelay(const QHostAddress &board, quint16 boardPort, qint64 bytesPerSecond, QObject *parent)
    : QObject(parent)
    , m_board(board)
    , m_boardPort(boardPort)
    , m_bytesPerTurn(qMax<qint64>(1, bytesPerSecond * TurnMs / 1000))
{
    connect(&m_server, &QTcpServer::newConnection, this, &QueueingRelay::accept);
    connect(&m_pace, &QTimer::timeout, this, &QueueingRelay::handOn);
    m_pace.start(TurnMs);
}

bool QueueingRelay::listen(const QHostAddress &address)
{
    return m_server.listen(address, 0);
}

void QueueingRelay::accept()
{
    while (QTcpSocket *host = m_server.nextPendingConnection()) {
        // A further connection while one is open is aborted at once.
        if (m_host) {
            host->abort();
            host->deleteLater();
            continue;
        }
        m_host = host;
        m_host->setParent(this);
        m_toBoard = new QTcpSocket(this);
        m_toBoard->connectToHost(m_board, m_boardPort);
        // The program's bytes wait for the board's end to connect, then pass at once.
        const auto toBoard = [this] {
            // Until the board's end connects, the program's bytes wait in m_host's buffer; the
            // connected signal then sends all of them.
            if (m_toBoard->state() == QAbstractSocket::ConnectedState)
                m_toBoard->write(m_host->readAll());
        };
        connect(m_host, &QTcpSocket::readyRead, this, toBoard);
        connect(m_toBoard, &QTcpSocket::connected, this, toBoard);
        connect(m_toBoard, &QTcpSocket::readyRead, this, [this] { m_queue += m_toBoard->readAll(); });
        const auto close = [this] {
            if (m_host)
                m_host->disconnectFromHost();
            if (m_toBoard)
                m_toBoard->disconnectFromHost();
        };
        // Either end closing closes both; the checks skip a socket that is already gone.
        connect(m_host, &QTcpSocket::disconnected, this, close);
        connect(m_toBoard, &QTcpSocket::disconnected, this, close);
    }
}

void QueueingRelay::handOn()
{
    if (m_held || !m_host || m_queue.isEmpty())
        return;
    // Takes from the front of the queue, so the board's bytes keep their order.
    const qsizetype bytes = qMin<qsizetype>(m_queue.size(), m_bytesPerTurn);
    m_host->write(m_queue.left(bytes));
    m_queue.remove(0, bytes);
}
