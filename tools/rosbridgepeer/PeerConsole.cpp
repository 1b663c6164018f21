#include "PeerConsole.h"

#include "RosBridgePeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

PeerConsole::PeerConsole(RosBridgePeer *peer, QObject *parent)
    : QObject(parent)
    , m_peer(peer)
    , m_notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &PeerConsole::readInput);
}

PeerConsole::~PeerConsole() = default;

// Reads what standard input holds and runs every whole line of it. Read from the
// descriptor itself: a buffered stream would keep lines that came in one write, and
// the notifier, which only sees the descriptor, would not wake for them until more
// input came.
void PeerConsole::readInput()
{
    char chunk[1 << 16];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        // Standard input ended: no more commands, the peer goes on serving.
        m_notifier->setEnabled(false);
        return;
    }
    m_pending.append(chunk, got);
    qsizetype start = 0;
    for (qsizetype end; (end = m_pending.indexOf('\n', start)) >= 0; start = end + 1) {
        const QString answer = execute(QString::fromUtf8(m_pending.constData() + start, end - start).trimmed());
        if (!answer.isEmpty())
            QTextStream(stdout) << answer << Qt::endl;
    }
    m_pending.remove(0, start);
}

QString PeerConsole::execute(const QString &line)
{
    if (line.isEmpty())
        return {};
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    if (command == QLatin1String("publish")) {
        const QString topic = line.section(QLatin1Char(' '), 1, 1);
        const QJsonDocument message = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8());
        if (topic.isEmpty() || !message.isObject())
            return QStringLiteral("error: publish <topic> <JSON object>");
        return QStringLiteral("published to %1").arg(m_peer->publish(topic, message.object()));
    }
    if (command == QLatin1String("burst")) {
        bool valid = false;
        const int count = line.section(QLatin1Char(' '), 1, 1).toInt(&valid);
        const QString topic = line.section(QLatin1Char(' '), 2, 2);
        const QJsonDocument message = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 3).toUtf8());
        if (!valid || count < 1 || topic.isEmpty() || !message.isObject())
            return QStringLiteral("error: burst <count> <topic> <JSON object>");
        int sent = 0;
        for (int i = 0; i < count; ++i)
            sent += m_peer->publish(topic, message.object());
        return QStringLiteral("published %1 messages").arg(sent);
    }
    if (command == QLatin1String("oversize")) {
        // A message as long as a robot should never send: {"op":"publish",...} padded
        // with blanks to the size asked for, in frames of the size given (one frame when
        // none is).
        bool valid = false;
        const qint64 bytes = line.section(QLatin1Char(' '), 1, 1).toLongLong(&valid);
        const QString frameText = line.section(QLatin1Char(' '), 2, 2);
        bool validFrame = true;
        const qint64 frameBytes = frameText.isEmpty() ? bytes : frameText.toLongLong(&validFrame);
        const QString head = QStringLiteral(R"({"op":"publish","topic":"/oversize","msg":{"data":""}})");
        if (!valid || !validFrame || bytes < head.size() || frameBytes < 1)
            return QStringLiteral("error: oversize <bytes> [<frame bytes>] (at least %1 bytes)").arg(head.size());
        m_peer->setOutgoingFrameSize(quint64(frameBytes));
        m_peer->sendToAll(head + QString(bytes - head.size(), QLatin1Char(' ')));
        return QStringLiteral("sent %1 bytes").arg(bytes);
    }
    if (command == QLatin1String("drop")) {
        m_peer->dropConnections();
        return QStringLiteral("dropped");
    }
    if (command == QLatin1String("freeze")) {
        m_peer->freezeConnections();
        return QStringLiteral("frozen");
    }
    if (command == QLatin1String("quit")) {
        emit quitRequested();
        return QStringLiteral("bye");
    }
    return QStringLiteral("error: unknown command %1").arg(command);
}
