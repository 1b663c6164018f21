/*
 * Tests RobotConnection against a local rosbridge peer. The checks cover the interfaces and client
 * it creates, which interface each resource kind maps to, how host and port are taken from a URL,
 * and how status changes through connect, disconnect, failure and a dropped link. They also cover
 * telemetry being subscribed again on reconnect and teardown while connected. Most tests start a
 * RobotSession listener, open the connection through connectTo, and then compare status(), the
 * peer's connection count or its subscribed topics.
 */
#include "RegisteredTest.h"
#include "RobotConnection.h"
#include "RobotJobInterface.h"
#include "RobotMapResourceInterface.h"
#include "RobotPathRecordingInterface.h"
#include "RobotResourceInterface.h"
#include "RobotSession.h"
#include "RobotTelemetryInterface.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>

namespace {

// The statuses a connection went through, as its signal reported them.
struct StatusLog
{
    // The handler reads status() when the signal fires, so each entry is the status at that
    // moment, not a signal argument. It captures this, so the log must not be destroyed while the
    // connection can still emit; the connection is only the context object.
    explicit StatusLog(RobotConnection &connection)
    {
        QObject::connect(&connection, &IRobotConnection::connectionStatusChanged, &connection,
                         [this, &connection] { statuses << connection.status(); });
    }
    QList<RobotConnectionStatus::Status> statuses;
};

// True only if the future finished within 10 s with exactly one result and that result is true.
// Checking resultCount() first keeps result() from being read on a future that finished without
// one.
bool connectTo(RobotConnection &connection, const QUrl &url)
{
    QFuture<bool> attempt = connection.connectCpp(url);
    return QTest::qWaitFor([&] { return attempt.isFinished(); }, 10000) && attempt.resultCount() == 1
           && attempt.result();
}

const QString poseTopic = QStringLiteral("/autopilot/estimated_pose");
// Listed in sorted order, because the tests compare it with subscribedTopics() and with a sorted
// list of subscribe frames.
const QStringList telemetryTopics{QStringLiteral("/autopilot/coordinate_system"), poseTopic,
                                  QStringLiteral("/autopilot/interface/system_status")};

} // namespace

class tst_RobotConnection : public QObject
{
    Q_OBJECT

private slots:
    // Debug output of every RobotCommunication category is silenced for the whole run.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("RobotCommunication.*.debug=false")); }

    // Before any attempt: closed, and every interface there, as a child of the connection.
    void freshConnection()
    {
        RobotConnection connection;
        QCOMPARE(connection.status(), RobotConnectionStatus::Closed);
        QCOMPARE(connection.location(), QStringLiteral("robot/1"));
        const QList<QObject *> interfaces{connection.pathResourceInterface(),
                                          connection.jobResourceInterface(),
                                          connection.areaResourceInterface(),
                                          connection.artifactResourceInterface(),
                                          connection.scheduleResourceInterface(),
                                          connection.mapResourceInterface(),
                                          connection.jobInterface(),
                                          connection.pathRecordingInterface(),
                                          connection.telemetryInterface()};
        for (QObject *interface : interfaces) {
            QVERIFY(interface);
            QCOMPARE(interface->parent(), &connection);
        }
        // A set size of 9 shows the nine getters return distinct objects, not a shared one.
        QCOMPARE(QSet<QObject *>(interfaces.begin(), interfaces.end()).size(), 9);
        // The client is owned by the connection as well, so it goes when the connection goes.
        QCOMPARE(connection.client()->parent(), &connection);
    }

    void resourceInterfaceByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("interface");
        QTest::newRow("path") << int(RobotResourceType::Path) << "path";
        QTest::newRow("job") << int(RobotResourceType::Job) << "job";
        QTest::newRow("area") << int(RobotResourceType::Area) << "area";
        QTest::newRow("artifact") << int(RobotResourceType::Artifact) << "artifact";
        QTest::newRow("schedule") << int(RobotResourceType::Schedule) << "schedule";
        QTest::newRow("map") << int(RobotResourceType::Map) << "map";
        // Location has a kind but no interface, so it must map to null just like Unknown.
        QTest::newRow("location") << int(RobotResourceType::Location) << "none";
        QTest::newRow("unknown") << int(RobotResourceType::Unknown) << "none";
        // A value outside the enum, cast to ResourceType, must also give null rather than some
        // interface.
        QTest::newRow("out of range") << 42 << "none";
    }
    void resourceInterfaceByKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, interface);
        RobotConnection connection;
        // Rows expecting no interface name "none", which maps to nullptr so the comparison is
        // against null.
        const QHash<QString, IRobotResourceInterface *> byName{{"path", connection.pathResourceInterface()},
                                                               {"job", connection.jobResourceInterface()},
                                                               {"area", connection.areaResourceInterface()},
                                                               {"artifact", connection.artifactResourceInterface()},
                                                               {"schedule", connection.scheduleResourceInterface()},
                                                               {"map", connection.mapResourceInterface()},
                                                               {"none", nullptr}};
        QCOMPARE(connection.resourceInterface(RobotResourceType::ResourceType(kind)), byName.value(interface));
    }

    // The host and port come from the URL; its scheme and path are not used.
    void urlGivesHostAndPort_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("ws with a path") << "ws://127.0.0.1:%1/some/path?x=1";
        QTest::newRow("another scheme") << "http://127.0.0.1:%1";
        QTest::newRow("no scheme") << "//127.0.0.1:%1";
    }
    void urlGivesHostAndPort()
    {
        QFETCH(QString, url);
        RobotSession session;
        // listen() without arguments takes a free port, which then fills the row's %1.
        QVERIFY(session.peer.listen());
        RobotConnection connection;
        QVERIFY(connectTo(connection, QUrl(url.arg(session.peer.port()))));
        QCOMPARE(connection.status(), RobotConnectionStatus::Connected);
        // QTRY is needed because the peer may count the connection only after the client's future
        // has finished.
        QTRY_COMPARE(session.peer.connectionCount(), 1);
    }

    // Without a port the robot's own, 9090.
    void defaultPort()
    {
        RosBridgePeer peer;
        // If the port is already in use the test is skipped, not failed.
        if (!peer.listen(QHostAddress::LocalHost, RobotConnection::defaultPort))
            QSKIP("port 9090 is taken on this machine (run the test in a network namespace of its own)");
        RobotConnection connection;
        // No port is given, so reaching the peer on 9090 shows defaultPort was used.
        QVERIFY(connectTo(connection, QUrl(QStringLiteral("ws://127.0.0.1"))));
        QTRY_COMPARE(peer.connectionCount(), 1);
    }

    // Every status change of the transport reaches the connection's signal, and a
    // connection can be opened again after it closed.
    void statusFollowsTheTransport()
    {
        RobotSession session;
        QVERIFY(session.peer.listen());
        RobotConnection connection;
        StatusLog log(connection);
        const QUrl url = session.peer.url();

        QVERIFY(connectTo(connection, url));
        // The log starts empty at construction, so the first attempt must report exactly
        // Connecting, then Connected.
        QCOMPARE(log.statuses, (QList{RobotConnectionStatus::Connecting, RobotConnectionStatus::Connected}));

        // Clearing the log keeps only statuses from the disconnect on; only the last one is
        // checked, so intermediate statuses are allowed.
        log.statuses.clear();
        connection.disconnect();
        QTRY_COMPARE(connection.status(), RobotConnectionStatus::Closed);
        QCOMPARE(log.statuses.last(), RobotConnectionStatus::Closed);
        QTRY_COMPARE(session.peer.connectionCount(), 0);

        // The same object and URL connect again after Closed.
        QVERIFY(connectTo(connection, url));
        QCOMPARE(connection.status(), RobotConnectionStatus::Connected);
    }

    void failedAttempt()
    {
        // A port nobody listens on.
        QTcpServer probe;
        // The probe takes a free local port and is closed right away, so the attempt below is made
        // to a port with no listener.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        QUrl url(QStringLiteral("ws://127.0.0.1"));
        url.setPort(probe.serverPort());
        probe.close();
        RobotConnection connection;
        QFuture<bool> attempt = connection.connectCpp(url);
        QTRY_VERIFY_WITH_TIMEOUT(attempt.isFinished(), 10000);
        QCOMPARE(attempt.result(), false);
        // A failed attempt leaves the connection Closed rather than stuck in Connecting.
        QCOMPARE(connection.status(), RobotConnectionStatus::Closed);
    }

    // The robot drops the connection: the status says so, the interfaces fail their
    // calls, and after connecting again the telemetry topics are subscribed anew and
    // the pose comes in again.
    void droppedAndReconnected()
    {
        RobotSession session;
        QVERIFY(session.peer.listen());
        session.robot.setTelemetryInterval(std::chrono::milliseconds(50));
        session.robot.setOdometry(RosBridgeRobot::odometryMessage(1, 2, 0));
        session.client.setParent(nullptr);
        RobotConnection connection(&session.client, nullptr);
        const QUrl url = session.peer.url();
        QVERIFY(connectTo(connection, url));
        QTRY_COMPARE(session.peer.subscribedTopics(), telemetryTopics);
        RobotTelemetryInterface *telemetry = connection.telemetryInterface();
        // odometryMessage(1, 2, 0) shows up as position.x == 1.0.
        QTRY_COMPARE(telemetry->pose().position.x, 1.0);

        // Created after the first connection is up, so it holds only statuses from the drop on.
        StatusLog log(connection);
        session.peer.dropConnections();
        QTRY_COMPARE(connection.status(), RobotConnectionStatus::Closed);
        QVERIFY(log.statuses.contains(RobotConnectionStatus::Closed));
        // Once closed, an interface call fails at once with RobotNotConnectedException; settle
        // gives the outcome as text.
        QCOMPARE(settle(connection.jobInterface()->stopJobCpp()),
                 QStringLiteral("RobotNotConnectedException: Robot is not connected"));

        // Clearing the frames leaves receivedFrames below with only what the second connection
        // sent.
        session.peer.clearReceivedFrames();
        // A new pose of 7 proves the value read after reconnecting came over the new connection.
        session.robot.setOdometry(RosBridgeRobot::odometryMessage(7, 8, 0));
        QVERIFY(connectTo(connection, url));
        QTRY_COMPARE(session.peer.subscribedTopics(), telemetryTopics);
        QTRY_COMPARE(telemetry->pose().position.x, 7.0);
        // Each topic once on the new connection, not once per connection made.
        QStringList subscribed;
        for (const QJsonObject &frame : session.peer.receivedFrames(QStringLiteral("subscribe")))
            subscribed << frame.value(QLatin1String("topic")).toString();
        // Sorting makes the comparison independent of subscribe order, while a topic subscribed
        // twice would still show up as a mismatch.
        subscribed.sort();
        QCOMPARE(subscribed, telemetryTopics);
    }

    // A connection that goes while connected takes its interfaces and its own client
    // with it; nothing calls back into them afterwards.
    void destroyedWhileConnected()
    {
        RobotSession session;
        QVERIFY(session.peer.listen());
        session.robot.setTelemetryInterval(std::chrono::milliseconds(20));
        auto *connection = new RobotConnection();
        // A QPointer turns null when its object is destroyed, which lets the test see that the
        // interface and the client died with the connection.
        QPointer<QObject> telemetry = connection->telemetryInterface();
        QPointer<QObject> client = connection->client();
        QVERIFY(connectTo(*connection, session.peer.url()));
        QTRY_COMPARE(session.peer.subscribedTopics(), telemetryTopics);
        delete connection;
        QVERIFY(!telemetry && !client);
        QTRY_COMPARE(session.peer.connectionCount(), 0);
        // The robot publishes every 20 ms, so this wait gives any handler left pointing at the
        // destroyed objects a chance to be reached.
        QTest::qWait(100); // telemetry keeps being published meanwhile
    }
};

HALVORA_TEST_MAIN(tst_RobotConnection)
#include "tst_RobotConnection.moc"
