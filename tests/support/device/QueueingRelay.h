#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// A network that queues deeply between the program and a board's stream, as a slow
// link behind a congested access point does: what the program sends passes at once;
// what the board sends is read at once into a queue without bound and handed on at a
// slow pace, so that the board's heartbeats wait behind what it sent before them.
// Held, it hands on nothing (a link on which nothing arrives). One connection at a time.
class QueueingRelay : public QObject
{
    Q_OBJECT

public:
    QueueingRelay(const QHostAddress &board, quint16 boardPort, qint64 bytesPerSecond, QObject *parent = nullptr);

    // Listens on a free port of address; false when it cannot.
    bool listen(const QHostAddress &address);
    quint16 port() const { return m_server.serverPort(); }

    // The board's bytes waiting to be handed on.
    qsizetype queued() const { return m_queue.size(); }
    void hold(bool held) { m_held = held; }

private:
    void accept();
    void handOn();

    const QHostAddress m_board;
    const quint16 m_boardPort;
    const qint64 m_bytesPerTurn;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_host;
    QPointer<QTcpSocket> m_toBoard;
    QByteArray m_queue;
    QTimer m_pace;
    bool m_held = false;
};
