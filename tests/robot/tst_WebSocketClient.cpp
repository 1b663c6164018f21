#include "RegisteredTest.h"
#include "RosBridgePeer.h"
#include "SteppedWallClock.h"
#include "WebSocketClient.h"

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Accepts TCP connections and never answers: a WebSocket handshake to it stays open.
class MuteListener : public QTcpServer
{
public:
    MuteListener() { listen(QHostAddress::LocalHost); }
    int accepted() const { return m_accepted; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        ++m_accepted;
    }

private:
    int m_accepted = 0;
};

// A port on loopback where nobody listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

const QString loopback = QStringLiteral("127.0.0.1");

} // namespace

class tst_WebSocketClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void connectsAndPassesFrames();
    void secondCallForTheSameAddressSharesTheAttempt();
    void otherAddressReplacesTheAttempt();
    void failedAttemptYieldsFalse();
    void connectWhileConnectedReopens();
    void disconnectDuringHandshakeEndsTheAttempt();
    void keepAliveMeasuresLatencyAndEndsSilentConnection();
    void peerThatNeverAnswersIsDropped_data();
    void peerThatNeverAnswersIsDropped();
    void keepAliveIgnoresWallClockSteps_data();
    void keepAliveIgnoresWallClockSteps();
    void latencyFromPong();
    void droppedConnectionIsClosed();
    void sendingWhileClosedWarns();
    void messageSizeIsLimited_data();
    void messageSizeIsLimited();
};

void tst_WebSocketClient::initTestCase()
{
    QVERIFY(lcWebSocketClient().isDebugEnabled());
    QLoggingCategory::setFilterRules(QStringLiteral("RobotCommunication.*.debug=false"));
}

void tst_WebSocketClient::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void tst_WebSocketClient::connectsAndPassesFrames()
{
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    WebSocketClient client;
    QCOMPARE(client.status(), RobotConnectionStatus::Closed);
    QVERIFY(std::isinf(client.connectionLatency()));
    // status and isConnected share their notify signal.
    const QMetaObject *meta = client.metaObject();
    QCOMPARE(meta->property(meta->indexOfProperty("isConnected")).notifySignal(),
             meta->property(meta->indexOfProperty("status")).notifySignal());

    QSignalSpy statusChanges(&client, &WebSocketClient::statusChanged);
    QList<RobotConnectionStatus::Status> seen;
    connect(&client, &WebSocketClient::statusChanged, this, [&] { seen << client.status(); });
    QFuture<bool> attempt = client.connect(loopback, peer.port());
    QTRY_VERIFY(attempt.isFinished());
    QVERIFY(attempt.result());
    QCOMPARE(attempt.progressText(), QStringLiteral("Connected"));
    QCOMPARE(attempt.progressValue(), 100);
    QCOMPARE(seen, (QList<RobotConnectionStatus::Status>{RobotConnectionStatus::Connecting,
                                                         RobotConnectionStatus::Connected}));
    QVERIFY(client.isConnected());
    QTRY_COMPARE(peer.connectionCount(), 1);

    // Text both ways; a frame of non-ASCII characters goes out whole (no warning).
    const QString text = QStringLiteral("{\"op\":\"x\",\"t\":\"\u00e9\u4e2d\U0001F600\"}");
    client.sendTextMessage(text);
    QTRY_COMPARE(peer.receivedFrames().size(), 1);
    QCOMPARE(peer.receivedFrames().first().text, text);
    QSignalSpy messages(&client, &WebSocketClient::messageReceived);
    peer.sendToAll(QStringLiteral("\u00fcber"));
    QTRY_COMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(), QStringLiteral("\u00fcber"));

    client.disconnect();
    QTRY_COMPARE(client.status(), RobotConnectionStatus::Closed);
    QVERIFY(!client.isConnected());
    QTRY_COMPARE(peer.connectionCount(), 0);
}

void tst_WebSocketClient::secondCallForTheSameAddressSharesTheAttempt()
{
    MuteListener mute;
    WebSocketClient client;
    QFuture<bool> first = client.connect(loopback, mute.serverPort());
    QFuture<bool> second = client.connect(loopback, mute.serverPort());
    QTRY_COMPARE(mute.accepted(), 1);
    QTest::qWait(100);
    QCOMPARE(mute.accepted(), 1);
    QVERIFY(first.isRunning());
    QVERIFY(second.isRunning());
    QCOMPARE(client.status(), RobotConnectionStatus::Connecting);

    // One attempt behind both: ending it ends both.
    client.disconnect();
    QTRY_VERIFY(first.isFinished());
    QVERIFY(second.isFinished());
}

void tst_WebSocketClient::otherAddressReplacesTheAttempt()
{
    MuteListener mute;
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    WebSocketClient client;
    QFuture<bool> first = client.connect(loopback, mute.serverPort());
    QTRY_COMPARE(mute.accepted(), 1);

    QFuture<bool> second = client.connect(loopback, peer.port());
    // The first attempt is over at once (cancelled, or failed), never successful.
    QVERIFY(first.isFinished());
    QVERIFY(first.isCanceled() || (first.resultCount() == 1 && !first.result()));
    QTRY_VERIFY(second.isFinished());
    QVERIFY(second.result());
    QVERIFY(client.isConnected());
    QTRY_COMPARE(peer.connectionCount(), 1);
}

void tst_WebSocketClient::failedAttemptYieldsFalse()
{
    WebSocketClient client;
    const quint16 port = closedPort();
    QFuture<bool> attempt = client.connect(loopback, port);
    QTRY_VERIFY(attempt.isFinished());
    QCOMPARE(attempt.result(), false);
    QCOMPARE(attempt.progressText(), QStringLiteral("Disconnected"));
    QCOMPARE(client.status(), RobotConnectionStatus::Closed);

    // The failed attempt is not shared: the same address gets a new one.
    QFuture<bool> again = client.connect(loopback, port);
    QVERIFY(again.isRunning());
    QTRY_VERIFY(again.isFinished());
    QCOMPARE(again.result(), false);
}

void tst_WebSocketClient::connectWhileConnectedReopens()
{
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    WebSocketClient client;
    QSignalSpy accepted(&peer, &RosBridgePeer::clientConnected);
    QFuture<bool> first = client.connect(loopback, peer.port());
    QTRY_VERIFY(first.isFinished());
    QVERIFY(first.result());
    QMetaObject::invokeMethod(&client, "onPong", Q_ARG(qulonglong, 7), Q_ARG(QByteArray, {}));
    QCOMPARE(client.connectionLatency(), 0.007f);

    QFuture<bool> second = client.connect(loopback, peer.port());
    // The old connection's liveness does not carry over.
    QVERIFY(std::isinf(client.connectionLatency()));
    QTRY_VERIFY(second.isFinished());
    QVERIFY(second.result());
    QVERIFY(client.isConnected());
    QCOMPARE(accepted.size(), 2);
    QTRY_COMPARE(peer.connectionCount(), 1);
}

// A handshake that is closed while it runs must end its attempt, or a later connect to
// the same address would share a dead one.
void tst_WebSocketClient::disconnectDuringHandshakeEndsTheAttempt()
{
    MuteListener mute;
    WebSocketClient client;
    QFuture<bool> attempt = client.connect(loopback, mute.serverPort());
    QTRY_COMPARE(mute.accepted(), 1);
    client.disconnect();
    QTRY_VERIFY(attempt.isFinished());
    QVERIFY(attempt.isCanceled() || !attempt.result());
    QTRY_COMPARE(client.status(), RobotConnectionStatus::Closed);

    QFuture<bool> again = client.connect(loopback, mute.serverPort());
    QVERIFY(again.isRunning());
    QTRY_COMPARE(mute.accepted(), 2);
    client.disconnect();
    QTRY_VERIFY(again.isFinished());
}

void tst_WebSocketClient::keepAliveMeasuresLatencyAndEndsSilentConnection()
{
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    WebSocketClient client;
    // A time-out long enough that a busy machine holding either side back does not
    // end the connection before the freeze.
    client.setKeepAlive(50ms, 2000ms);
    QSignalSpy latencyChanges(&client, &WebSocketClient::connectionLatencyChanged);
    QFuture<bool> attempt = client.connect(loopback, peer.port());
    QTRY_VERIFY(attempt.isFinished());
    QVERIFY(attempt.result());

    // Pongs come back and measure the latency.
    QTRY_VERIFY(!std::isinf(client.connectionLatency()));
    QVERIFY(client.connectionLatency() >= 0);
    QVERIFY(latencyChanges.size() >= 1);

    // A robot that hangs answers nothing: the client closes the connection itself.
    QTest::ignoreMessage(QtWarningMsg, "Ping timeout");
    QElapsedTimer silence;
    silence.start();
    peer.freezeConnections();
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), RobotConnectionStatus::Closed, 10000);
    // The last pong came at most one interval before the freeze.
    QVERIFY2(silence.elapsed() >= 2000 - 50 - 20, qPrintable(QString::number(silence.elapsed())));
    QVERIFY(std::isinf(client.connectionLatency()));
}

// A peer that takes the connection and then never answers a ping is dropped one
// time-out after the connection, whether it stays silent or keeps sending frames of
// its own: only a pong tells that the peer hears the client.
void tst_WebSocketClient::peerThatNeverAnswersIsDropped_data()
{
    QTest::addColumn<bool>("talks");
    QTest::newRow("silent") << false;
    QTest::newRow("sends a frame every 20 ms") << true;
}

void tst_WebSocketClient::peerThatNeverAnswersIsDropped()
{
    QFETCH(bool, talks);
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    WebSocketClient client;
    client.setKeepAlive(200ms, 600ms);
    QFuture<bool> attempt = client.connect(loopback, peer.port());
    QTRY_COMPARE(peer.connectionCount(), 1);
    // Deaf before the first ping: no pong ever arrives.
    if (talks)
        peer.deafenConnections();
    else
        peer.freezeConnections();
    QTRY_VERIFY(attempt.isFinished());
    QVERIFY(attempt.result());
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, &peer, [&peer] { peer.sendToAll(QStringLiteral("{}")); });
    if (talks)
        chatter.start(20);
    QSignalSpy received(&client, &WebSocketClient::messageReceived);

    QTest::ignoreMessage(QtWarningMsg, "Ping timeout");
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), RobotConnectionStatus::Closed, 20000);
    QVERIFY(std::isinf(client.connectionLatency()));
    if (talks)
        QVERIFY(!received.isEmpty());
}

// The keep-alive measures its time-out on a monotonic clock: the wall clock stepped
// forward does not end a connection whose robot answers every ping, nor does a step
// back keep one whose robot froze.
void tst_WebSocketClient::keepAliveIgnoresWallClockSteps_data()
{
    QTest::addColumn<int>("stepHours");
    QTest::addColumn<bool>("freeze");
    QTest::newRow("a day forward, the robot answers") << 24 << false;
    QTest::newRow("an hour back, the robot froze") << -1 << true;
}
void tst_WebSocketClient::keepAliveIgnoresWallClockSteps()
{
    QFETCH(int, stepHours);
    QFETCH(bool, freeze);

    RosBridgePeer peer;
    QVERIFY(peer.listen());
    WebSocketClient client;
    client.setKeepAlive(50ms, 2000ms);
    QFuture<bool> attempt = client.connect(loopback, peer.port());
    QTRY_VERIFY(attempt.isFinished());
    QTRY_VERIFY(!std::isinf(client.connectionLatency()));
    auto *keepAlive = client.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(keepAlive);
    QSignalSpy ticks(keepAlive, &QTimer::timeout);

    const SteppedWallClock::Restore restore;
    SteppedWallClock::step(std::chrono::hours(stepHours));
    if (freeze) {
        QTest::ignoreMessage(QtWarningMsg, "Ping timeout");
        peer.freezeConnections();
        // Found dead after the time-out (2 s), not after the step (an hour).
        QTRY_COMPARE_WITH_TIMEOUT(client.status(), RobotConnectionStatus::Closed, 20000);
    } else {
        // Ticks past the step, each answered.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 10, 20000);
        QCOMPARE(client.status(), RobotConnectionStatus::Connected);
    }
}

void tst_WebSocketClient::latencyFromPong()
{
    WebSocketClient client;
    QSignalSpy latencyChanges(&client, &WebSocketClient::connectionLatencyChanged);
    QMetaObject::invokeMethod(&client, "onPong", Q_ARG(qulonglong, 120), Q_ARG(QByteArray, "x"));
    QCOMPARE(client.connectionLatency(), 0.12f);
    QCOMPARE(latencyChanges.size(), 1);
    QMetaObject::invokeMethod(&client, "onPong", Q_ARG(qulonglong, 120), Q_ARG(QByteArray, {}));
    QCOMPARE(latencyChanges.size(), 1);
    QMetaObject::invokeMethod(&client, "onPong", Q_ARG(qulonglong, 0), Q_ARG(QByteArray, {}));
    QCOMPARE(client.connectionLatency(), 0.0f);
    QCOMPARE(latencyChanges.size(), 2);
}

void tst_WebSocketClient::droppedConnectionIsClosed()
{
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    WebSocketClient client;
    // Pings soon, and a time-out that no busy machine reaches: the drop itself closes.
    client.setKeepAlive(20ms, 60s);
    QFuture<bool> attempt = client.connect(loopback, peer.port());
    QTRY_VERIFY(attempt.isFinished());
    QTRY_VERIFY(!std::isinf(client.connectionLatency()));

    peer.dropConnections();
    QTRY_COMPARE(client.status(), RobotConnectionStatus::Closed);
    QVERIFY(std::isinf(client.connectionLatency()));
    // Reconnecting starts afresh.
    QFuture<bool> again = client.connect(loopback, peer.port());
    QTRY_VERIFY(again.isFinished());
    QVERIFY(again.result());
}

void tst_WebSocketClient::sendingWhileClosedWarns()
{
    WebSocketClient client;
    QTest::ignoreMessage(QtWarningMsg, "Not all data was transmitted");
    client.sendTextMessage(QStringLiteral("{}"));
    QTest::ignoreMessage(QtWarningMsg, "Not all data was transmitted");
    client.sendBinaryMessage(QByteArray("\x01\x02", 2));
}

HALVORA_TEST_GUILESS_MAIN(tst_WebSocketClient)

#include "tst_WebSocketClient.moc"

void tst_WebSocketClient::messageSizeIsLimited_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("frameBytes"); // how the peer cuts the message
    QTest::addColumn<bool>("taken");

    const int limit = 64 * 1024;
    QTest::newRow("text under the limit") << false << limit - 1000 << 1024 * 1024 << true;
    QTest::newRow("text at the limit") << false << limit << 1024 * 1024 << true;
    QTest::newRow("text over the limit in one frame") << false << limit + 1 << 1024 * 1024 << false;
    QTest::newRow("text over the limit in short frames") << false << 4 * limit << 16 * 1024 << false;
    QTest::newRow("binary under the limit in short frames") << true << limit - 1000 << 16 * 1024 << true;
    QTest::newRow("binary over the limit in one frame") << true << 4 * limit << 1024 * 1024 << false;
}

// A message over the limit is not read whole: the connection is dropped with a warning
// and nothing of the message is passed on.
void tst_WebSocketClient::messageSizeIsLimited()
{
    QFETCH(bool, binary);
    QFETCH(int, bytes);
    QFETCH(int, frameBytes);
    QFETCH(bool, taken);

    QCOMPARE(WebSocketClient().maxIncomingMessageSize(), WebSocketClient::defaultMaxIncomingMessageSize);
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    peer.setOutgoingFrameSize(quint64(frameBytes));
    WebSocketClient client;
    client.setMaxIncomingMessageSize(64 * 1024);
    QCOMPARE(client.maxIncomingMessageSize(), 64u * 1024u);
    QFuture<bool> attempt = client.connect(loopback, peer.port());
    QTRY_VERIFY(attempt.isFinished());
    QVERIFY(attempt.result());
    QTRY_COMPARE(peer.connectionCount(), 1);

    QSignalSpy texts(&client, &WebSocketClient::messageReceived);
    QSignalSpy data(&client, &WebSocketClient::dataReceived);
    if (!taken) {
        const QRegularExpression warning(QStringLiteral("^Connection to ws://127\\.0\\.0\\.1:%1 dropped: .+ "
                                                        "\\(messages are limited to 65536 bytes\\)$")
                                             .arg(peer.port()));
        QTest::ignoreMessage(QtWarningMsg, warning);
    }
    if (binary)
        peer.sendBinaryToAll(QByteArray(bytes, 'x'));
    else
        peer.sendToAll(QString(bytes, QLatin1Char('x')));

    if (taken) {
        QTRY_COMPARE(texts.size() + data.size(), 1);
        QCOMPARE(binary ? data.first().first().toByteArray().size() : texts.first().first().toString().size(), bytes);
        QVERIFY(client.isConnected());
    } else {
        QTRY_COMPARE(client.status(), RobotConnectionStatus::Closed);
        QTRY_COMPARE(peer.connectionCount(), 0);
        QCOMPARE(texts.size() + data.size(), 0);
    }
}
