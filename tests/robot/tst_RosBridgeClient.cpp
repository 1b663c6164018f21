/*
 * Tests RosBridgeClient against a local RosBridgePeer. Each test builds a PeerSession, tells the
 * peer how to answer a service, then issues service calls or subscriptions. It checks the frames
 * the peer received, the warnings the client logged and how each returned QFuture ended. The
 * message types and warning patterns at the top are shared by all the tests. Because init turns
 * every warning into a failure, a test must announce each warning it expects with
 * QTest::ignoreMessage before that warning can be logged.
 */
#include "PeerSession.h"
#include "RegisteredTest.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>

#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using Behaviour = RosBridgePeerReply::Behaviour;

namespace {

// A response message of a test service: {"sum": number}.
struct Sum
{
    double sum = 0;
    // Reads the "sum" member of an object. When that member is absent, the typed call ends in the
    // "Missing expected json value" exception, as the generic rows of responses_data expect.
    static Sum fromJson(JsonContext &context, const QJsonValue &value)
    {
        return {::fromJson<double>(context, value.toObject().value(QLatin1String("sum")))};
    }
};

// A response that is a GenericResponse with more: its success flag is tested too.
struct SavedThing : RobotMessages::GenericResponse
{
    QUuid uuid;
    static SavedThing fromJson(JsonContext &context, const QJsonValue &value)
    {
        SavedThing thing;
        // Fills the base part first through GenericResponse::fromJson and then reads uuid. So a
        // typed call that returns SavedThing has its success flag checked as well: in the "generic
        // failure" row it fails with the message "busy".
        static_cast<RobotMessages::GenericResponse &>(thing) = GenericResponse::fromJson(context, value);
        thing.uuid = ::fromJson<QUuid>(context, value.toObject().value(QLatin1String("uuid")));
        return thing;
    }
};

// A request message that writes itself.
struct AddRequest
{
    double a = 0;
    double b = 0;
    // Writes {"a": a, "b": b}. typedRequestIsWritten sends a=1.5 and b=2 and gets back 3.5 only if
    // both keys reach the peer under these names.
    QJsonObject toJson(JsonContext &) const { return {{QStringLiteral("a"), a}, {QStringLiteral("b"), b}}; }
};

// The time limit for tests that expect a time-out. It keeps those tests short, and
// unansweredCallTimesOut checks that at least 95 % of it has passed.
constexpr int shortTimeoutMs = 200;
const QString service = QStringLiteral("/interface/test");

// Wraps the text in an array and takes its first element, so bare scalars parse too: json("7")
// parses "[7]" and returns the number 7, and json("null") returns a null value.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}

// Matches the client's time-out warning, with the call id printed as a braced 36-character UUID.
// unknownCall takes the service name through arg() for its %1.
const QString timedOut = QStringLiteral(R"(^Service call QUuid\("\{[0-9a-f-]{36}\}"\) timed out$)");
const QString unknownCall = QStringLiteral(
    R"(^Received service response for unknown service call QUuid\("\{[0-9a-f-]{36}\}"\) for service "%1"$)");

} // namespace

class tst_RosBridgeClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void framesAreCompactWithSortedKeys();
    void responses_data();
    void responses();
    void typedRequestIsWritten();
    void unansweredCallTimesOut();
    void lateAnswerIsForAnUnknownCall();
    void answerTwiceFinishesOnce();
    void wrongIdLeavesTheCallToItsTimeLimit();
    void framesThatAreNotResponses_data();
    void framesThatAreNotResponses();
    void malformedResponseLeavesTheCallToItsTimeLimit_data();
    void malformedResponseLeavesTheCallToItsTimeLimit();
    void concurrentCallsAreMatchedById();
    void callWithoutConnection();
    void closeFailsEveryPendingCall();
    void callFromAnotherThreadWarns();
    void handlesOfOneTopicShareOneSubscription();
    void subscriptionBeforeConnectingIsSentOnConnect();
    void reconnectSubscribesAgain();
    void publishedMessageWithoutHandleIsStillEmitted();
    void destroyedClientCancelsItsCalls();
};

void tst_RosBridgeClient::initTestCase()
{
    // The category must be enabled for debug at start. The filter rule below then switches debug
    // output off for every RobotCommunication category during these tests.
    QVERIFY(lcRosBridgeClient().isDebugEnabled());
    QLoggingCategory::setFilterRules(QStringLiteral("RobotCommunication.*.debug=false"));
}

void tst_RosBridgeClient::init()
{
    // Any warning that a test did not announce with ignoreMessage fails that test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void tst_RosBridgeClient::framesAreCompactWithSortedKeys()
{
    PeerSession session;
    QVERIFY(session.start());
    session.peer.setServiceReply(service, RosBridgePeerReply::answer(json(R"({"sum":3})")));

    // The args are given with "zeta" before "alpha". The expected frame has them in sorted order,
    // which shows that keys are sorted rather than kept in insertion order.
    QFuture<RosBridgeClient::ServiceCallResponse> call = session.client.callService(
        service, QJsonObject{{QStringLiteral("zeta"), 1}, {QStringLiteral("alpha"), "x"}}, 5000);
    std::unique_ptr<RobotSubscription> typed(session.client.subscribe(QStringLiteral("/odom"),
                                                                      QStringLiteral("nav_msgs/Odometry"), nullptr));
    // With an empty type, the subscribe frame must leave out "type" entirely, as the third
    // expected frame shows.
    std::unique_ptr<RobotSubscription> untyped(session.client.subscribe(QStringLiteral("/status"), QString(), nullptr));
    // Unsubscribing a topic that was never subscribed still sends a frame.
    session.client.unsubscribe(QStringLiteral("/other"));
    // Waits for all four frames before reading them, so the order checked below is the order in
    // which they arrived at the peer.
    QTRY_COMPARE(session.peer.receivedFrames().size(), 4);
    QTRY_VERIFY(call.isFinished());

    const QList<RosBridgePeer::ReceivedFrame> frames = session.peer.receivedFrames();
    // Compact output with keys sorted at every level: args, id, op, service. The id is a braced
    // lowercase UUID.
    QRegularExpression callFrame(QStringLiteral(
        R"(^\{"args":\{"alpha":"x","zeta":1\},"id":"\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}","op":"call_service","service":"/interface/test"\}$)"));
    QVERIFY2(callFrame.match(frames[0].text).hasMatch(), qPrintable(frames[0].text));
    QCOMPARE(frames[1].text, QStringLiteral(R"({"op":"subscribe","topic":"/odom","type":"nav_msgs/Odometry"})"));
    QCOMPARE(frames[2].text, QStringLiteral(R"({"op":"subscribe","topic":"/status"})"));
    QCOMPARE(frames[3].text, QStringLiteral(R"({"op":"unsubscribe","topic":"/other"})"));
}

void tst_RosBridgeClient::responses_data()
{
    // result and values are what the peer answers. The other columns give the expected outcome of
    // the raw call and of the three typed calls, written as "ok <value>" or as "<exception>:
    // <message>".
    QTest::addColumn<bool>("result");
    QTest::addColumn<QJsonValue>("values");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("asSum");
    QTest::addColumn<QString>("asGeneric");
    QTest::addColumn<QString>("asDerived");

    const QString notGeneric = QStringLiteral("JsonUndefinedException: Missing expected json value");
    const QString several =
        QStringLiteral("ServiceCallMoreThanOneResponseException: Service call received more than one response");
    const QString failed = QStringLiteral("ServiceCallFailedException: Service call failed");
    const QJsonValue absent(QJsonValue::Undefined);

    // A lone object counts as a list of one value, so the raw response shows [{"sum":3}] and Sum
    // reads 3. It has no success field, so the generic reads fail.
    QTest::newRow("object") << true << json(R"({"sum":3})") << R"(ok true [{"sum":3}])"
                            << "ok 3" << notGeneric << notGeneric;
    QTest::newRow("array of one") << true << json(R"([{"sum":4}])") << R"(ok true [{"sum":4}])"
                                  << "ok 4" << notGeneric << notGeneric;
    // The raw call accepts two values, but every typed call needs exactly one and fails.
    QTest::newRow("array of two") << true << json(R"([{"sum":4},{"sum":5}])") << R"(ok true [{"sum":4},{"sum":5}])"
                                  << several << several << several;
    // Without a values field, the raw call gets an empty list. The typed calls end in the same
    // exception as with two values.
    QTest::newRow("no values") << true << absent << "ok true []" << several << several << several;
    // With result false, each call fails and the failure text is appended to the exception
    // message.
    QTest::newRow("failure text") << false << json(R"("no such map")")
                                  << "ServiceCallFailedException: Service call failed: no such map"
                                  << "ServiceCallFailedException: Service call failed: no such map"
                                  << "ServiceCallFailedException: Service call failed: no such map"
                                  << "ServiceCallFailedException: Service call failed: no such map";
    const QString stringValues = QStringLiteral(
        "JsonInvalidTypeException: Invalid type \"string\" for json value \"values\". Expected \"array\"");
    QTest::newRow("text with success") << true << json(R"("fine")") << stringValues << stringValues << stringValues
                                       << stringValues;
    const QString numberValues = QStringLiteral(
        "JsonInvalidTypeException: Invalid type \"number\" for json value \"values\". Expected \"array\"");
    QTest::newRow("number") << true << json("7") << numberValues << numberValues << numberValues << numberValues;
    // The values are mistyped and result is false. The type error is reported rather than the
    // failure, so values is checked first.
    QTest::newRow("null")
        << false << json("null")
        << "JsonInvalidTypeException: Invalid type \"null\" for json value \"values\". Expected \"array\""
        << "JsonInvalidTypeException: Invalid type \"null\" for json value \"values\". Expected \"array\""
        << "JsonInvalidTypeException: Invalid type \"null\" for json value \"values\". Expected \"array\""
        << "JsonInvalidTypeException: Invalid type \"null\" for json value \"values\". Expected \"array\"";
    // With result false and a well-formed object, the raw call still reports the response as "ok
    // false". Each typed call fails with no extra text.
    QTest::newRow("object without success")
        << false << json(R"({"sum":3})") << R"(ok false [{"sum":3}])" << failed << failed << failed;
    // Sum fails because "sum" is missing. Both GenericResponse reads see success false and fail
    // with the message "busy".
    QTest::newRow("generic failure") << true << json(R"({"success":false,"message":"busy","uuid":""})")
                                     << R"(ok true [{"message":"busy","success":false,"uuid":""}])"
                                     << "JsonUndefinedException: Missing expected json value"
                                     << "ServiceCallFailedException: busy"
                                     << "ServiceCallFailedException: busy";
    // An empty message gives the plain "Service call failed" text.
    QTest::newRow("generic failure without message")
        << true << json(R"({"success":false,"message":"","uuid":""})")
        << R"(ok true [{"message":"","success":false,"uuid":""}])" << notGeneric << failed << failed;
    // The generic read prints the success flag and the message. The derived read prints the uuid
    // without braces.
    QTest::newRow("generic success")
        << true << json(R"({"success":true,"message":"saved","uuid":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"})")
        << R"(ok true [{"message":"saved","success":true,"uuid":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"}])"
        << notGeneric << "ok true saved"
        << "ok 6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b";
    QTest::newRow("generic with a mistyped flag")
        << true << json(R"({"success":"yes","message":""})") << R"(ok true [{"message":"","success":"yes"}])"
        << notGeneric << "JsonInvalidTypeException: Invalid type \"string\" for json value. Expected \"boolean\""
        << "JsonInvalidTypeException: Invalid type \"string\" for json value. Expected \"boolean\"";
    // "{0}" does not parse as a UUID. Only SavedThing reads uuid, so the generic read still
    // succeeds, and its empty message leaves "ok true " with a trailing space.
    QTest::newRow("derived message that does not read")
        << true << json(R"({"success":true,"message":"","uuid":"{0}"})")
        << R"(ok true [{"message":"","success":true,"uuid":"{0}"}])" << notGeneric << "ok true "
        << "JsonInvalidTypeException: Could not parse JSON value as type \"UUID\"";
}

// Every form of values, through the raw call and the typed calls: each ends in the
// response or in the exception the robot stack promises, never in a crash.
void tst_RosBridgeClient::responses()
{
    QFETCH(bool, result);
    QFETCH(QJsonValue, values);
    QFETCH(QString, raw);
    QFETCH(QString, asSum);
    QFETCH(QString, asGeneric);
    QFETCH(QString, asDerived);

    PeerSession session;
    QVERIFY(session.start());
    // Every call in this row gets the same result flag and values.
    session.peer.setServiceReply(service, RosBridgePeerReply::answer(values, result));

    RosBridgeClient &client = session.client;
    // All four calls are in flight at once. Each gets its own answer, since the peer replies to
    // each call_service frame.
    QFuture<RosBridgeClient::ServiceCallResponse> rawCall = client.callService(service, QJsonObject(), 5000);
    QFuture<Sum> sumCall = client.callService<Sum>(service, QJsonObject(), 5000);
    QFuture<RobotMessages::GenericResponse> genericCall =
        client.callService<RobotMessages::GenericResponse>(service, QJsonObject(), 5000);
    QFuture<SavedThing> derivedCall = client.callService<SavedThing>(service, QJsonObject(), 5000);
    // Waits for all four before comparing, so no outcome is read from an unfinished future.
    QTRY_VERIFY(rawCall.isFinished() && sumCall.isFinished() && genericCall.isFinished() && derivedCall.isFinished());

    QCOMPARE(outcomeOf<RosBridgeClient::ServiceCallResponse>(rawCall, showResponse), raw);
    QCOMPARE(outcomeOf<Sum>(sumCall, [](const Sum &s) { return QString::number(s.sum); }), asSum);
    QCOMPARE(outcomeOf<RobotMessages::GenericResponse>(genericCall,
                                                       [](const RobotMessages::GenericResponse &g) {
                                                           return QStringLiteral("%1 %2").arg(
                                                               g.success ? "true" : "false", g.message);
                                                       }),
             asGeneric);
    QCOMPARE(outcomeOf<SavedThing>(derivedCall,
                                   [](const SavedThing &t) { return t.uuid.toString(QUuid::WithoutBraces); }),
             asDerived);
}

void tst_RosBridgeClient::typedRequestIsWritten()
{
    PeerSession session;
    QVERIFY(session.start());
    // The reply is computed from the request's args, so the sum proves what AddRequest wrote.
    session.peer.setServiceHandler(service, [](const QJsonObject &args) {
        return RosBridgePeerReply::answer(QJsonObject{
            {QStringLiteral("sum"),
             args.value(QLatin1String("a")).toDouble() + args.value(QLatin1String("b")).toDouble()}});
    });
    QFuture<Sum> call = session.client.callService<Sum>(service, AddRequest{1.5, 2}, 5000);
    QTRY_VERIFY(call.isFinished());
    QCOMPARE(call.result().sum, 3.5);
}

void tst_RosBridgeClient::unansweredCallTimesOut()
{
    PeerSession session;
    QVERIFY(session.start());
    // The peer never answers, so only the time limit can end the call.
    session.peer.setServiceReply(service, RosBridgePeerReply::with(Behaviour::Silence));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(timedOut));
    QElapsedTimer clock;
    clock.start();
    QFuture<Sum> call = session.client.callService<Sum>(service, QJsonObject(), shortTimeoutMs);
    QTRY_VERIFY(call.isFinished());
    // The elapsed time shows the call waited for its limit and did not end early for some other
    // reason.
    QVERIFY(clock.elapsed() >= shortTimeoutMs * 95 / 100); // a coarse timer may fire up to 5 % early
    QCOMPARE(outcomeOf<Sum>(call, [](const Sum &) { return QString(); }),
             QStringLiteral("ServiceCallTimeoutException: Service call timed out"));
}

void tst_RosBridgeClient::lateAnswerIsForAnUnknownCall()
{
    PeerSession session;
    QVERIFY(session.start());
    // The answer comes after 400 ms, well past the call's 100 ms limit, so the call times out
    // first.
    RosBridgePeerReply late = RosBridgePeerReply::with(Behaviour::Delay, json(R"({"sum":1})"));
    late.delay = 400ms;
    session.peer.setServiceReply(service, late);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(timedOut));
    QFuture<RosBridgeClient::ServiceCallResponse> call = session.client.callService(service, QJsonObject(), 100);
    QTRY_VERIFY(call.isFinished());
    QCOMPARE(outcomeOf<RosBridgeClient::ServiceCallResponse>(call, showResponse),
             QStringLiteral("ServiceCallTimeoutException: Service call timed out"));

    // The late answer still carries the old id. That call is gone by then, so the client logs it
    // as a response to an unknown call.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(unknownCall.arg(service)));
    QSignalSpy frames(session.client.webSocket(), &WebSocketClient::messageReceived);
    // Waits for the late frame itself, so the unknown-call warning is logged while it is still
    // announced.
    QTRY_COMPARE(frames.size(), 1);
}

void tst_RosBridgeClient::answerTwiceFinishesOnce()
{
    PeerSession session;
    QVERIFY(session.start());
    // The peer answers the same call twice with the same id. The second answer finds no pending
    // call.
    session.peer.setServiceReply(service, RosBridgePeerReply::with(Behaviour::Twice, json(R"({"sum":2})")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(unknownCall.arg(service)));
    QSignalSpy frames(session.client.webSocket(), &WebSocketClient::messageReceived);
    QFuture<Sum> call = session.client.callService<Sum>(service, QJsonObject(), 5000);
    // Both answers must have arrived. The first one finished the call and the second only warned.
    QTRY_COMPARE(frames.size(), 2);
    QVERIFY(call.isFinished());
    QCOMPARE(call.result().sum, 2.0);
    // A repeat answer adds no second result to the future.
    QCOMPARE(call.resultCount(), 1);
}

void tst_RosBridgeClient::wrongIdLeavesTheCallToItsTimeLimit()
{
    PeerSession session;
    QVERIFY(session.start());
    // The answer carries an id that matches no call. It is logged as unknown, and the real call
    // runs until its time limit.
    session.peer.setServiceReply(service, RosBridgePeerReply::with(Behaviour::WrongId, json(R"({"sum":2})")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(unknownCall.arg(service)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(timedOut));
    QFuture<Sum> call = session.client.callService<Sum>(service, QJsonObject(), shortTimeoutMs);
    QTRY_VERIFY(call.isFinished());
    QCOMPARE(outcomeOf<Sum>(call, [](const Sum &) { return QString(); }),
             QStringLiteral("ServiceCallTimeoutException: Service call timed out"));
}

void tst_RosBridgeClient::framesThatAreNotResponses_data()
{
    // The behaviour is kept as an int and cast back to Behaviour in the test.
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("warning");

    QTest::newRow("not JSON") << int(Behaviour::NonJson)
                              << "Failed to parse received message: Received message is not a valid JSON object";
    QTest::newRow("unknown op") << int(Behaviour::UnknownOp) << "Received unknown message type \"no_such_op\"";
}

// What the peer sends instead of an answer is logged and dropped; the call ends by its
// time limit and the client goes on working.
void tst_RosBridgeClient::framesThatAreNotResponses()
{
    QFETCH(int, behaviour);
    QFETCH(QString, warning);

    PeerSession session;
    QVERIFY(session.start());
    session.peer.setServiceReply(service, RosBridgePeerReply::with(Behaviour(behaviour)));
    // A second service that answers normally shows the client still works after the bad frame.
    session.peer.setServiceReply(QStringLiteral("/fine"), RosBridgePeerReply::answer(json(R"({"sum":9})")));
    // The bad frame's warning is expected in addition to the time-out.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(timedOut));
    QFuture<Sum> call = session.client.callService<Sum>(service, QJsonObject(), shortTimeoutMs);
    QTRY_VERIFY(call.isFinished());
    QCOMPARE(outcomeOf<Sum>(call, [](const Sum &) { return QString(); }),
             QStringLiteral("ServiceCallTimeoutException: Service call timed out"));

    QFuture<Sum> next = session.client.callService<Sum>(QStringLiteral("/fine"), QJsonObject(), 5000);
    QTRY_VERIFY(next.isFinished());
    QCOMPARE(next.result().sum, 9.0);
}

void tst_RosBridgeClient::malformedResponseLeavesTheCallToItsTimeLimit_data()
{
    QTest::addColumn<QString>("frame"); // @ID@ stands for the call's id
    QTest::addColumn<QString>("warning");

    QTest::newRow("id no UUID") << R"({"op":"service_response","id":"call:1","result":true,"service":"s","values":{}})"
                                << "Failed to parse service response: Could not parse JSON value as type \"UUID\"";
    QTest::newRow("id missing") << R"({"op":"service_response","result":true,"service":"s","values":{}})"
                                << "Failed to parse service response: Missing expected json value";
    QTest::newRow("result missing") << R"({"op":"service_response","id":"@ID@","service":"s","values":{}})"
                                    << "Failed to parse service response: Missing expected json value";
    QTest::newRow("result a string")
        << R"({"op":"service_response","id":"@ID@","result":"true","service":"s","values":{}})"
        << "Failed to parse service response: Invalid type \"string\" for json value. Expected \"boolean\"";
    QTest::newRow("service a number") << R"({"op":"service_response","id":"@ID@","result":true,"service":5})"
                                      << "Failed to parse service response: Invalid type \"number\" for json value. "
                                         "Expected \"string\"";
    QTest::newRow("no op") << R"({"id":"@ID@","result":true,"service":"s"})"
                           << "Failed to parse received message: Missing expected json value";
    QTest::newRow("op a number") << R"({"op":1,"id":"@ID@"})"
                                 << "Failed to parse received message: Invalid type \"number\" for json value. "
                                    "Expected \"string\"";
    QTest::newRow("an array") << R"([{"op":"service_response","id":"@ID@","result":true,"service":"s"}])"
                              << "Failed to parse received message: Received message is not a valid JSON object";
    QTest::newRow("publish without msg") << R"({"op":"publish","topic":"/t"})"
                                         << "Failed to parse topic message: Invalid type \"undefined\" for json value "
                                            "\"msg\". Expected \"object\"";
    QTest::newRow("publish with an array") << R"({"op":"publish","topic":"/t","msg":[1]})"
                                           << "Failed to parse topic message: Invalid type \"array\" for json value "
                                              "\"msg\". Expected \"object\"";
    QTest::newRow("publish without topic") << R"({"op":"publish","msg":{}})"
                                           << "Failed to parse topic message: Missing expected json value";
}

void tst_RosBridgeClient::malformedResponseLeavesTheCallToItsTimeLimit()
{
    QFETCH(QString, frame);
    QFETCH(QString, warning);

    PeerSession session;
    QVERIFY(session.start());
    // Silence means only the frame sent by hand below reaches the client for this call.
    session.peer.setServiceReply(service, RosBridgePeerReply::with(Behaviour::Silence));
    QSignalSpy published(&session.client, &RosBridgeClient::messageReceived);
    QFuture<RosBridgeClient::ServiceCallResponse> call = session.client.callService(service, QJsonObject(),
                                                                                    shortTimeoutMs);
    // Waits until the call's id is known, so @ID@ can be replaced with it.
    QTRY_VERIFY(!session.lastCallId().isEmpty());

    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(timedOut));
    // Rows without @ID@ carry an id that cannot match. Rows with it would match the call if the
    // rest of the frame parsed.
    session.peer.sendToAll(QString(frame).replace(QStringLiteral("@ID@"), session.lastCallId()));
    QTRY_VERIFY(call.isFinished());
    QCOMPARE(outcomeOf<RosBridgeClient::ServiceCallResponse>(call, showResponse),
             QStringLiteral("ServiceCallTimeoutException: Service call timed out"));
    // Malformed publish frames must not emit messageReceived either.
    QCOMPARE(published.size(), 0);
}

void tst_RosBridgeClient::concurrentCallsAreMatchedById()
{
    PeerSession session;
    QVERIFY(session.start());
    // Each call is answered after the delay it asks for, with its own number.
    session.peer.setServiceHandler(service, [](const QJsonObject &args) {
        // The delay and the answer both come from the request, so each call picks its own timing.
        RosBridgePeerReply reply = RosBridgePeerReply::with(
            Behaviour::Delay, QJsonObject{{QStringLiteral("sum"), args.value(QLatin1String("n"))}});
        reply.delay = std::chrono::milliseconds(args.value(QLatin1String("delay")).toInt());
        return reply;
    });
    QList<int> finishOrder;
    // The continuations record the order in which the calls finish. finishOrder is captured by
    // reference and is read only after both futures have finished.
    QFuture<Sum> slow =
        session.client
            .callService<Sum>(service, QJsonObject{{QStringLiteral("n"), 1}, {QStringLiteral("delay"), 150}}, 5000)
            .then([&](const Sum &s) {
                finishOrder << 1;
                return s;
            });
    QFuture<Sum> fast = session.client
                            .callService<Sum>(service,
                                              QJsonObject{{QStringLiteral("n"), 2}, {QStringLiteral("delay"), 0}}, 5000)
                            .then([&](const Sum &s) {
                                finishOrder << 2;
                                return s;
                            });
    QTRY_VERIFY(slow.isFinished() && fast.isFinished());
    QCOMPARE(slow.result().sum, 1.0);
    QCOMPARE(fast.result().sum, 2.0);
    // The call with delay 0 finishes first although it was sent second. Answers are matched to
    // calls by id, not by the order in which they were sent.
    QCOMPARE(finishOrder, (QList<int>{2, 1}));

    const QList<QJsonObject> calls = session.peer.receivedFrames(QStringLiteral("call_service"));
    QCOMPARE(calls.size(), 2);
    // Each call must get its own id, or the answers above could not be told apart.
    QVERIFY(calls[0].value(QLatin1String("id")) != calls[1].value(QLatin1String("id")));
}

void tst_RosBridgeClient::callWithoutConnection()
{
    RosBridgeClient closed;
    QCOMPARE(closed.connectionStatus(), RobotConnectionStatus::Closed);
    QFuture<Sum> call = closed.callService<Sum>(service, QJsonObject(), 5000);
    // A client that never connected fails the call at once: the future is finished without any
    // waiting.
    QVERIFY(call.isFinished());
    QCOMPARE(outcomeOf<Sum>(call, [](const Sum &) { return QString(); }),
             QStringLiteral("RobotNotConnectedException: Robot is not connected"));

    // While the connection is still being made, too; nothing is sent.
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost));
    RosBridgeClient connecting;
    QFuture<bool> attempt = connecting.connect(QStringLiteral("127.0.0.1"), mute.serverPort());
    QCOMPARE(connecting.connectionStatus(), RobotConnectionStatus::Connecting);
    QFuture<RosBridgeClient::ServiceCallResponse> raw = connecting.callService(service, QJsonObject(), 5000);
    // A call made while still connecting also fails at once.
    QVERIFY(raw.isFinished());
    QCOMPARE(outcomeOf<RosBridgeClient::ServiceCallResponse>(raw, showResponse),
             QStringLiteral("RobotNotConnectedException: Robot is not connected"));
    // Ends the attempt, so the connect future finishes before the test returns.
    connecting.disconnect();
    QTRY_VERIFY(attempt.isFinished());
}

void tst_RosBridgeClient::closeFailsEveryPendingCall()
{
    PeerSession session;
    QVERIFY(session.start());
    session.peer.setServiceReply(service, RosBridgePeerReply::with(Behaviour::Silence));
    QList<QFuture<Sum>> calls;
    for (int i = 0; i < 3; ++i)
        calls << session.client.callService<Sum>(service, QJsonObject(), 300);
    // All three must have been sent before the connection is dropped.
    QTRY_COMPARE(session.peer.receivedFrames(QStringLiteral("call_service")).size(), 3);

    QSignalSpy statusChanges(&session.client, &RosBridgeClient::connectionStatusChanged);
    session.peer.dropConnections();
    QTRY_COMPARE(session.client.connectionStatus(), RobotConnectionStatus::Closed);
    // Only at least one status change is required. More than one is allowed on the way to Closed.
    QVERIFY(statusChanges.size() >= 1);
    for (const QFuture<Sum> &call : std::as_const(calls)) {
        QVERIFY(call.isFinished());
        QCOMPARE(outcomeOf<Sum>(call, [](const Sum &) { return QString(); }),
                 QStringLiteral("RobotNotConnectedException: Robot is not connected"));
    }
    // Their time limits are gone with them: no time-out is reported later.
    QTest::qWait(500);
}

void tst_RosBridgeClient::callFromAnotherThreadWarns()
{
    RosBridgeClient client;
    // The exact warning the client must log when called off its own thread.
    QTest::ignoreMessage(QtWarningMsg, "Service calls must be made from the same thread as the RosBridgeClient object");
    QFuture<RosBridgeClient::ServiceCallResponse> call;
    // The call is made on a separate thread and joined before the outcome is read. The client is
    // also unconnected, so the call still ends as not connected.
    std::thread([&] { call = client.callService(service, QJsonObject(), 100); }).join();
    QCOMPARE(outcomeOf<RosBridgeClient::ServiceCallResponse>(call, showResponse),
             QStringLiteral("RobotNotConnectedException: Robot is not connected"));
}

void tst_RosBridgeClient::handlesOfOneTopicShareOneSubscription()
{
    PeerSession session;
    QVERIFY(session.start());
    const QString topic = QStringLiteral("/odom");
    auto first = std::make_unique<QObject>();
    // This handle is parented to first, so destroying first destroys it too.
    auto *a = session.client.subscribe(topic, QStringLiteral("nav_msgs/Odometry"), first.get());
    auto *b = session.client.subscribe(topic, QStringLiteral("nav_msgs/Odometry"), nullptr);
    std::unique_ptr<RobotSubscription> other(session.client.subscribe(QStringLiteral("/status"), QString(), nullptr));
    // Each subscribe call returns its own handle, even for the same topic.
    QVERIFY(a != b);
    QCOMPARE(a->parent(), first.get());
    QCOMPARE(a->topic(), topic);
    QTRY_COMPARE(session.peer.subscribedTopics(), (QStringList{topic, QStringLiteral("/status")}));
    // Two subscribe frames for three handles: the second handle on /odom adds no frame.
    QCOMPARE(session.peer.receivedFrames(QStringLiteral("subscribe")).size(), 2);

    QSignalSpy toA(a, &RobotSubscription::messageReceived);
    QSignalSpy toB(b, &RobotSubscription::messageReceived);
    QSignalSpy toOther(other.get(), &RobotSubscription::messageReceived);
    // Publishing on /odom reaches both /odom handles and not the /status one.
    QCOMPARE(session.peer.publish(topic, QJsonObject{{QStringLiteral("x"), 1}}), 1);
    QTRY_COMPARE(toA.size(), 1);
    QTRY_COMPARE(toB.size(), 1);
    QCOMPARE(toA.first().first().toJsonObject(), (QJsonObject{{QStringLiteral("x"), 1}}));
    QCOMPARE(toOther.size(), 0);

    // The topic stays subscribed while one handle is left.
    first.reset();
    // Leaves time for a wrongly sent unsubscribe to arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(session.peer.receivedFrames(QStringLiteral("unsubscribe")).size(), 0);
    // b is the last handle on /odom, so deleting it sends one unsubscribe.
    delete b;
    QTRY_COMPARE(session.peer.receivedFrames(QStringLiteral("unsubscribe")).size(), 1);
    QCOMPARE(session.peer.receivedFrames(QStringLiteral("unsubscribe")).first(),
             (QJsonObject{{QStringLiteral("op"), QStringLiteral("unsubscribe")}, {QStringLiteral("topic"), topic}}));
    QTRY_COMPARE(session.peer.subscribedTopics(), QStringList{QStringLiteral("/status")});

    // Subscribing anew asks the robot again.
    std::unique_ptr<RobotSubscription> again(session.client.subscribe(topic, QString(), nullptr));
    // A third subscribe frame: after the unsubscribe, the topic is asked for again.
    QTRY_COMPARE(session.peer.receivedFrames(QStringLiteral("subscribe")).size(), 3);
}

// A topic subscribed before there is a connection is asked for once there is one.
void tst_RosBridgeClient::subscriptionBeforeConnectingIsSentOnConnect()
{
    PeerSession session;
    // Only listens. The client connects below, after the first subscription already exists.
    QVERIFY(session.peer.listen());
    std::unique_ptr<RobotSubscription> early(session.client.subscribe(QStringLiteral("/odom"),
                                                                      QStringLiteral("nav_msgs/Odometry"), nullptr));
    QFuture<bool> attempt = session.client.connect(QStringLiteral("127.0.0.1"), session.peer.port());
    // Subscribed while the connection is being made: sent once it is up, not before.
    std::unique_ptr<RobotSubscription> duringHandshake(session.client.subscribe(QStringLiteral("/status"), QString(),
                                                                                nullptr));
    QTRY_VERIFY(attempt.isFinished());
    QTRY_COMPARE(session.peer.subscribedTopics(), (QStringList{QStringLiteral("/odom"), QStringLiteral("/status")}));
    // Exactly two frames: neither topic is asked for twice, even though /status was added
    // mid-handshake.
    QCOMPARE(session.peer.receivedFrames(QStringLiteral("subscribe")).size(), 2);

    QSignalSpy messages(early.get(), &RobotSubscription::messageReceived);
    QCOMPARE(session.peer.publish(QStringLiteral("/odom"), QJsonObject{{QStringLiteral("seq"), 1}}), 1);
    QTRY_COMPARE(messages.size(), 1);
}

// A new connection is asked for every topic that still has a handle, and only for those.
void tst_RosBridgeClient::reconnectSubscribesAgain()
{
    PeerSession session;
    QVERIFY(session.start());
    std::unique_ptr<RobotSubscription> kept(session.client.subscribe(QStringLiteral("/odom"),
                                                                     QStringLiteral("nav_msgs/Odometry"), nullptr));
    std::unique_ptr<RobotSubscription> dropped(session.client.subscribe(QStringLiteral("/status"), QString(), nullptr));
    QTRY_COMPARE(session.peer.subscribedTopics().size(), 2);

    session.peer.dropConnections();
    QTRY_COMPARE(session.client.connectionStatus(), RobotConnectionStatus::Closed);
    // Released while closed: no unsubscribe is sent, and the topic must not come back on
    // reconnect.
    dropped.reset(); // gone while there is no connection: nothing to send
    QTest::qWait(20);
    // Clears the frames of the first connection, so only those of the new one are counted.
    session.peer.clearReceivedFrames();

    QVERIFY(session.reconnect());
    QTRY_COMPARE(session.peer.subscribedTopics(), QStringList{QStringLiteral("/odom")});
    const QList<QJsonObject> frames = session.peer.receivedFrames(QString());
    // The only frame is the /odom subscribe. There is none for /status, neither subscribe nor
    // unsubscribe.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first(), (QJsonObject{{QStringLiteral("op"), QStringLiteral("subscribe")},
                                          {QStringLiteral("topic"), QStringLiteral("/odom")},
                                          {QStringLiteral("type"), QStringLiteral("nav_msgs/Odometry")}}));

    QSignalSpy messages(kept.get(), &RobotSubscription::messageReceived);
    QCOMPARE(session.peer.publish(QStringLiteral("/odom"), QJsonObject{{QStringLiteral("seq"), 2}}), 1);
    QTRY_COMPARE(messages.size(), 1);
}

void tst_RosBridgeClient::publishedMessageWithoutHandleIsStillEmitted()
{
    PeerSession session;
    QVERIFY(session.start());
    QSignalSpy messages(&session.client, &RosBridgeClient::messageReceived);
    // No handle is subscribed to /nobody, yet the client-level signal still carries the topic and
    // the msg object.
    session.peer.sendToAll(QStringLiteral(R"({"op":"publish","topic":"/nobody","msg":{"a":[1,2]}})"));
    QTRY_COMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("/nobody"));
    QCOMPARE(messages.first().at(1).toJsonObject(), json(R"({"a":[1,2]})").toObject());
}

void tst_RosBridgeClient::destroyedClientCancelsItsCalls()
{
    RosBridgePeer peer;
    QVERIFY(peer.listen());
    peer.setServiceReply(service, RosBridgePeerReply::with(Behaviour::Silence));
    QFuture<Sum> call;
    {
        // The client lives only inside this block and is destroyed while its call is still
        // waiting.
        RosBridgeClient client;
        QFuture<bool> attempt = client.connect(QStringLiteral("127.0.0.1"), peer.port());
        QTRY_VERIFY(attempt.isFinished());
        call = client.callService<Sum>(service, QJsonObject(), 5000);
    }
    // Destroying the client finishes the future as canceled instead of leaving it pending until
    // its 5 s limit.
    QVERIFY(call.isFinished());
    QVERIFY(call.isCanceled());
    // Lets pending events run after the client is gone. Any warning they log would fail the test.
    QTest::qWait(20);
}

HALVORA_TEST_GUILESS_MAIN(tst_RosBridgeClient)

#include "tst_RosBridgeClient.moc"
