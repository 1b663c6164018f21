#pragma once

#include <QByteArray>
#include <QThread>
#include <QUrl>

#include <memory>

class QTcpServer;

// A storage of raw answers, in the wrong hands or behind a broken proxy, on a thread of
// its own so that it goes on sending while the test's thread is busy: it answers every
// request with the given head, then sends `piece` over and over, as fast as the client
// takes it in, until `bodySize` bytes went out, then `tail`; then it holds the
// connection open and sends nothing more, or closes it when asked to. With an empty
// head it sends `piece` from the first byte, so that the head never ends.
class HostileStorage
{
public:
    enum class AtTheEnd { HoldOpen, Close };

    HostileStorage(const QByteArray &head, const QByteArray &piece, qint64 bodySize, const QByteArray &tail = {},
                   AtTheEnd atTheEnd = AtTheEnd::HoldOpen);
    ~HostileStorage();

    HostileStorage(const HostileStorage &) = delete;
    HostileStorage &operator=(const HostileStorage &) = delete;

    bool start();
    QUrl url() const { return m_url; }
    // The bytes sent so far over every connection, heads included.
    qint64 sentBytes() const;

private:
    QByteArray m_head;
    QByteArray m_piece;
    qint64 m_bodySize;
    QByteArray m_tail;
    AtTheEnd m_atTheEnd;
    QThread m_thread;
    QTcpServer *m_server = nullptr;
    QUrl m_url;
    std::shared_ptr<QAtomicInteger<qint64>> m_sent;
};
