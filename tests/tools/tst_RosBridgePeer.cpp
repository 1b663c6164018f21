// The peer's own behaviour, seen from plain WebSocket clients: per-connection topics,
// publishing to subscribers only, the answer to services it does not know, and the
// record of received frames.
#include "RegisteredTest.h"
#include "RosBridgePeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

// Waits with QTest::qWaitFor's default timeout until the socket is connected; a null pointer means
// it never connected, so callers verify the pointer before using it.
std::unique_ptr<QWebSocket> openClient(const RosBridgePeer &peer)
{
    auto socket = std::make_unique<QWebSocket>();
    socket->open(peer.url());
    if (!QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }))
        return nullptr;
    return socket;
}

QJsonObject parse(const QString &text)
{
    // Text that is not a JSON object gives an empty object, so comparing two parsed frames ignores
    // key order and spacing, and an unreadable answer never equals the expected one.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

class tst_RosBridgePeer : public QObject
{
    Q_OBJECT

private slots:
    void topicsBelongToTheirConnection();
    void unknownServiceIsAnsweredAsMissing();
    void recordsEveryFrame();
};

void tst_RosBridgePeer::topicsBelongToTheirConnection()
{
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    QCOMPARE(peer.url().toString(), QStringLiteral("ws://127.0.0.1:%1").arg(peer.port()));
    auto first = openClient(peer);
    auto second = openClient(peer);
    QVERIFY(first && second);
    // The peer counts a connection only once its own side has accepted it, which can come after
    // the client is connected, hence the retrying compare.
    QTRY_COMPARE(peer.connectionCount(), 2);

    first->sendTextMessage(QStringLiteral(R"({"op":"subscribe","topic":"/a","type":"std_msgs/String","id":"s1"})"));
    // Here the subscribe carries neither type nor id, and the peer still takes it.
    second->sendTextMessage(QStringLiteral(R"({"op":"subscribe","topic":"/b"})"));
    // Topics from all connections are listed together, in the order /a then /b.
    QTRY_COMPARE(peer.subscribedTopics(), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));

    // The spies are made after both subscriptions, so they count only what the publishes below
    // send.
    QSignalSpy toFirst(first.get(), &QWebSocket::textMessageReceived);
    QSignalSpy toSecond(second.get(), &QWebSocket::textMessageReceived);
    // publish returns how many connections it sent the message to: only the first one subscribed
    // to /a, so 1.
    QCOMPARE(peer.publish(QStringLiteral("/a"), QJsonObject{{QStringLiteral("data"), QStringLiteral("x")}}), 1);
    QTRY_COMPARE(toFirst.size(), 1);
    QCOMPARE(parse(toFirst.first().first().toString()),
             parse(QStringLiteral(R"({"op":"publish","topic":"/a","msg":{"data":"x"}})")));
    // A short pause gives any frame wrongly sent to the second client time to arrive before
    // checking that none did.
    QTest::qWait(50);
    QCOMPARE(toSecond.size(), 0);

    second->sendTextMessage(QStringLiteral(R"({"op":"unsubscribe","topic":"/b"})"));
    QTRY_COMPARE(peer.subscribedTopics(), QStringList{QStringLiteral("/a")});
    // With /b unsubscribed, no connection holds it and publishing reaches 0 connections.
    QCOMPARE(peer.publish(QStringLiteral("/b"), QJsonObject()), 0);

    // A connection that goes takes its topics along.
    first->close();
    QTRY_COMPARE(peer.connectionCount(), 1);
    // This is checked at once, without retrying, as soon as the connection count has dropped.
    QCOMPARE(peer.subscribedTopics(), QStringList());
}

void tst_RosBridgePeer::unknownServiceIsAnsweredAsMissing()
{
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    auto client = openClient(peer);
    QVERIFY(client);
    QSignalSpy answers(client.get(), &QWebSocket::textMessageReceived);
    // The id, colon included, must come back unchanged in the answer.
    client->sendTextMessage(QStringLiteral(R"({"op":"call_service","service":"/nowhere","args":{},"id":"call:7"})"));
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(parse(answers.first().first().toString()),
             parse(QStringLiteral(R"({"op":"service_response","service":"/nowhere","result":false,)"
                                  R"("id":"call:7","values":"Service /nowhere does not exist"})")));

    // An answer script may leave out the values and the id a call came without.
    peer.setServiceReply(QStringLiteral("/bare"), RosBridgePeerReply());
    client->sendTextMessage(QStringLiteral(R"({"op":"call_service","service":"/bare"})"));
    QTRY_COMPARE(answers.size(), 2);
    QCOMPARE(parse(answers.last().first().toString()),
             parse(QStringLiteral(R"({"op":"service_response","service":"/bare","result":true})")));
}

void tst_RosBridgePeer::recordsEveryFrame()
{
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    auto first = openClient(peer);
    auto second = openClient(peer);
    QVERIFY(first && second);
    // A frame that is not JSON is still recorded.
    first->sendTextMessage(QStringLiteral("not JSON"));
    QTRY_COMPARE(peer.receivedFrames().size(), 1);
    second->sendTextMessage(QStringLiteral(R"({"op":"advertise","topic":"/x"})"));
    QTRY_COMPARE(peer.receivedFrames().size(), 2);
    QCOMPARE(peer.receivedFrames().at(0).text, QStringLiteral("not JSON"));
    // Each frame records the index of its connection, here 0 for the client opened first and 1 for
    // the second.
    QCOMPARE(peer.receivedFrames().at(0).connection, 0);
    QCOMPARE(peer.receivedFrames().at(1).connection, 1);
    // Filtering by op: only the non-JSON frame lacks an op, so one frame matches.
    QCOMPARE(peer.receivedFrames(QString()).size(), 1);
    QCOMPARE(peer.receivedFrames(QStringLiteral("advertise")).size(), 1);
    QCOMPARE(peer.receivedFrames(QStringLiteral("subscribe")).size(), 0);
}

HALVORA_TEST_GUILESS_MAIN(tst_RosBridgePeer)

#include "tst_RosBridgePeer.moc"
