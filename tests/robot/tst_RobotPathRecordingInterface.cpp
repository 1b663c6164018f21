/*
 * Tests the path recording interface against a bridge peer, either with a simulated robot behind
 * it (RobotSession) or with service replies set by hand (PeerSession). Recorder puts the interface
 * in a JavaScript engine so that each invokable returns a promise; call attaches handlers that
 * push "ok <value>" or the error message onto a JavaScript array, and outcome waits for an entry
 * of that array. The tests start, save and abort recordings, publish plan messages, and check
 * recordingProgressPath, its change signal, the subscribe and unsubscribe frames and the arguments
 * each service receives. init makes every warning fail the test, so a case that expects a plan
 * message to be dropped must ignore its warning before publishing.
 */
#include "RegisteredTest.h"
#include "RobotPathRecordingInterface.h"
#include "RobotSession.h"
#include "RobotSubscription.h"

#include <QJSEngine>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

using namespace std::chrono_literals;
using Kind = RosBridgeRobot::Kind;

namespace {

// Every service and topic name below is built on this prefix, which the interfaces are also built
// with; the "dropped" pattern spells the plan topic out, so it has to change together with this
// prefix.
const QString prefix = QStringLiteral("/autopilot");
const QString recordService = prefix + QStringLiteral("/interface/record_path");
const QString saveService = prefix + QStringLiteral("/interface/save_path");
const QString abortService = prefix + QStringLiteral("/interface/abort_record_path");
const QString planTopic = prefix + QStringLiteral("/plan");

// Compact form lets the service arguments be compared as exact text, such as {"override":false}.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Each pose becomes "(x y z / w x y z)", with the scalar first; stamped(1, 2) shows as "(1 2 0 /
// 0.8 0 0 0.6)", and an empty list shows as an empty string.
QString showPath(const QList<Pose> &poses)
{
    QStringList shown;
    for (const Pose &pose : poses)
        shown.append(QStringLiteral("(%1 %2 %3 / %4 %5 %6 %7)")
                         .arg(pose.position.x)
                         .arg(pose.position.y)
                         .arg(pose.position.z)
                         .arg(pose.orientation.scalar())
                         .arg(pose.orientation.x())
                         .arg(pose.orientation.y())
                         .arg(pose.orientation.z()));
    return shown.join(QLatin1Char(' '));
}

// A recording interface held by a JavaScript engine, as QML holds it, with its
// promises' outcomes collected in "log".
struct Recorder
{
    QJSEngine engine;
    // Owned by Recorder and deleted in its destructor, before the engine member is destroyed.
    RobotPathRecordingInterface *interface;
    QJSValue object;

    explicit Recorder(RosBridgeClient *client)
        : interface(new RobotPathRecordingInterface(prefix, client))
    {
        // A parentless object handed to newQObject would otherwise get JavaScript ownership, so
        // the engine could collect it and the destructor's delete would free it a second time.
        QJSEngine::setObjectOwnership(interface, QJSEngine::CppOwnership);
        object = engine.newQObject(interface);
        // Call strings reach the interface through this global name.
        engine.globalObject().setProperty(QStringLiteral("recorder"), object);
        engine.evaluate(QStringLiteral("var log = [];"));
    }
    ~Recorder() { delete interface; }

    // Runs the invokable call (JavaScript text) and logs how its promise settles.
    void call(const QString &call)
    {
        // The call text must evaluate to a promise: a resolved void call is logged as "ok
        // undefined", and a rejection is logged as its message only. QVERIFY2 here returns from
        // call, not from the calling test.
        const QJSValue result = engine.evaluate(QStringLiteral("%1.then(function (value) { log.push('ok ' + value); },"
                                                               " function (error) { log.push(error.message); })")
                                                    .arg(call));
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
    }
    // The outcome of the promise number index (0 for the first).
    QString outcome(int index)
    {
        const QJSValue log = engine.globalObject().property(QStringLiteral("log"));
        // Entries are pushed in the order promises settle, so index counts settlements. The wait
        // lasts at most 10 s, and "running" is returned on timeout so that the comparison fails
        // with readable text.
        if (!QTest::qWaitFor([&] { return log.property(QStringLiteral("length")).toInt() > index; }, 10000))
            return QStringLiteral("running");
        return log.property(quint32(index)).toString();
    }
};

// Plan message with an empty header, in the shape the interface reads.
QJsonObject planWith(const QJsonArray &poses)
{
    return {{QStringLiteral("header"), QJsonObject()}, {QStringLiteral("poses"), poses}};
}

// Orientation (0, 0, 0.6, 0.8) is a unit quaternion, since 0.36 + 0.64 = 1, and showPath prints it
// scalar first as "0.8 0 0 0.6".
QJsonObject stamped(double x, double y)
{
    return {{QStringLiteral("pose"),
             QJsonObject{{QStringLiteral("position"),
                          QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("z"), 0}}},
                         {QStringLiteral("orientation"), QJsonObject{{QStringLiteral("x"), 0},
                                                                     {QStringLiteral("y"), 0},
                                                                     {QStringLiteral("z"), 0.6},
                                                                     {QStringLiteral("w"), 0.8}}}}}};
}

// Warning given when a plan message cannot be read; planMessages ignores it once for each dropped
// message.
const QString dropped = QStringLiteral("^Exception in callback for topic \"/autopilot/plan\" : .*");

} // namespace

class tst_RobotPathRecordingInterface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void recordsAndSavesAPath();
    void recordsAndAborts();
    void requestsOnTheWire();
    void planMessages_data();
    void planMessages();
    void afterSaveThePathStays_data();
    void afterSaveThePathStays();
    void secondStartWatchesOnce();
    void saveResponses_data();
    void saveResponses();
    void destroyedWhilePlanMessagesArrive();
};

void tst_RobotPathRecordingInterface::init()
{
    // Any warning fails the test unless QTest::ignoreMessage was called for it beforehand.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// The whole road: the robot records where it drives, the plan grows in
// recordingProgressPath, and the saved recording is a path in the robot's store.
void tst_RobotPathRecordingInterface::recordsAndSavesAPath()
{
    RobotSession session;
    QVERIFY(session.start());
    // A short interval republishes the plan often enough for the QTRY waits below to see each
    // move.
    session.robot.setTelemetryInterval(20ms);
    session.robot.setOdometry(RosBridgeRobot::odometryMessage(1, 2, 0));
    Recorder recorder(&session.client);
    QSignalSpy changes(recorder.interface, &RobotPathRecordingInterface::recordingProgressPathChanged);

    recorder.call(QStringLiteral("recorder.startRecording()"));
    QCOMPARE(recorder.outcome(0), QStringLiteral("ok undefined"));
    QVERIFY(session.robot.isRecording());
    QTRY_VERIFY(recorder.interface->recordingProgressPath().size() >= 1);
    // Odometry built from position only shows the identity orientation "1 0 0 0".
    QCOMPARE(showPath(recorder.interface->recordingProgressPath().mid(0, 1)), QStringLiteral("(1 2 0 / 1 0 0 0)"));
    session.robot.setOdometry(RosBridgeRobot::odometryMessage(5, 6, 0, 0, 0, 0, 1));
    QTRY_VERIFY(showPath(recorder.interface->recordingProgressPath()).endsWith(QLatin1String("(5 6 0 / 0 0 0 1)")));
    // At least the first pose and the moved pose each gave a change signal.
    QVERIFY(changes.size() >= 2);

    recorder.call(QStringLiteral("recorder.saveRecording('lawn edge')"));
    const QString saved = recorder.outcome(1);
    QVERIFY2(saved.startsWith(QLatin1String("ok {")), qPrintable(saved));
    // Drops the "ok " that call puts before the value, leaving the braced uuid.
    const QUuid id = QUuid::fromString(saved.mid(3));
    QVERIFY(!session.robot.isRecording());
    const QJsonObject path = session.robot.store(Kind::Path).resource(id);
    QCOMPARE(path.value(QLatin1String("name")).toString(), QStringLiteral("lawn edge"));
    // The stored path was taken after the last progress update seen here, so it can only be as
    // long or longer.
    QVERIFY(path.value(QLatin1String("poses")).toArray().size() >= recorder.interface->recordingProgressPath().size());
    // The plan topic is given up once nothing watches it.
    QTRY_COMPARE(session.peer.receivedFrames(QStringLiteral("unsubscribe")).size(), 1);

    recorder.call(QStringLiteral("recorder.saveRecording('again')"));
    // Once saved, no recording runs, so a second save is refused with the robot's message.
    QCOMPARE(recorder.outcome(2), QStringLiteral("No recording is running"));
}

void tst_RobotPathRecordingInterface::recordsAndAborts()
{
    RobotSession session;
    QVERIFY(session.start());
    Recorder recorder(&session.client);
    // Starting without override while nothing records succeeds; the same start again is refused,
    // and only override true starts over a running recording.
    recorder.call(QStringLiteral("recorder.startRecording(false)"));
    QCOMPARE(recorder.outcome(0), QStringLiteral("ok undefined"));
    recorder.call(QStringLiteral("recorder.startRecording(false)"));
    QCOMPARE(recorder.outcome(1), QStringLiteral("A recording is running"));
    recorder.call(QStringLiteral("recorder.startRecording(true)"));
    QCOMPARE(recorder.outcome(2), QStringLiteral("ok undefined"));
    recorder.call(QStringLiteral("recorder.abortRecording()"));
    QCOMPARE(recorder.outcome(3), QStringLiteral("ok undefined"));
    QVERIFY(!session.robot.isRecording());
    // An aborted recording leaves nothing in the path store.
    QVERIFY(session.robot.store(Kind::Path).resources().isEmpty());
    recorder.call(QStringLiteral("recorder.abortRecording()"));
    QCOMPARE(recorder.outcome(4), QStringLiteral("No recording is running"));
}

void tst_RobotPathRecordingInterface::requestsOnTheWire()
{
    RobotSession session;
    QVERIFY(session.start());
    // Used through the Cpp methods directly, with no engine; settle shows a result as "ok" or as
    // "ExceptionType: message".
    RobotPathRecordingInterface recording(prefix, &session.client);

    // Without a subscription held, abort still calls the robot.
    QCOMPARE(settle(recording.abortRecordingCpp()),
             QStringLiteral("ServiceCallFailedException: No recording is running"));
    QCOMPARE(compact(lastArgsOf(session.peer, abortService)), QStringLiteral("{}"));
    QCOMPARE(settle(recording.startRecordingCpp(false)), QStringLiteral("ok"));
    QCOMPARE(compact(lastArgsOf(session.peer, recordService)), QStringLiteral(R"({"override":false})"));
    QCOMPARE(settle(recording.startRecordingCpp(true)), QStringLiteral("ok"));
    QCOMPARE(compact(lastArgsOf(session.peer, recordService)), QStringLiteral(R"({"override":true})"));
    // An empty name is still sent, as "name":"", not left out.
    const QString saved = settle<QUuid>(recording.saveRecordingCpp(QString()), showUuid);
    QVERIFY2(saved.startsWith(QLatin1String("ok {")), qPrintable(saved));
    QCOMPARE(compact(lastArgsOf(session.peer, saveService)), QStringLiteral(R"({"name":""})"));
    // The operations themselves never subscribe: only the invokables watch the plan.
    QVERIFY(session.peer.receivedFrames(QStringLiteral("subscribe")).isEmpty());
}

void tst_RobotPathRecordingInterface::planMessages_data()
{
    // messages are published in order; signalCount is how many change signals they cause; dropped
    // is how many of them fail to read and warn; path is the path at the last of those signals.
    // Every row needs signalCount of at least 1.
    QTest::addColumn<QJsonArray>("messages");
    QTest::addColumn<int>("signalCount");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QString>("path");

    const QJsonObject one = planWith({stamped(1, 2)});
    QTest::newRow("one pose") << QJsonArray{one} << 1 << 0 << "(1 2 0 / 0.8 0 0 0.6)";
    QTest::newRow("twice the same") << QJsonArray{one, one} << 2 << 0 << "(1 2 0 / 0.8 0 0 0.6)";
    QTest::newRow("two poses") << QJsonArray{planWith({stamped(1, 2), stamped(3, 4)})} << 1 << 0
                               << "(1 2 0 / 0.8 0 0 0.6) (3 4 0 / 0.8 0 0 0.6)";
    // A message without poses, or with poses that are not a list, still signals and leaves an
    // empty path.
    QTest::newRow("no poses") << QJsonArray{one, QJsonObject{{QStringLiteral("header"), QJsonObject()}}} << 2 << 0
                              << "";
    QTest::newRow("poses not a list") << QJsonArray{one, QJsonObject{{QStringLiteral("poses"), 4}}} << 2 << 0 << "";
    QJsonObject noOrientation = stamped(5, 6);
    QJsonObject inner = noOrientation.value(QLatin1String("pose")).toObject();
    inner.remove(QStringLiteral("orientation"));
    noOrientation.insert(QStringLiteral("pose"), inner);
    // One bad pose drops the whole message: the good pose (7, 8) before it is not kept, and the
    // path stays at the first message.
    QTest::newRow("pose without orientation")
        << QJsonArray{one, planWith({stamped(7, 8), noOrientation})} << 1 << 1 << "(1 2 0 / 0.8 0 0 0.6)";
    QTest::newRow("element without pose")
        << QJsonArray{one, planWith({QJsonObject()})} << 1 << 1 << "(1 2 0 / 0.8 0 0 0.6)";
    QJsonObject textPosition = stamped(5, 6);
    inner = textPosition.value(QLatin1String("pose")).toObject();
    inner.insert(QStringLiteral("position"), QStringLiteral("here"));
    textPosition.insert(QStringLiteral("pose"), inner);
    QTest::newRow("position as text") << QJsonArray{one, planWith({textPosition})} << 1 << 1 << "(1 2 0 / 0.8 0 0 0.6)";
}

// Every plan message replaces the path and signals, whatever it holds; one that does
// not read leaves the path as it was.
void tst_RobotPathRecordingInterface::planMessages()
{
    QFETCH(QJsonArray, messages);
    QFETCH(int, signalCount);
    QFETCH(int, dropped);
    QFETCH(QString, path);

    PeerSession session;
    QVERIFY(session.start());
    session.peer.setServiceReply(recordService,
                                 RosBridgePeerReply::answer(jsonValue(R"({"success":true,"message":""})")));
    Recorder recorder(&session.client);
    QStringList seen; // the path at each signal
    QObject::connect(recorder.interface, &RobotPathRecordingInterface::recordingProgressPathChanged, recorder.interface,
                     [&] { seen.append(showPath(recorder.interface->recordingProgressPath())); });
    recorder.call(QStringLiteral("recorder.startRecording()"));
    QCOMPARE(recorder.outcome(0), QStringLiteral("ok undefined"));
    // Publishing before the subscription is in place would reach nobody, so the wait comes first.
    QTRY_COMPARE(session.peer.subscribedTopics(), QStringList{planTopic});
    QVERIFY(recorder.interface->recordingProgressPath().isEmpty());
    QVERIFY(seen.isEmpty());

    // Must precede publishing, because init turns any unignored warning into a failure.
    for (int i = 0; i < dropped; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(::dropped));
    for (const QJsonValue message : messages)
        QCOMPARE(session.peer.publish(planTopic, message.toObject()), 1);
    // A last message that reads: once it is in, every message before it is too.
    QCOMPARE(session.peer.publish(planTopic, planWith({stamped(9, 9)})), 1);
    // The extra signal is the final message's own.
    QTRY_COMPARE(seen.size(), signalCount + 1);
    // Index signalCount - 1 is the last signal caused by the row's messages, just before the final
    // one.
    QCOMPARE(seen.at(signalCount - 1), path);
}

// Saving or aborting gives the plan up: messages after it change nothing, and the path
// keeps its last poses until the next start.
void tst_RobotPathRecordingInterface::afterSaveThePathStays_data()
{
    QTest::addColumn<QString>("finish");
    QTest::newRow("save") << "recorder.saveRecording('a')";
    QTest::newRow("abort") << "recorder.abortRecording()";
}

void tst_RobotPathRecordingInterface::afterSaveThePathStays()
{
    QFETCH(QString, finish);
    PeerSession session;
    QVERIFY(session.start());
    // One reply serves all three services; it carries a uuid because a save reply without one does
    // not read.
    const RosBridgePeerReply success = RosBridgePeerReply::answer(
        jsonValue(R"({"success":true,"message":"","uuid":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"})"));
    for (const QString &service : {recordService, saveService, abortService})
        session.peer.setServiceReply(service, success);
    Recorder recorder(&session.client);
    recorder.call(QStringLiteral("recorder.startRecording()"));
    QCOMPARE(recorder.outcome(0), QStringLiteral("ok undefined"));
    // Retried until the peer counts one subscriber, which is when the interface watches the plan.
    QTRY_COMPARE(session.peer.publish(planTopic, planWith({stamped(1, 2)})), 1);
    QTRY_COMPARE(recorder.interface->recordingProgressPath().size(), 1);

    QSignalSpy changes(recorder.interface, &RobotPathRecordingInterface::recordingProgressPathChanged);
    recorder.call(finish);
    // Sent before the robot hears of the save: it arrives, and changes nothing.
    session.peer.publish(planTopic, planWith({stamped(3, 4), stamped(5, 6)}));
    QVERIFY(recorder.outcome(1).startsWith(QLatin1String("ok ")));
    QTRY_VERIFY(session.peer.subscribedTopics().isEmpty());
    // Zero receivers shows the plan subscription is gone.
    QCOMPARE(session.peer.publish(planTopic, planWith({stamped(3, 4)})), 0);
    // Gives any late delivery time to show up as a change signal.
    QTest::qWait(50);
    QCOMPARE(changes.size(), 0);
    QCOMPARE(showPath(recorder.interface->recordingProgressPath()), QStringLiteral("(1 2 0 / 0.8 0 0 0.6)"));

    recorder.call(QStringLiteral("recorder.startRecording()"));
    // A new start clears the path at once, and clearing emits no change signal.
    QVERIFY(recorder.interface->recordingProgressPath().isEmpty());
    QCOMPARE(changes.size(), 0);
}

// A start while the plan is still watched watches it once: each message changes the
// path once.
void tst_RobotPathRecordingInterface::secondStartWatchesOnce()
{
    PeerSession session;
    QVERIFY(session.start());
    session.peer.setServiceReply(recordService,
                                 RosBridgePeerReply::answer(jsonValue(R"({"success":true,"message":""})")));
    Recorder recorder(&session.client);
    recorder.call(QStringLiteral("recorder.startRecording()"));
    // Issued without waiting for the first start, so both starts are pending together; outcome(1)
    // is the second to settle.
    recorder.call(QStringLiteral("recorder.startRecording(true)"));
    QCOMPARE(recorder.outcome(1), QStringLiteral("ok undefined"));
    QTRY_COMPARE(session.peer.subscribedTopics(), QStringList{planTopic});
    QSignalSpy changes(recorder.interface, &RobotPathRecordingInterface::recordingProgressPathChanged);
    QCOMPARE(session.peer.publish(planTopic, planWith({stamped(1, 2)})), 1);
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(session.peer.publish(planTopic, planWith({stamped(1, 2)})), 1);
    QTRY_COMPARE(changes.size(), 2);
    // Waits so that a duplicate delivery from a second subscription would have time to add a
    // signal.
    QTest::qWait(50);
    QCOMPARE(changes.size(), 2);
    // The topic was subscribed once and never given up in between.
    QCOMPARE(session.peer.receivedFrames(QStringLiteral("subscribe")).size(), 1);
    QCOMPARE(session.peer.receivedFrames(QStringLiteral("unsubscribe")).size(), 0);
}

void tst_RobotPathRecordingInterface::saveResponses_data()
{
    // service gets the reply made of values and the result flag; outcome is the expected log entry
    // of the matching call.
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QJsonValue>("values");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("saved")
        << saveService << true
        << jsonValue(R"({"uuid":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}","success":true,"message":""})")
        << "ok {6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}";
    QTest::newRow("refused") << saveService << true
                             << jsonValue(R"({"uuid":"","success":false,"message":"name taken"})") << "name taken";
    QTest::newRow("refused without message")
        << saveService << true << jsonValue(R"({"uuid":"","success":false,"message":""})") << "Service call failed";
    // Read before the flag: a failure without a uuid is malformed, not refused.
    QTest::newRow("refused without uuid")
        << saveService << true << jsonValue(R"({"success":false,"message":"name taken"})")
        << "Missing expected json value";
    QTest::newRow("uuid that is none") << saveService << true
                                       << jsonValue(R"({"uuid":"lawn","success":true,"message":""})")
                                       << R"(Could not parse JSON value as type "UUID")";
    QTest::newRow("start refused") << recordService << true << jsonValue(R"({"success":false,"message":"moving"})")
                                   << "moving";
    QTest::newRow("start result flag false")
        << recordService << false << jsonValue(R"({"success":true,"message":""})") << "Service call failed";
    // A values list instead of an object fails with this message from the response reading.
    QTest::newRow("abort without values")
        << abortService << true << jsonValue("[]") << "Service call received more than one response";
    QTest::newRow("abort mistyped message") << abortService << true << jsonValue(R"({"success":true,"message":1})")
                                            << R"(Invalid type "number" for json value. Expected "string")";
}

void tst_RobotPathRecordingInterface::saveResponses()
{
    QFETCH(QString, service);
    QFETCH(bool, result);
    QFETCH(QJsonValue, values);
    QFETCH(QString, outcome);
    PeerSession session;
    QVERIFY(session.start());
    // Only the service under test is given a reply; the other services are never called here, and
    // only the first outcome is checked.
    session.peer.setServiceReply(service, RosBridgePeerReply::answer(values, result));
    Recorder recorder(&session.client);
    // Picks the invokable that calls the service whose reply this row set.
    if (service == recordService)
        recorder.call(QStringLiteral("recorder.startRecording()"));
    else if (service == saveService)
        recorder.call(QStringLiteral("recorder.saveRecording('lawn')"));
    else
        recorder.call(QStringLiteral("recorder.abortRecording()"));
    QCOMPARE(recorder.outcome(0), outcome);
}

// The interface goes while the robot publishes its plan and a save is pending: nothing
// reaches the destroyed interface (the sanitizers watch), and the client goes on.
void tst_RobotPathRecordingInterface::destroyedWhilePlanMessagesArrive()
{
    RobotSession session;
    QVERIFY(session.start());
    // A 1 ms interval keeps plan messages arriving while the interface is destroyed.
    session.robot.setTelemetryInterval(1ms);
    auto recorder = std::make_unique<Recorder>(&session.client);
    recorder->call(QStringLiteral("recorder.startRecording()"));
    QCOMPARE(recorder->outcome(0), QStringLiteral("ok undefined"));
    QTRY_VERIFY(recorder->interface->recordingProgressPath().size() > 2);
    // The C++ future does not depend on the engine, so it can be awaited after the Recorder is
    // gone.
    QFuture<QUuid> save = recorder->interface->saveRecordingCpp(QStringLiteral("kept"));
    // Destroys the interface and its engine while the plan subscription and the save are both
    // still pending.
    recorder.reset();
    // The save still completes with a uuid after the interface is gone.
    QCOMPARE(settle<QUuid>(save, showUuid).left(4), QStringLiteral("ok {"));
    QTest::qWait(50);
    // The plan subscription is given up even though its holder was destroyed, and the connection
    // stays up.
    QTRY_VERIFY(session.peer.subscribedTopics().isEmpty());
    QCOMPARE(session.client.connectionStatus(), RobotConnectionStatus::Connected);
}

HALVORA_TEST_MAIN(tst_RobotPathRecordingInterface)
#include "tst_RobotPathRecordingInterface.moc"
