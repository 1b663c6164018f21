/*
 * Tests RobotJobInterface, which turns starting and stopping a job into rosbridge service calls
 * named under a given prefix. The start call sends the job's uuid and the stop call sends empty
 * arguments. Tests run either against RobotSession's simulated robot, whose job store decides the
 * answers, or against a PeerSession with scripted replies. Each compares the text that settle
 * makes of the call's outcome. The checks cover stored jobs, request bodies, how response shapes
 * map to exceptions, calls that overlap, and the promises seen from JavaScript.
 */
#include "RegisteredTest.h"
#include "RobotJobInterface.h"
#include "RobotSession.h"

#include <QJSEngine>
#include <QRegularExpression>

using namespace std::chrono_literals;
using Kind = RosBridgeRobot::Kind;

namespace {

const QString jobPrefix = QStringLiteral("/autopilot/information_manager/action/job");
// The prefix plus /start and /stop names the two services the interface calls.
const QString startService = jobPrefix + QStringLiteral("/start");
const QString stopService = jobPrefix + QStringLiteral("/stop");

// A compact JSON string lets a request body be compared with a literal; QJsonObject keeps its keys
// sorted, so the text does not depend on insertion order.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

class tst_RobotJobInterface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startsAndStopsAStoredJob();
    void requestsOnTheWire();
    void responses_data();
    void responses();
    void callsAreIndependent();
    void promisesInJavaScript();
};

void tst_RobotJobInterface::init()
{
    // init runs before each test function, so any warning fails the test it occurs in.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void tst_RobotJobInterface::startsAndStopsAStoredJob()
{
    RobotSession session;
    QVERIFY(session.start());
    // insert returns the new job's uuid; the simulated robot can start only jobs held in its
    // store.
    const QUuid job = session.robot.store(Kind::Job).insert({{QStringLiteral("name"), QStringLiteral("mow")}});
    RobotJobInterface jobs(jobPrefix, &session.client);

    // With no job running the robot refuses the stop, and its message becomes the exception text.
    QCOMPARE(settle(jobs.stopJobCpp()), QStringLiteral("ServiceCallFailedException: No job is running"));
    QCOMPARE(settle(jobs.startJobCpp(job)), QStringLiteral("ok"));
    QCOMPARE(session.robot.runningJob(), job);
    QCOMPARE(settle(jobs.stopJobCpp()), QStringLiteral("ok"));
    QVERIFY(session.robot.runningJob().isNull());

    const QUuid unknown = QUuid::createUuid();
    // The robot echoes the uuid in braced form, as QUuid::WithBraces writes it.
    QCOMPARE(settle(jobs.startJobCpp(unknown)),
             QStringLiteral("ServiceCallFailedException: No job %1").arg(unknown.toString(QUuid::WithBraces)));
    QVERIFY(session.robot.runningJob().isNull());
}

void tst_RobotJobInterface::requestsOnTheWire()
{
    RobotSession session;
    QVERIFY(session.start());
    RobotJobInterface jobs(jobPrefix, &session.client);

    // An upper-case uuid goes out and comes back in braced lower case.
    QCOMPARE(settle(jobs.startJobCpp(QUuid::fromString(QStringLiteral("{6F1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B}")))),
             QStringLiteral("ServiceCallFailedException: No job {6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"));
    // The request body is exactly one uuid field with the braced lower-case string.
    QCOMPARE(compact(lastArgsOf(session.peer, startService)),
             QStringLiteral(R"({"uuid":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"})"));
    // A null uuid is still sent, as all zeros, rather than being left out; the outcome is not
    // checked here.
    settle(jobs.startJobCpp(QUuid()));
    QCOMPARE(compact(lastArgsOf(session.peer, startService)),
             QStringLiteral(R"({"uuid":"{00000000-0000-0000-0000-000000000000}"})"));
    settle(jobs.stopJobCpp());
    // stop sends an empty object as its arguments.
    QCOMPARE(compact(lastArgsOf(session.peer, stopService)), QStringLiteral("{}"));
}

void tst_RobotJobInterface::responses_data()
{
    QTest::addColumn<bool>("result");
    QTest::addColumn<QJsonValue>("values");
    QTest::addColumn<QString>("outcome");

    const QString several =
        QStringLiteral("ServiceCallMoreThanOneResponseException: Service call received more than one response");
    const QString undefined = QStringLiteral("JsonUndefinedException: Missing expected json value");
    // A response counts as success only as an object whose result object holds both success and
    // message.
    QTest::newRow("success") << true << jsonValue(R"({"result":{"success":true,"message":""}})") << "ok";
    QTest::newRow("failure") << true << jsonValue(R"({"result":{"success":false,"message":"battery low"}})")
                             << "ServiceCallFailedException: battery low";
    QTest::newRow("failure without message") << true << jsonValue(R"({"result":{"success":false,"message":""}})")
                                             << "ServiceCallFailedException: Service call failed";
    // Read before the flag is looked at.
    QTest::newRow("failure without message key") << true << jsonValue(R"({"result":{"success":false}})") << undefined;
    // A result that is not an object has no fields to read, so the outcome is
    // JsonUndefinedException.
    QTest::newRow("result not an object") << true << jsonValue(R"({"result":true})") << undefined;
    // Flags at the top level are not read; only those inside result count.
    QTest::newRow("flag at the top level") << true << jsonValue(R"({"success":true,"message":""})") << undefined;
    // An array of two values is rejected even when both report success.
    QTest::newRow("two values") << true << jsonValue(R"([{"result":{"success":true,"message":""}},
                                                 {"result":{"success":true,"message":""}}])")
                                << several;
    // An empty array gets the same "more than one response" exception as two values do.
    QTest::newRow("no values") << true << jsonValue("[]") << several;
    // A false call-level flag makes the call fail with the generic message, even though the values
    // say success and carry "x".
    QTest::newRow("result flag false") << false << jsonValue(R"({"result":{"success":true,"message":"x"}})")
                                       << "ServiceCallFailedException: Service call failed";
}

void tst_RobotJobInterface::responses()
{
    QFETCH(bool, result);
    QFETCH(QJsonValue, values);
    QFETCH(QString, outcome);
    PeerSession session;
    QVERIFY(session.start());
    // Both services get the same reply, so each row checks start and stop alike.
    session.peer.setServiceReply(startService, RosBridgePeerReply::answer(values, result));
    session.peer.setServiceReply(stopService, RosBridgePeerReply::answer(values, result));
    RobotJobInterface jobs(jobPrefix, &session.client);
    QCOMPARE(settle(jobs.startJobCpp(QUuid::createUuid())), outcome);
    QCOMPARE(settle(jobs.stopJobCpp()), outcome);
}

void tst_RobotJobInterface::callsAreIndependent()
{
    PeerSession session;
    QVERIFY(session.start());
    // Only the null uuid, whose string begins with zeros, is refused, and only after 200 ms; every
    // other uuid succeeds at once.
    session.peer.setServiceHandler(startService, [](const QJsonObject &args) {
        const bool first = args.value(QLatin1String("uuid")).toString().startsWith(QLatin1String("{00000000"));
        RosBridgePeerReply reply = RosBridgePeerReply::answer(QJsonObject{
            {QStringLiteral("result"),
             QJsonObject{{QStringLiteral("success"), !first},
                         {QStringLiteral("message"), first ? QStringLiteral("first refused") : QString()}}}});
        reply.behaviour = RosBridgePeerReply::Behaviour::Delay;
        reply.delay = first ? 200ms : 0ms;
        return reply;
    });
    RobotJobInterface jobs(jobPrefix, &session.client);
    // The first call is sent first but answered last, so each future must be matched to its own
    // reply and not to arrival order.
    QFuture<void> first = jobs.startJobCpp(QUuid());
    QFuture<void> second = jobs.startJobCpp(QUuid::createUuid());
    QCOMPARE(settle(second), QStringLiteral("ok"));
    // The second call settling first shows it was not held back behind the delayed one.
    QVERIFY(!first.isFinished());
    QCOMPARE(settle(first), QStringLiteral("ServiceCallFailedException: first refused"));
    // Exactly two call_service frames reach the peer: one per call, with no retries.
    QCOMPARE(session.peer.receivedFrames(QStringLiteral("call_service")).size(), 2);
}

// The invokables go through the virtual operations, so an override changes what QML
// gets.
void tst_RobotJobInterface::promisesInJavaScript()
{
    // The override returns a future that has already failed, without contacting the robot.
    struct RefusingJobs : RobotJobInterface
    {
        using RobotJobInterface::RobotJobInterface;
        QFuture<void> stopJobCpp() override
        {
            QPromise<void> promise;
            promise.start();
            promise.setException(ServiceCallFailedException(QStringLiteral("not here")));
            promise.finish();
            return promise.future();
        }
    };

    RobotSession session;
    QVERIFY(session.start());
    const QUuid job = session.robot.store(Kind::Job).insert({{QStringLiteral("name"), QStringLiteral("mow")}});
    QJSEngine engine;
    RefusingJobs jobs(jobPrefix, &session.client);
    // CppOwnership stops the engine from deleting the stack object when it collects its wrapper.
    QJSEngine::setObjectOwnership(&jobs, QJSEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("jobs"), engine.newQObject(&jobs));
    engine.globalObject().setProperty(QStringLiteral("job"), job.toString());
    const QJSValue run = engine.evaluate(QStringLiteral(R"(
        var log = [];
        jobs.startJob(job).then(function (value) { log.push("started " + value); });
        jobs.stopJob().catch(function (error) { log.push("stop failed: " + error.message); });
    )"));
    QVERIFY2(!run.isError(), qPrintable(run.toString()));
    // Waits until both callbacks have run; their order is not fixed, so the log is sorted before
    // comparing.
    QTRY_COMPARE(engine.globalObject().property(QStringLiteral("log")).property(QStringLiteral("length")).toInt(), 2);
    QStringList log = engine.globalObject().property(QStringLiteral("log")).toVariant().toStringList();
    log.sort();
    // startJob resolves with undefined because its future is void, and the catch handler's
    // error.message carries the exception text.
    QCOMPARE(log, (QStringList{QStringLiteral("started undefined"), QStringLiteral("stop failed: not here")}));
    QCOMPARE(session.robot.runningJob(), job);
    // Only the start reached the wire, which shows that stopJob ran the overridden stopJobCpp.
    QCOMPARE(session.peer.receivedFrames(QStringLiteral("call_service")).size(), 1);
}

HALVORA_TEST_MAIN(tst_RobotJobInterface)
#include "tst_RobotJobInterface.moc"
