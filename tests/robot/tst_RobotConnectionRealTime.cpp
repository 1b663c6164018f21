// The robot connection's time limits with their real values, once: the keep-alive
// (a ping every 3000 ms, given up 15000 ms after the last pong) and the 10000 ms limit
// of a service call, which neither fires early nor turns away an answer that comes at
// 9600 ms. They run at the same time, so the test takes about 20 s.
#include "PeerSession.h"
#include "RegisteredTest.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>

using Behaviour = RosBridgePeerReply::Behaviour;

class tst_RobotConnectionRealTime : public QObject
{
    Q_OBJECT

private slots:
    void realTimeLimits()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("RobotCommunication.*.debug=false"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

        // The first ping goes out 3000 ms after the connection came up (a coarse timer
        // may fire up to 5 % early).
        QElapsedTimer pingClock;
        pingClock.start();
        PeerSession hanging;
        QVERIFY(hanging.start());
        PeerSession silent;
        QVERIFY(silent.start());
        silent.peer.setServiceReply(QStringLiteral("/silent"), RosBridgePeerReply::with(Behaviour::Silence));
        RosBridgePeerReply late = RosBridgePeerReply::with(Behaviour::Delay, QJsonObject{{"late", true}});
        late.delay = std::chrono::milliseconds(9600);
        silent.peer.setServiceReply(QStringLiteral("/late"), late);
        QCOMPARE(RosBridgeClient::defaultServiceCallTimeoutMs, 10000);
        QCOMPARE(silent.client.serviceCallTimeoutMs(), 10000);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Service call .* timed out$")));
        QElapsedTimer callClock;
        callClock.start();
        QFuture<RosBridgeClient::ServiceCallResponse> call =
            silent.client.callService(QStringLiteral("/silent"), QJsonObject(), silent.client.serviceCallTimeoutMs());
        // Late answers, to calls made at five points of a second: a timer that rounds its
        // time-out to a whole second would give up on some of them before they come.
        QList<QFuture<RosBridgeClient::ServiceCallResponse>> lateCalls;
        for (int i = 0; i < 5; ++i) {
            QTimer::singleShot(i * 200, &silent.client, [&] {
                lateCalls << silent.client.callService(QStringLiteral("/late"), QJsonObject(),
                                                       silent.client.serviceCallTimeoutMs());
            });
        }

        WebSocketClient *transport = hanging.client.webSocket();
        QTRY_VERIFY_WITH_TIMEOUT(!std::isinf(transport->connectionLatency()), 6000);
        QVERIFY2(pingClock.elapsed() >= 2850, qPrintable(QString::number(pingClock.elapsed())));
        hanging.peer.freezeConnections();
        QElapsedTimer silenceClock;
        silenceClock.start();

        // Not early; late by no more than a busy machine may hold a timer back.
        QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 25000);
        QVERIFY2(callClock.elapsed() >= 10000 && callClock.elapsed() < 15000,
                 qPrintable(QString::number(callClock.elapsed())));
        QCOMPARE(outcomeOf<RosBridgeClient::ServiceCallResponse>(call, showResponse),
                 QStringLiteral("ServiceCallTimeoutException: Service call timed out"));
        QTRY_VERIFY_WITH_TIMEOUT(lateCalls.size() == 5
                                     && std::all_of(lateCalls.cbegin(), lateCalls.cend(),
                                                    [](const auto &pending) { return pending.isFinished(); }),
                                 5000);
        for (const QFuture<RosBridgeClient::ServiceCallResponse> &lateCall : std::as_const(lateCalls))
            QCOMPARE(outcomeOf<RosBridgeClient::ServiceCallResponse>(lateCall, showResponse),
                     QStringLiteral("ok true [{\"late\":true}]"));

        // The last pong came just before the freeze: the first tick more than 15000 ms
        // after it closes the connection, that is 15000 to 18000 ms later, and a busy
        // machine may hold the tick back for a few seconds.
        QTest::ignoreMessage(QtWarningMsg, "Ping timeout");
        QTRY_COMPARE_WITH_TIMEOUT(transport->status(), RobotConnectionStatus::Closed, 35000);
        QVERIFY2(silenceClock.elapsed() >= 15000 - 3000 && silenceClock.elapsed() < 18000 + 5000,
                 qPrintable(QString::number(silenceClock.elapsed())));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_RobotConnectionRealTime)

#include "tst_RobotConnectionRealTime.moc"
