/*
 * Unit tests for RobotSubscription. Each test builds a subscription over its own shared topic
 * record with no client, registers callbacks, feeds messages through processMessage, and checks
 * callback order, the messageReceived signal and the warnings logged when a callback throws. init
 * turns every unexpected warning into a failure, so each expected warning is declared with
 * ignoreMessage before the call that logs it. The tests also cover typed and JavaScript callbacks,
 * shared ownership of the topic record, and the log burst limit under a flood of unreadable
 * messages.
 */
#include "JsonException.h"
#include "LogBurstLimit.h"
#include "LogCapture.h"
#include "LoggingHandler.h"
#include "RegisteredTest.h"
#include "RobotSubscription.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVector3D>

#include <memory>
#include <stdexcept>

namespace {

// Each call makes a separate shared record with the given topic and an empty second field, so a
// test can count the owners of exactly one record.
std::shared_ptr<RobotSubscription::Data> topicData(const QString &topic)
{
    return std::make_shared<RobotSubscription::Data>(RobotSubscription::Data{topic, QString()});
}

const QString topic = QStringLiteral("/odom");

} // namespace

class tst_RobotSubscription : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void callbacksRunInOrderAndAFailingOneIsOnlyLogged();
    void otherTopicsAreIgnored();
    void typedCallbackReadsTheMessageFirst();
    void callbackMayAddCallbacks();
    void javaScriptCallbacks();
    void javaScriptCallbackNeedsAnEngine();
    void handlesShareTheTopicState();
    void floodOfWrongShapesFormatsOnlyTheWarningsWritten();
};

void tst_RobotSubscription::init()
{
    // Matching every warning means any warning not declared beforehand with QTest::ignoreMessage
    // fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void tst_RobotSubscription::callbacksRunInOrderAndAFailingOneIsOnlyLogged()
{
    RobotSubscription subscription(topicData(topic), nullptr);
    QStringList calls;
    subscription.onMessage([&](const QJsonObject &message) {
        calls << QStringLiteral("first %1").arg(message.value(QLatin1String("n")).toInt());
    });
    subscription.onMessage([&](const QJsonObject &) {
        calls << QStringLiteral("second");
        throw std::runtime_error("boom");
    });
    subscription.onMessage(RobotSubscription::Callback()); // empty: calling it throws too
    subscription.onMessage([&](const QJsonObject &) { calls << QStringLiteral("fourth"); });
    QSignalSpy received(&subscription, &RobotSubscription::messageReceived);

    QTest::ignoreMessage(QtWarningMsg, R"(Exception in callback for topic "/odom" : boom)");
    // The empty callback's failure text comes from the standard library, and its wording is
    // implementation-defined, so only the fixed start and the word "function" are matched.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(R"(^Exception in callback for topic "/odom" : .*function)"));
    subscription.processMessage(topic, QJsonObject{{QStringLiteral("n"), 7}});
    // The order proves that callbacks run in registration order and that the two failing ones do
    // not stop the fourth.
    QCOMPARE(calls, (QStringList{QStringLiteral("first 7"), QStringLiteral("second"), QStringLiteral("fourth")}));
    // The signal fires once per message, even though two callbacks failed.
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().first().toJsonObject(), (QJsonObject{{QStringLiteral("n"), 7}}));
}

void tst_RobotSubscription::otherTopicsAreIgnored()
{
    RobotSubscription subscription(topicData(topic), nullptr);
    int calls = 0;
    subscription.onMessage([&](const QJsonObject &) { ++calls; });
    QSignalSpy received(&subscription, &RobotSubscription::messageReceived);
    // Topic matching is exact and case-sensitive: neither a longer name nor a differently cased
    // one gets through.
    subscription.processMessage(QStringLiteral("/odom2"), QJsonObject());
    subscription.processMessage(QStringLiteral("/Odom"), QJsonObject());
    QCOMPARE(calls, 0);
    QCOMPARE(received.size(), 0);

    // Without callbacks the signal still tells of every message.
    RobotSubscription bare(topicData(topic), nullptr);
    QSignalSpy bareReceived(&bare, &RobotSubscription::messageReceived);
    bare.processMessage(topic, QJsonObject());
    QCOMPARE(bareReceived.size(), 1);
}

void tst_RobotSubscription::typedCallbackReadsTheMessageFirst()
{
    RobotSubscription subscription(topicData(topic), nullptr);
    QList<QVector3D> read;
    // A typed callback has the message read as a QVector3D first. A message that cannot be read is
    // logged as a callback exception, and the callback is not called.
    subscription.onMessage<QVector3D>([&](const QVector3D &v) { read << v; });
    QSignalSpy received(&subscription, &RobotSubscription::messageReceived);

    subscription.processMessage(
        topic, QJsonObject{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}, {QStringLiteral("z"), 3}});
    QTest::ignoreMessage(QtWarningMsg, R"(Exception in callback for topic "/odom" : Missing expected json value)");
    subscription.processMessage(topic, QJsonObject{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}});
    QTest::ignoreMessage(
        QtWarningMsg,
        R"(Exception in callback for topic "/odom" : Invalid type "string" for json value. Expected "number")");
    subscription.processMessage(
        topic, QJsonObject{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}, {QStringLiteral("z"), "3"}});
    // Only the complete, numeric message reached the callback.
    QCOMPARE(read, QList<QVector3D>{QVector3D(1, 2, 3)});
    // The signal still fires for all three messages, so it does not depend on the typed read
    // succeeding.
    QCOMPARE(received.size(), 3);
}

void tst_RobotSubscription::callbackMayAddCallbacks()
{
    RobotSubscription subscription(topicData(topic), nullptr);
    int added = 0;
    // Trace: the first message runs only this callback, which registers 64 more. The second
    // message runs those 64, so added becomes 64, and this callback registers another 64 that wait
    // for a third message.
    subscription.onMessage([&](const QJsonObject &) {
        for (int i = 0; i < 64; ++i)
            subscription.onMessage([&](const QJsonObject &) { ++added; });
    });
    subscription.processMessage(topic, QJsonObject());
    QCOMPARE(added, 0); // the new ones start with the next message
    subscription.processMessage(topic, QJsonObject());
    QCOMPARE(added, 64);
}

void tst_RobotSubscription::javaScriptCallbacks()
{
    QJSEngine engine;
    // The object has no parent, so QJSEngine::newQObject gives the engine ownership of it, and the
    // test does not delete it.
    auto *subscription = new RobotSubscription(topicData(topic), nullptr);
    engine.globalObject().setProperty(QStringLiteral("subscription"), engine.newQObject(subscription));
    QJSValue outcome = engine.evaluate(QStringLiteral(R"(
        var received = [];
        subscription.onMessage(function (message) { received.push(message); });
        subscription.onMessage(function () { throw new Error("ignored"); });
        subscription.onMessage(function (message) { received.push(message.pose.x * 2); });
        received)"));
    QVERIFY2(!outcome.isError(), qPrintable(outcome.toString()));

    QSignalSpy signalled(subscription, &RobotSubscription::messageReceived);
    const QJsonObject message{{QStringLiteral("pose"), QJsonObject{{QStringLiteral("x"), 1.5}}},
                              {QStringLiteral("tags"), QJsonArray{QStringLiteral("a"), QJsonValue()}}};
    subscription->processMessage(topic, message);
    QCOMPARE(signalled.size(), 1);
    const QJSValue received = engine.globalObject().property(QStringLiteral("received"));
    // Two entries: the whole message from the first callback, and 1.5 * 2 = 3.0 from the third.
    // The throwing second callback did not stop the third.
    QCOMPARE(received.property(QStringLiteral("length")).toInt(), 2);
    // The round trip through JavaScript keeps the nested object and the null entry in the array.
    QCOMPARE(received.property(0).toVariant().toJsonObject(), message);
    QCOMPARE(received.property(1).toNumber(), 3.0);

    // Anything else than a function is refused in the calling script.
    const QJSValue refused = engine.evaluate(QStringLiteral("subscription.onMessage(5)"));
    QVERIFY(refused.isError());
    QCOMPARE(refused.errorType(), QJSValue::TypeError);
    QCOMPARE(refused.property(QStringLiteral("message")).toString(), QStringLiteral("Callback is not callable"));
    subscription->processMessage(topic, message);
    // The length goes from 2 to 4, so the refused call added no callback and the three earlier
    // ones still run.
    QCOMPARE(received.property(QStringLiteral("length")).toInt(), 4);
}

void tst_RobotSubscription::javaScriptCallbackNeedsAnEngine()
{
    QJSEngine engine;
    RobotSubscription subscription(topicData(topic), nullptr);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^A JavaScript callback needs a subscription")));
    // This subscription was never wrapped by the engine. The warning is expected exactly once
    // across this registration and the next message; a second one would fail the test.
    subscription.onMessage(engine.evaluate(QStringLiteral("(function () {})")));
    subscription.processMessage(topic, QJsonObject());
}

void tst_RobotSubscription::handlesShareTheTopicState()
{
    const auto data = topicData(topic);
    {
        RobotSubscription first(data, nullptr);
        RobotSubscription second(data, nullptr);
        // Three owners: the local pointer and one per handle.
        QCOMPARE(data.use_count(), 3);
        QCOMPARE(second.topic(), topic);
        QCOMPARE(first.metaObject()->property(first.metaObject()->indexOfProperty("topic")).isConstant(), true);
    }
    // Both handles released their share when they left the scope.
    QCOMPARE(data.use_count(), 1);

    // The share is gone by the time destroyed is emitted: the client counts on it.
    auto *handle = new RobotSubscription(data, nullptr);
    long countAtDestroyed = 0;
    // Members of the derived class are destroyed before ~QObject emits destroyed, so the handle's
    // share should already be gone here.
    connect(handle, &QObject::destroyed, this, [&] { countAtDestroyed = data.use_count(); });
    delete handle;
    QCOMPARE(countAtDestroyed, 1L);
}

// A robot that floods a topic with messages the program cannot read: the log's burst
// limit writes the first of their warnings and counts the rest, which are not even
// formatted. The capture sees each warning that was formatted.
void tst_RobotSubscription::floodOfWrongShapesFormatsOnlyTheWarningsWritten()
{
    // qInstallMessageHandler returns the previous handler, so installing null and then
    // reinstalling it reads the test framework's handler without changing it.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(testHandler);
    // Not threaded: the handler writes on this thread, and only a few lines get to it.
    const std::unique_ptr<LoggingHandler> logging(LoggingHandler::create(QThread::currentThread()));
    LoggingHandler::install(logging.get());
    qsizetype formatted = 0;
    int read = 0;
    // Three times the burst limit, so most of the flood falls past the limit.
    constexpr int flood = 3 * LogBurstLimit::WholeLines;
    {
        const LogCapture warnings(lcRobotSubscription().categoryName());
        RobotSubscription subscription(topicData(topic), nullptr);
        subscription.onMessage<QVector3D>([&](const QVector3D &) { ++read; });
        const QJsonObject wrongShape{{QStringLiteral("x"), 1}, {QStringLiteral("y"), QStringLiteral("two")}};
        for (int i = 0; i < flood; ++i)
            subscription.processMessage(topic, wrongShape);
        // The entries are read inside the scope, before the capture is destroyed.
        formatted = warnings.entries().size();
    }
    // The handler is uninstalled before the unique_ptr destroys it, and only then is the
    // framework's handler restored.
    LoggingHandler::install(nullptr);
    qInstallMessageHandler(testHandler);
    QCOMPARE(read, 0);
    // Exactly the written warnings were formatted: the rest of the flood was counted but never
    // formatted.
    QCOMPARE(formatted, qsizetype(LogBurstLimit::WholeLines));
}

HALVORA_TEST_GUILESS_MAIN(tst_RobotSubscription)

#include "tst_RobotSubscription.moc"
