/*
 * Runs the loopback listener. take accepts every waiting connection and counts it as pending. When
 * its request line arrives, or enough bytes arrive without one, it records the path and replies
 * 404. A connection that drops first only leaves the pending count. The shared answered flag keeps
 * each connection from being counted down twice.
 */
#include "RequestRecorder.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace {

// A request line longer than this is taken as it is.
constexpr qint64 kRequestLineLimit = 8192;

} // namespace

RequestRecorder::RequestRecorder(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &RequestRecorder::take);
    // With no port given, the system picks a free one, which url reads back.
    if (!m_server.listen(QHostAddress::LocalHost))
        qWarning("The request recorder cannot listen: %s", qPrintable(m_server.errorString()));
}

QString RequestRecorder::url(const QString &name) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(name);
}

void RequestRecorder::take()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_pending;
        emit pathsChanged();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto answered = std::make_shared<bool>(false);
        const auto read = [this, socket, answered] {
            if (*answered || (!socket->canReadLine() && socket->bytesAvailable() < kRequestLineLimit))
                return;
            *answered = true;
            // The path is the second word of a line such as "GET /logo.png HTTP/1.1", here
            // "/logo.png"; a line without a second word records an empty path.
            const QList<QByteArray> words = socket->readLine(kRequestLineLimit).trimmed().split(' ');
            m_paths += QString::fromUtf8(words.value(1));
            --m_pending;
            emit pathsChanged();
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::readyRead, this, read);
        connect(socket, &QTcpSocket::disconnected, this, [this, answered] {
            if (*answered)
                return;
            *answered = true;
            --m_pending;
            emit pathsChanged();
        });
        // Bytes may already be waiting before readyRead was connected, so the reader runs once
        // here.
        read();
    }
}
