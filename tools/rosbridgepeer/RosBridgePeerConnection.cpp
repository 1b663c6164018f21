/*
 * Serves one client of the peer: every text message it receives is handed to the peer's record,
 * subscribe and unsubscribe frames keep its set of topics, and a call_service frame is answered in
 * the way the peer's replyFor picks. All sending goes through sendText, so freeze silences both
 * the replies and anything the peer pushes. freeze also stops the TCP stream's signals so nothing
 * more is read, while deafen stops only the reading. drop aborts the socket and emits closed
 * itself.
 */
#include "RosBridgePeerConnection.h"

#include "RosBridgePeer.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

RosBridgePeerConnection::RosBridgePeerConnection(int index, QWebSocket *webSocket, QTcpSocket *stream,
                                                 RosBridgePeer *peer)
    : QObject(peer)
    , m_index(index)
    , m_webSocket(webSocket)
    , m_stream(stream)
    , m_peer(peer)
{
    // The connection is the peer's child and the WebSocket becomes this connection's child, so
    // deleting the connection also deletes its socket.
    m_webSocket->setParent(this);
    connect(m_webSocket, &QWebSocket::textMessageReceived, this, &RosBridgePeerConnection::onTextMessage);
    connect(m_webSocket, &QWebSocket::disconnected, this, &RosBridgePeerConnection::closed);
}

RosBridgePeerConnection::~RosBridgePeerConnection()
{
    // Cuts the WebSocket's links first, so nothing it emits while it is being torn down as a child
    // reaches onTextMessage or emits closed again.
    disconnect(m_webSocket, nullptr, this, nullptr);
}

void RosBridgePeerConnection::sendText(const QString &text)
{
    // A frozen connection drops outgoing text silently; nothing is queued for later.
    if (!m_frozen)
        m_webSocket->sendTextMessage(text);
}

void RosBridgePeerConnection::sendBinary(const QByteArray &data)
{
    if (!m_frozen)
        m_webSocket->sendBinaryMessage(data);
}

void RosBridgePeerConnection::setOutgoingFrameSize(quint64 bytes)
{
    m_webSocket->setOutgoingFrameSize(bytes);
}

void RosBridgePeerConnection::sendFrame(const QJsonObject &frame)
{
    // Compact JSON keeps each frame on one line.
    sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void RosBridgePeerConnection::drop()
{
    // A frozen stream reports nothing any more, so the end is told here, once.
    disconnect(m_webSocket, nullptr, this, nullptr);
    // m_stream is a QPointer and is null once the TCP socket is gone; signals blocked by freeze or
    // deafen are let through again before the abort.
    if (m_stream)
        m_stream->blockSignals(false);
    // The links were cut above, so the abort's disconnected signal no longer reaches closed, and
    // closed is emitted exactly once, here.
    m_webSocket->abort();
    emit closed();
}

void RosBridgePeerConnection::deafen()
{
    if (m_stream)
        m_stream->blockSignals(true);
}

void RosBridgePeerConnection::freeze()
{
    // The flag also makes sendText, sendBinary and onTextMessage do nothing.
    m_frozen = true;
    // Data that is not read is not answered: the WebSocket under the stream never sees
    // the pings, so no pongs go back.
    if (m_stream)
        m_stream->blockSignals(true);
}

void RosBridgePeerConnection::onTextMessage(const QString &text)
{
    // Messages already read before the freeze are ignored, not recorded.
    if (m_frozen)
        return;
    // Every text is recorded before parsing, including text that is not JSON or not an object.
    m_peer->record(this, text);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject frame = document.object();
    const QString op = frame.value(QLatin1String("op")).toString();
    // A missing topic reads as an empty string, so a subscribe without a topic inserts "" into
    // m_topics. Any op other than the three below is recorded and otherwise ignored.
    const QString topic = frame.value(QLatin1String("topic")).toString();
    if (op == QLatin1String("call_service"))
        callService(frame);
    else if (op == QLatin1String("subscribe"))
        m_topics.insert(topic);
    else if (op == QLatin1String("unsubscribe"))
        m_topics.remove(topic);
}

void RosBridgePeerConnection::callService(const QJsonObject &frame)
{
    // The id stays a QJsonValue, so it is echoed with its own type; it stays undefined when the
    // request had none.
    const QJsonValue id = frame.value(QLatin1String("id"));
    const QString service = frame.value(QLatin1String("service")).toString();
    // Missing args read as an empty object.
    const RosBridgePeerReply reply = m_peer->replyFor(service, frame.value(QLatin1String("args")).toObject());
    using Behaviour = RosBridgePeerReply::Behaviour;
    switch (reply.behaviour) {
    case Behaviour::Answer:
        answer(id, service, reply);
        break;
    // The lambda copies id, service and reply; the timer is tied to this, so it does not fire
    // after the connection is gone. A connection frozen in the meantime sends nothing.
    case Behaviour::Delay:
        // To the millisecond: a long coarse delay could come up to 5 % early or late.
        QTimer::singleShot(reply.delay, Qt::PreciseTimer, this,
                           [this, id, service, reply] { answer(id, service, reply); });
        break;
    case Behaviour::Silence:
        break;
    case Behaviour::WrongId:
        // A fresh braced UUID replaces the request's id, so the reply matches no call.
        answer(QUuid::createUuid().toString(QUuid::WithBraces), service, reply);
        break;
    case Behaviour::Twice:
        // Two identical responses with the request's id.
        answer(id, service, reply);
        answer(id, service, reply);
        break;
    case Behaviour::NonJson:
        // The text names the service but ends in an unclosed brace, so it does not parse as JSON.
        sendText(QStringLiteral("service_response for %1, but not as JSON {").arg(service));
        break;
    case Behaviour::UnknownOp: {
        QJsonObject unknown;
        unknown.insert(QLatin1String("op"), QStringLiteral("no_such_op"));
        unknown.insert(QLatin1String("service"), service);
        if (!id.isUndefined())
            unknown.insert(QLatin1String("id"), id);
        sendFrame(unknown);
        break;
    }
    }
}

void RosBridgePeerConnection::answer(const QJsonValue &id, const QString &service, const RosBridgePeerReply &reply)
{
    // result is always present, while id and values are added only when defined.
    QJsonObject response;
    response.insert(QLatin1String("op"), QStringLiteral("service_response"));
    response.insert(QLatin1String("service"), service);
    response.insert(QLatin1String("result"), reply.result);
    if (!id.isUndefined())
        response.insert(QLatin1String("id"), id);
    if (!reply.values.isUndefined())
        response.insert(QLatin1String("values"), reply.values);
    sendFrame(response);
}
