/*
 * Tests the robot resource interfaces against a simulated rosbridge peer. Each test points a
 * RobotResourceInterface or RobotMapResourceInterface at a service prefix and the session's
 * client, starts a call that returns a QFuture, and lets the event loop run until it finishes.
 * RobotSession tests run against a robot with one store per kind, so results can be checked
 * against what the store holds. PeerSession tests script the peer's raw replies, so the parsing of
 * each answer can be checked. Outcomes are compared as text: "ok" followed by the shown value, or
 * the exception's name and message, so both the value and the failure type are checked.
 */
#include "RegisteredTest.h"
#include "RobotMapResourceInterface.h"
#include "RobotResourceInterface.h"
#include "RobotSession.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

#include <memory>

using namespace std::chrono_literals;
using Kind = RosBridgeRobot::Kind;

namespace {

// Service names are this prefix plus the kind plus "/" plus the operation; for example, pathPrefix
// + "/get" is the path get service, and resourcePrefix + "map/get_active_id" is the map's
// active-id service.
const QString resourcePrefix = QStringLiteral("/autopilot/information_manager/resource/");
const QString pathPrefix = resourcePrefix + QStringLiteral("path");
// Fixed id so that expected request and reply texts can spell it out in full; requestsOnTheWire
// checks that its unbraced upper-case form parses to the same value.
const QUuid someId = QUuid::fromString(QStringLiteral("{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"));

// Compact output leaves no whitespace, so an expected string must list keys in QJsonObject's
// iteration order, which is sorted by key.
QString showObject(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Each info becomes its name, uuid, group, numeric type and last-modified time (ISO with
// milliseconds, or "invalid" when no time was read). Entries are joined with "; " in list order,
// so the tests also check ordering. An empty list gives an empty string, which is why "list empty"
// expects "ok " with a trailing space.
QString showInfos(const QList<RobotResourceInfo> &infos)
{
    QStringList shown;
    for (const RobotResourceInfo &info : infos)
        shown.append(QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(info.name, showUuid(info.uuid), showUuid(info.group), QString::number(int(info.type)),
                              info.lastModified.isValid() ? info.lastModified.toString(Qt::ISODateWithMs)
                                                          : QStringLiteral("invalid")));
    return shown.join(QLatin1String("; "));
}

// The group is null unless one is given. The waypoints mix an object, a number and a string, and
// settings nest an object, so a round trip must keep arbitrary JSON rather than a fixed schema.
// The creation date is fixed so that listings show a known lastModified.
QJsonObject resource(const QString &name, const QJsonValue &group = QJsonValue::Null)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("group_id"), group},
            {QStringLiteral("creation_date"), QStringLiteral("2026-03-04T05:06:07.089Z")},
            {QStringLiteral("waypoints"), QJsonArray{QJsonObject{{QStringLiteral("x"), 1.5}}, 2, "three"}},
            {QStringLiteral("settings"), QJsonObject{{QStringLiteral("speed"), 0.7}}}};
}

} // namespace

// Each private slot is a test function; a slot ending in _data supplies rows to the slot of the
// same name without the suffix, and init runs before every test function.
class tst_RobotResourceInterface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void editsEveryKindInTheRobotsStore_data();
    void editsEveryKindInTheRobotsStore();
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void responses_data();
    void responses();
    void listEntries_data();
    void listEntries();
    void activeMap_data();
    void activeMap();
    void overlappingCallsSettleIndependently();
    void failuresBeforeAnyAnswer();
    void destroyedWhileACallIsPending();
    void promisesInJavaScript();
};

void tst_RobotResourceInterface::init()
{
    // The pattern matches every message, so any warning fails the test; a test that expects a
    // warning must ignore it first, as failuresBeforeAnyAnswer does for its timeout.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void tst_RobotResourceInterface::editsEveryKindInTheRobotsStore_data()
{
    // The kind selects the robot's store, and the type is what the interface must report in its
    // listings; both travel as int and are cast back in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::newRow("path") << int(Kind::Path) << int(RobotResourceType::Path);
    QTest::newRow("job") << int(Kind::Job) << int(RobotResourceType::Job);
    QTest::newRow("area") << int(Kind::Area) << int(RobotResourceType::Area);
    QTest::newRow("artifact") << int(Kind::Artifact) << int(RobotResourceType::Artifact);
    QTest::newRow("schedule") << int(Kind::Schedule) << int(RobotResourceType::Schedule);
    // Map is the only kind here that the test serves through RobotMapResourceInterface.
    QTest::newRow("map") << int(Kind::Map) << int(RobotResourceType::Map);
}

// Set, get, update, list and remove through the interface the connection makes for
// the kind, against the robot's store of that kind only.
void tst_RobotResourceInterface::editsEveryKindInTheRobotsStore()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    RobotSession session;
    QVERIFY(session.start());
    // Converts the row's int back into the enum so that it can select the class and be passed to
    // the generic interface.
    const auto resourceType = RobotResourceType::ResourceType(type);
    const QString prefix = session.robot.store(Kind(kind)).prefix();
    std::unique_ptr<IRobotResourceInterface> interface;
    // Both classes are used through IRobotResourceInterface; only the generic one takes the type,
    // while the map interface is built from the prefix and client alone.
    if (resourceType == RobotResourceType::Map)
        interface = std::make_unique<RobotMapResourceInterface>(prefix, &session.client);
    else
        interface = std::make_unique<RobotResourceInterface>(prefix, resourceType, &session.client);

    const QUuid group = QUuid::createUuid();
    // The group is stored as its showUuid text, and listing by that group must find this resource
    // again.
    const QJsonObject first = resource(QStringLiteral("first"), showUuid(group));
    QFuture<QUuid> set = interface->setResourceCpp(first);
    // Replies arrive through the event loop, so the loop must spin; qWaitFor returns false when
    // its timeout passes, which fails the QVERIFY.
    QVERIFY(QTest::qWaitFor([&] { return set.isFinished(); }));
    const QUuid id = set.result();
    QVERIFY(!id.isNull());
    QVERIFY(session.robot.store(Kind(kind)).contains(id));
    // The set must land only in the store of this kind: all five other stores stay empty.
    for (Kind other : {Kind::Path, Kind::Job, Kind::Area, Kind::Artifact, Kind::Schedule, Kind::Map}) {
        if (other != Kind(kind))
            QVERIFY(session.robot.store(other).resources().isEmpty());
    }

    QJsonObject stored = first;
    // The robot's answer is the stored body plus an "id" holding the id's shown text, so the
    // expected object is the original with that key added.
    stored.insert(QStringLiteral("id"), showUuid(id));
    QCOMPARE(settle<QJsonObject>(interface->getResourceCpp(id), showObject),
             QStringLiteral("ok ") + showObject(stored));

    QJsonObject renamed = stored;
    renamed.insert(QStringLiteral("name"), QStringLiteral("renamed"));
    // update reads the target from the body's "id", which renamed inherits from stored, and
    // answers with that same id.
    QCOMPARE(settle<QUuid>(interface->updateResourceCpp(renamed), showUuid), QStringLiteral("ok ") + showUuid(id));
    QCOMPARE(session.robot.store(Kind(kind)).resource(id).value(QLatin1String("name")).toString(),
             QStringLiteral("renamed"));

    // Inserted straight into the store with a null group, bypassing the interface, so the listing
    // below holds one entry made each way.
    const QUuid otherId = session.robot.store(Kind(kind)).insert(resource(QStringLiteral("second")));
    // The four-argument arg fills %1 to %4 and leaves %5 for the second arg, which writes the
    // numeric type into both entries. The second entry's null group shows as showUuid(QUuid()).
    const QString expectedAll = QStringLiteral("ok renamed %1 %2 %5 2026-03-04T05:06:07.089Z; second %3 %4 %5 "
                                               "2026-03-04T05:06:07.089Z")
                                    .arg(showUuid(id), showUuid(group), showUuid(otherId), showUuid(QUuid()))
                                    .arg(type);
    // A null group lists everything; listing by the first resource's group returns only that
    // entry, which section(…, 0, 0) picks out, keeping its "ok " prefix.
    QCOMPARE(settle<QList<RobotResourceInfo>>(interface->listResourcesCpp(QUuid()), showInfos), expectedAll);
    QCOMPARE(settle<QList<RobotResourceInfo>>(interface->listResourcesCpp(group), showInfos),
             expectedAll.section(QLatin1String("; "), 0, 0));

    // remove yields no value, so settle without a formatter shows a bare "ok".
    QCOMPARE(settle(interface->removeResourceCpp(id)), QStringLiteral("ok"));
    QVERIFY(!session.robot.store(Kind(kind)).contains(id));
    // Once the resource is removed, get, a second remove and update all fail with the robot's own
    // message inside ServiceCallFailedException, so removing twice is not treated as success.
    QCOMPARE(settle<QJsonObject>(interface->getResourceCpp(id), showObject),
             QStringLiteral("ServiceCallFailedException: No resource %1").arg(showUuid(id)));
    QCOMPARE(settle(interface->removeResourceCpp(id)),
             QStringLiteral("ServiceCallFailedException: No resource %1").arg(showUuid(id)));
    QCOMPARE(settle<QUuid>(interface->updateResourceCpp(renamed), showUuid),
             QStringLiteral("ServiceCallFailedException: No resource %1 to update").arg(showUuid(id)));
}

void tst_RobotResourceInterface::requestsOnTheWire_data()
{
    // The operation picks the interface call, the service is its suffix on the wire ("remove" goes
    // to "delete"), and the args are the compact JSON the call must carry.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("args");

    QTest::newRow("list all") << "list"
                              << "list"
                              << "{}";
    // A group parsed from the zero-uuid text is a null QUuid, so it must send no group, just like
    // QUuid().
    QTest::newRow("list the null group") << "list null"
                                         << "list"
                                         << "{}";
    QTest::newRow("list a group") << "list group"
                                  << "list"
                                  << R"({"group":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"})";
    QTest::newRow("get") << "get"
                         << "get"
                         << R"({"uuid":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"})";
    QTest::newRow("remove") << "remove"
                            << "delete"
                            << R"({"uuid":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"})";
    // Unlike list, get with a null id still sends a uuid field.
    QTest::newRow("get the null uuid") << "get null"
                                       << "get"
                                       << R"({"uuid":"{00000000-0000-0000-0000-000000000000}"})";
}

// UUIDs go out braced and in lower case whatever form the caller had; a list of no
// group sends no group.
void tst_RobotResourceInterface::requestsOnTheWire()
{
    QFETCH(QString, operation);
    QFETCH(QString, service);
    QFETCH(QString, args);
    RobotSession session;
    QVERIFY(session.start());
    RobotResourceInterface interface(pathPrefix, RobotResourceType::Path, &session.client);
    // The caller's form is unbraced and upper case, so the braced lower-case text expected on the
    // wire can only come from how the interface formats ids.
    const QUuid upperCase = QUuid::fromString(QStringLiteral("6F1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B"));
    QCOMPARE(upperCase, someId);

    // The futures are dropped: only the outgoing request is checked here, not its answer.
    if (operation == QLatin1String("list"))
        interface.listResourcesCpp(QUuid());
    else if (operation == QLatin1String("list null"))
        interface.listResourcesCpp(QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000000}")));
    else if (operation == QLatin1String("list group"))
        interface.listResourcesCpp(upperCase);
    else if (operation == QLatin1String("get"))
        interface.getResourceCpp(upperCase);
    else if (operation == QLatin1String("get null"))
        interface.getResourceCpp(QUuid());
    else if (operation == QLatin1String("remove"))
        interface.removeResourceCpp(upperCase);
    // Exactly one call_service frame is awaited, so each operation sends a single request; then
    // the args of the last call to that service are compared as compact text.
    QTRY_COMPARE(session.peer.receivedFrames(QStringLiteral("call_service")).size(), 1);
    QCOMPARE(showObject(lastArgsOf(session.peer, pathPrefix + QLatin1Char('/') + service)), args);
}

void tst_RobotResourceInterface::responses_data()
{
    // result is the call-level flag of the peer's reply, values is the service's answer body, and
    // outcome is the text expected from settle.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QJsonValue>("values");
    QTest::addColumn<QString>("outcome");

    // A success result fragment spliced into the answer bodies; the interface reads the success
    // flag and message under "result".
    const QString ok = QStringLiteral(R"("result":{"success":true,"message":""})");
    const QString several =
        QStringLiteral("ServiceCallMoreThanOneResponseException: Service call received more than one response");
    // The text used when the robot fails with an empty message, or when the call-level flag is
    // false.
    const QString failed = QStringLiteral("ServiceCallFailedException: Service call failed");
    const QString undefined = QStringLiteral("JsonUndefinedException: Missing expected json value");

    // get
    QTest::newRow("get") << "get" << true << jsonValue(R"({"json":"{\"a\":[1,{\"b\":null}]}",)" + ok.toUtf8() + "}")
                         << R"(ok {"a":[1,{"b":null}]})";
    // On failure, the robot's message becomes the exception's message.
    QTest::newRow("get failure with message")
        << "get" << true << jsonValue(R"({"json":"","result":{"success":false,"message":"no such path"}})")
        << "ServiceCallFailedException: no such path";
    QTest::newRow("get failure without message")
        << "get" << true << jsonValue(R"({"json":"","result":{"success":false,"message":""}})") << failed;
    // With success false, the unparsable "json" is not reported; the failure message wins.
    QTest::newRow("get failure with garbage json")
        << "get" << true << jsonValue(R"({"json":"{oops","result":{"success":false,"message":"busy"}})")
        << "ServiceCallFailedException: busy";
    // The body claims success and carries a message, yet a false call-level flag gives the generic
    // failure, so that flag decides first.
    QTest::newRow("get result flag false")
        << "get" << false << jsonValue(R"({"json":"{}","result":{"success":true,"message":"x"}})") << failed;
    QTest::newRow("get no values") << "get" << true << jsonValue("[]") << several;
    QTest::newRow("get two values")
        << "get" << true << jsonValue(R"([{"json":"{}",)" + ok.toUtf8() + R"(},{"json":"{}",)" + ok.toUtf8() + "}]")
        << several;
    // The "json" field is present, but a missing "result" is still an error.
    QTest::newRow("get without result") << "get" << true << jsonValue(R"({"json":"{}"})") << undefined;
    // A robot that says it succeeded but sends no resource has not sent an empty one.
    QTest::newRow("get success with an array")
        << "get" << true << jsonValue(R"({"json":"[1,2]",)" + ok.toUtf8() + "}")
        << R"(JsonInvalidTypeException: Invalid type "array" for json value "json". Expected "object")";
    // "json" carries JSON as a string; on success, text that does not parse is a type error that
    // names the kind of text expected.
    QTest::newRow("get success with garbage")
        << "get" << true << jsonValue(R"({"json":"{\"a\":",)" + ok.toUtf8() + "}")
        << R"(JsonInvalidTypeException: Could not parse JSON value as type "JSON object text")";
    QTest::newRow("get success without json") << "get" << true << jsonValue("{" + ok.toUtf8() + "}") << undefined;
    // A number in place of the JSON text string fails, even though the result says success.
    QTest::newRow("get success with a number")
        << "get" << true << jsonValue(R"({"json":5,)" + ok.toUtf8() + "}")
        << R"(JsonInvalidTypeException: Invalid type "number" for json value "json". Expected "string")";

    // set and update read the same answer
    for (const char *operation : {"set", "update"}) {
        const QString op = QString::fromLatin1(operation);
        // The uuid arrives braced in upper case and comes out lower case, so the parsed QUuid is
        // returned rather than the robot's text.
        QTest::addRow("%s", operation)
            << op << true << jsonValue(R"({"uuid":"{6F1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B}",)" + ok.toUtf8() + "}")
            << "ok {6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}";
        QTest::addRow("%s failure", operation)
            << op << true << jsonValue(R"({"uuid":"","result":{"success":false,"message":"full"}})")
            << "ServiceCallFailedException: full";
        // The answer is read before its flag is looked at.
        QTest::addRow("%s failure without uuid", operation)
            << op << true << jsonValue(R"({"result":{"success":false,"message":"full"}})") << undefined;
        // A uuid field that is not a UUID fails on success instead of giving a null id.
        QTest::addRow("%s uuid that is none", operation)
            << op << true << jsonValue(R"({"uuid":"path-7",)" + ok.toUtf8() + "}")
            << R"(JsonInvalidTypeException: Could not parse JSON value as type "UUID")";
        // An empty uuid on success is not an error; it yields a null QUuid.
        QTest::addRow("%s empty uuid", operation) << op << true << jsonValue(R"({"uuid":"",)" + ok.toUtf8() + "}")
                                                  << "ok {00000000-0000-0000-0000-000000000000}";
    }

    // remove
    QTest::newRow("remove") << "remove" << true << jsonValue("{" + ok.toUtf8() + "}") << "ok";
    // remove has no payload, so its answer is only the result, and the failure message is passed
    // on.
    QTest::newRow("remove failure") << "remove" << true
                                    << jsonValue(R"({"result":{"success":false,"message":"in use"}})")
                                    << "ServiceCallFailedException: in use";
    // A success flag sent as a string is a type error; it is not read as true.
    QTest::newRow("remove mistyped success")
        << "remove" << true << jsonValue(R"({"result":{"success":"true","message":""}})")
        << R"(JsonInvalidTypeException: Invalid type "string" for json value. Expected "boolean")";

    // list
    QTest::newRow("list empty") << "list" << true << jsonValue(R"({"json":"[]",)" + ok.toUtf8() + "}") << "ok ";
    // As with get, a failed list reports the robot's message and does not parse "json".
    QTest::newRow("list failure with garbage json")
        << "list" << true << jsonValue(R"({"json":"nope","result":{"success":false,"message":"later"}})")
        << "ServiceCallFailedException: later";
    // A successful list needs "json"; leaving it out is a missing-value error.
    QTest::newRow("list success without json") << "list" << true << jsonValue("{" + ok.toUtf8() + "}") << undefined;
    // The text must hold an array: object text, broken array text and a real JSON array in place
    // of a string each fail with their own type error.
    QTest::newRow("list success with an object")
        << "list" << true << jsonValue(R"({"json":"{}",)" + ok.toUtf8() + "}")
        << R"(JsonInvalidTypeException: Invalid type "object" for json value "json". Expected "array")";
    QTest::newRow("list success with garbage")
        << "list" << true << jsonValue(R"({"json":"[{",)" + ok.toUtf8() + "}")
        << R"(JsonInvalidTypeException: Could not parse JSON value as type "JSON array text")";
    QTest::newRow("list success with a string")
        << "list" << true << jsonValue(R"({"json":["a"],)" + ok.toUtf8() + "}")
        << R"(JsonInvalidTypeException: Invalid type "array" for json value "json". Expected "string")";
}

// Each operation's answers, scripted: the result, the robot's failure, or the
// exception that says what was wrong with the answer.
void tst_RobotResourceInterface::responses()
{
    QFETCH(QString, operation);
    QFETCH(bool, result);
    QFETCH(QJsonValue, values);
    QFETCH(QString, outcome);

    PeerSession session;
    // The peer must listen before the client reconnects to it; both must succeed before any call.
    QVERIFY(session.peer.listen() && session.reconnect());
    // One reply is registered for all five services, so whichever operation the row runs gets the
    // row's answer, with result as the call-level flag.
    const RosBridgePeerReply reply = RosBridgePeerReply::answer(values, result);
    for (const char *service : {"get", "set", "update", "delete", "list"})
        session.peer.setServiceReply(pathPrefix + QLatin1Char('/') + QLatin1String(service), reply);
    RobotResourceInterface interface(pathPrefix, RobotResourceType::Path, &session.client);

    // Each branch renders its future's outcome with the matching formatter, so every row compares
    // a single string.
    QString actual;
    if (operation == QLatin1String("get"))
        actual = settle<QJsonObject>(interface.getResourceCpp(someId), showObject);
    else if (operation == QLatin1String("set"))
        actual = settle<QUuid>(interface.setResourceCpp(resource(QStringLiteral("a"))), showUuid);
    else if (operation == QLatin1String("update"))
        actual = settle<QUuid>(interface.updateResourceCpp(resource(QStringLiteral("a"))), showUuid);
    else if (operation == QLatin1String("remove"))
        actual = settle(interface.removeResourceCpp(someId));
    else if (operation == QLatin1String("list"))
        actual = settle<QList<RobotResourceInfo>>(interface.listResourcesCpp(QUuid()), showInfos);
    QCOMPARE(actual, outcome);
}

void tst_RobotResourceInterface::listEntries_data()
{
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("outcome");

    // A null group_id gives a null group; the time keeps its milliseconds.
    QTest::newRow("null group") << R"([{"name":"a","id":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}","group_id":null,
                                      "creation_date":"2026-01-02T03:04:05.678Z"}])"
                                << "ok a {6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b} "
                                   "{00000000-0000-0000-0000-000000000000} 0 2026-01-02T03:04:05.678Z";
    // A date without a zone is read as the resource itself reads it: UTC.
    QTest::newRow("date without zone")
        << R"([{"name":"a","id":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}","group_id":"",
               "creation_date":"2026-01-02T03:04:05.678"}])"
        << "ok a {6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b} {00000000-0000-0000-0000-000000000000} 0 "
           "2026-01-02T03:04:05.678Z";
    // A date with an offset keeps that offset in the output and is not converted to UTC.
    QTest::newRow("date with offset")
        << R"([{"name":"a","id":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}","group_id":null,
               "creation_date":"2026-01-02T03:04:05.678+02:00"}])"
        << "ok a {6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b} {00000000-0000-0000-0000-000000000000} 0 "
           "2026-01-02T03:04:05.678+02:00";
    // An unparsable date yields an invalid lastModified instead of failing the list, and the empty
    // id yields a null uuid.
    QTest::newRow("no date") << R"([{"name":"a","id":"","group_id":null,"creation_date":"yesterday"}])"
                             << "ok a {00000000-0000-0000-0000-000000000000} "
                                "{00000000-0000-0000-0000-000000000000} 0 invalid";
    // Entries keep the reply's order; they are not sorted by name.
    QTest::newRow("in order")
        << R"([{"name":"b","id":"","group_id":null,"creation_date":""},
               {"name":"a","id":"","group_id":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}","creation_date":""}])"
        << "ok b {00000000-0000-0000-0000-000000000000} {00000000-0000-0000-0000-000000000000} 0 invalid; "
           "a {00000000-0000-0000-0000-000000000000} {6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b} 0 invalid";
    // One bad entry fails the whole list.
    QTest::newRow("entry without group")
        << R"([{"name":"b","id":"","group_id":null,"creation_date":""},{"name":"a","id":"","creation_date":""}])"
        << "JsonUndefinedException: Missing expected json value";
    // A missing creation_date fails the list, whereas an unparsable one, as in "no date", does
    // not.
    QTest::newRow("entry without date") << R"([{"name":"a","id":"","group_id":null}])"
                                        << "JsonUndefinedException: Missing expected json value";
    // The date must be a string; a number is a type error.
    QTest::newRow("numeric date")
        << R"([{"name":"a","id":"","group_id":null,"creation_date":5}])"
        << R"(JsonInvalidTypeException: Invalid type "number" for json value. Expected "string")";
    // An entry that is not an object reports a missing value rather than a wrong type.
    QTest::newRow("entry that is no object") << R"([7])"
                                             << "JsonUndefinedException: Missing expected json value";
}

void tst_RobotResourceInterface::listEntries()
{
    QFETCH(QString, entries);
    QFETCH(QString, outcome);
    PeerSession session;
    QVERIFY(session.peer.listen() && session.reconnect());
    // The row's text spans several lines for reading; it is compacted so that "json" carries it as
    // one-line JSON text.
    const QString compactEntries =
        QString::fromUtf8(QJsonDocument::fromJson(entries.toUtf8()).toJson(QJsonDocument::Compact));
    QVERIFY(!compactEntries.isEmpty());
    // The entries go out as the string value of "json" with a success result, so only the entries
    // differ between rows.
    session.peer.setServiceReply(pathPrefix + QStringLiteral("/list"),
                                 RosBridgePeerReply::answer(QJsonObject{
                                     {QStringLiteral("json"), compactEntries},
                                     {QStringLiteral("result"), QJsonObject{{QStringLiteral("success"), true},
                                                                            {QStringLiteral("message"), QString()}}}}));
    RobotResourceInterface interface(pathPrefix, RobotResourceType::Path, &session.client);
    QCOMPARE(settle<QList<RobotResourceInfo>>(interface.listResourcesCpp(QUuid()), showInfos), outcome);
}

void tst_RobotResourceInterface::activeMap_data()
{
    QTest::addColumn<QJsonValue>("values");
    QTest::addColumn<QString>("outcome");

    // The active-id answer has success, message and uuid at the top level, not nested under
    // "result" as resource answers are; the last row shows that the nested form fails.
    QTest::newRow("active")
        << jsonValue(R"({"success":true,"message":"","uuid":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"})")
        << "ok {6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}";
    QTest::newRow("empty uuid") << jsonValue(R"({"success":true,"message":"","uuid":""})")
                                << "ok {00000000-0000-0000-0000-000000000000}";
    QTest::newRow("failure") << jsonValue(R"({"success":false,"message":"no map","uuid":""})")
                             << "ServiceCallFailedException: no map";
    QTest::newRow("failure without message") << jsonValue(R"({"success":false,"message":"","uuid":""})")
                                             << "ServiceCallFailedException: Service call failed";
    // As with set and update, a missing uuid is an error even when the answer reports failure.
    QTest::newRow("failure without uuid") << jsonValue(R"({"success":false,"message":"no map"})")
                                          << "JsonUndefinedException: Missing expected json value";
    QTest::newRow("success as text")
        << jsonValue(R"({"success":"true","message":"","uuid":""})")
        << R"(JsonInvalidTypeException: Invalid type "string" for json value. Expected "boolean")";
    QTest::newRow("nested under result") << jsonValue(R"({"result":{"success":true,"message":"","uuid":""}})")
                                         << "JsonUndefinedException: Missing expected json value";
}

void tst_RobotResourceInterface::activeMap()
{
    QFETCH(QJsonValue, values);
    QFETCH(QString, outcome);
    PeerSession session;
    QVERIFY(session.peer.listen() && session.reconnect());
    const QString service = resourcePrefix + QStringLiteral("map/get_active_id");
    session.peer.setServiceReply(service, RosBridgePeerReply::answer(values));
    RobotMapResourceInterface maps(resourcePrefix + QStringLiteral("map"), &session.client);
    QCOMPARE(settle<QUuid>(maps.getActiveIdCpp(), showUuid), outcome);
    // getActiveId sends an empty argument object.
    QCOMPARE(lastArgsOf(session.peer, service), QJsonObject());
}

void tst_RobotResourceInterface::overlappingCallsSettleIndependently()
{
    RobotSession session;
    QVERIFY(session.start());
    RobotResourceInterface interface(pathPrefix, RobotResourceType::Path, &session.client);
    const QUuid a = session.robot.store(Kind::Path).insert(resource(QStringLiteral("a")));
    const QUuid b = session.robot.store(Kind::Path).insert(resource(QStringLiteral("b")));

    // The first answer comes last.
    session.peer.setServiceHandler(pathPrefix + QStringLiteral("/get"), [&](const QJsonObject &args) {
        // The handler answers from the live store, so each reply holds the resource the request
        // asked for.
        const QUuid id = QUuid::fromString(args.value(QLatin1String("uuid")).toString());
        RosBridgePeerReply reply = RosBridgePeerReply::answer(QJsonObject{
            {QStringLiteral("json"), showObject(session.robot.store(Kind::Path).resource(id))},
            {QStringLiteral("result"),
             QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("message"), QString()}}}});
        reply.behaviour = RosBridgePeerReply::Behaviour::Delay;
        // a's reply waits 300 ms and b's 10 ms, so the later request finishes first.
        reply.delay = id == a ? 300ms : 10ms;
        return reply;
    });
    QFuture<QJsonObject> first = interface.getResourceCpp(a);
    QFuture<QJsonObject> second = interface.getResourceCpp(b);
    // second finishes while first is still pending, then first finishes, so each future settles on
    // its own reply rather than in call order.
    QTRY_VERIFY(second.isFinished());
    QVERIFY(!first.isFinished());
    QTRY_VERIFY(first.isFinished());
    // The names show that each future got its own answer and the two were not swapped.
    QCOMPARE(first.result().value(QLatin1String("name")).toString(), QStringLiteral("a"));
    QCOMPARE(second.result().value(QLatin1String("name")).toString(), QStringLiteral("b"));
}

void tst_RobotResourceInterface::failuresBeforeAnyAnswer()
{
    PeerSession session;
    // The peer listens but the client never connects, so the call fails at once with
    // not-connected.
    QVERIFY(session.peer.listen());
    RobotResourceInterface interface(pathPrefix, RobotResourceType::Path, &session.client);
    QCOMPARE(settle<QJsonObject>(interface.getResourceCpp(someId), showObject),
             QStringLiteral("RobotNotConnectedException: Robot is not connected"));

    QVERIFY(session.reconnect());
    // A 100 ms timeout makes the silent list fail quickly; its warning is ignored first, because
    // init fails on any warning.
    session.client.setServiceCallTimeoutMs(100);
    session.peer.setServiceReply(pathPrefix + QStringLiteral("/list"),
                                 RosBridgePeerReply::with(RosBridgePeerReply::Behaviour::Silence));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Service call .* timed out$")));
    QCOMPARE(settle<QList<RobotResourceInfo>>(interface.listResourcesCpp(QUuid()), showInfos),
             QStringLiteral("ServiceCallTimeoutException: Service call timed out"));

    // The timeout goes back up so that the pending set cannot time out before the connection is
    // dropped.
    session.client.setServiceCallTimeoutMs(5000);
    QFuture<QUuid> pending = interface.setResourceCpp(resource(QStringLiteral("a")));
    session.peer.setServiceReply(pathPrefix + QStringLiteral("/set"),
                                 RosBridgePeerReply::with(RosBridgePeerReply::Behaviour::Silence));
    // The two frames are the timed-out list and this set; waiting for the second means the set has
    // reached the peer before the drop.
    QTRY_COMPARE(session.peer.receivedFrames(QStringLiteral("call_service")).size(), 2);
    // Dropping the connection fails the still-pending set with not-connected, not with a timeout.
    session.peer.dropConnections();
    QCOMPARE(settle<QUuid>(pending, showUuid), QStringLiteral("RobotNotConnectedException: Robot is not connected"));
}

// A call may outlive the interface that made it: its answer then finishes the future
// and touches nothing of the interface (the sanitizers watch).
void tst_RobotResourceInterface::destroyedWhileACallIsPending()
{
    RobotSession session;
    QVERIFY(session.start());
    const QUuid id = session.robot.store(Kind::Job).insert(resource(QStringLiteral("a")));
    // The robot's normal answer to an empty job/list call, delayed by 100 ms so that it arrives
    // after both interfaces are deleted.
    RosBridgePeerReply slow = session.peer.replyFor(resourcePrefix + QStringLiteral("job/list"), {});
    slow.behaviour = RosBridgePeerReply::Behaviour::Delay;
    slow.delay = 100ms;
    session.peer.setServiceReply(resourcePrefix + QStringLiteral("job/list"), slow);

    // Built with new so that it can be deleted while its call is still pending.
    auto *interface = new RobotResourceInterface(resourcePrefix + QStringLiteral("job"), RobotResourceType::Job,
                                                 &session.client);
    QFuture<QList<RobotResourceInfo>> list = interface->listResourcesCpp(QUuid());
    auto *maps = new RobotMapResourceInterface(resourcePrefix + QStringLiteral("map"), &session.client);
    // This session sets no active map, so the answer is a failure that must still reach the future
    // after maps is deleted.
    QFuture<QUuid> active = maps->getActiveIdCpp();
    // Both are deleted before the event loop runs, so neither answer has been handled yet.
    delete interface;
    delete maps;
    QTRY_VERIFY(list.isFinished() && active.isFinished());
    // The listing still holds the job entry with the Job type, so the answer is read without the
    // deleted interface.
    QCOMPARE(list.result().size(), 1);
    QCOMPARE(list.result().first().uuid, id);
    QCOMPARE(list.result().first().type, RobotResourceType::Job);
    // The future has already finished here, so its outcome is read without waiting.
    QCOMPARE(outcomeOf<QUuid>(active, showUuid), QStringLiteral("ServiceCallFailedException: No map is active"));
}

// What QML gets: promises that resolve with the values or reject with the texts.
void tst_RobotResourceInterface::promisesInJavaScript()
{
    RobotSession session;
    QVERIFY(session.start());
    const QUuid id = session.robot.store(Kind::Map).insert(resource(QStringLiteral("hall")));
    // One map in the store, made active, so getActiveId, getResource and listResources all
    // succeed.
    session.robot.setActiveMap(id);

    QJSEngine engine;
    auto *maps = new RobotMapResourceInterface(resourcePrefix + QStringLiteral("map"), &session.client);
    // CppOwnership keeps the engine from deleting maps when it collects garbage; owner is declared
    // after engine, so it deletes maps before the engine goes away.
    QJSEngine::setObjectOwnership(maps, QJSEngine::CppOwnership);
    std::unique_ptr<RobotMapResourceInterface> owner(maps);
    engine.globalObject().setProperty(QStringLiteral("maps"), engine.newQObject(maps));
    engine.globalObject().setProperty(QStringLiteral("id"), showUuid(id));
    // Each call returns a promise, and its callback pushes a line to log when it settles; the
    // removal targets an id the store does not hold, so it rejects.
    const QJSValue run = engine.evaluate(QStringLiteral(R"(
        var log = [];
        maps.getActiveId().then(function (active) { log.push("active " + (active == id)); });
        maps.getResource(id).then(function (map) { log.push("map " + map.name + " " + map.settings.speed); });
        maps.listResources().then(function (list) { log.push("listed " + list.length + " " + list[0].name); });
        maps.removeResource("{00000000-0000-0000-0000-000000000001}")
            .catch(function (error) { log.push("removal failed: " + error.message); });
    )"));
    // evaluate runs only the synchronous part; an error value means the script threw.
    QVERIFY2(!run.isError(), qPrintable(run.toString()));
    // The callbacks run only as replies come in through the event loop, so the test waits until
    // all four have pushed.
    QTRY_COMPARE(engine.globalObject().property(QStringLiteral("log")).property(QStringLiteral("length")).toInt(), 4);
    QStringList log = engine.globalObject().property(QStringLiteral("log")).toVariant().toStringList();
    // Sorted because the order of the log lines follows the order in which the replies arrive.
    log.sort();
    // The rejection's message is the robot's text alone, without the exception name that settle
    // puts in front.
    QCOMPARE(log, (QStringList{QStringLiteral("active true"), QStringLiteral("listed 1 hall"),
                               QStringLiteral("map hall 0.7"),
                               QStringLiteral("removal failed: No resource {00000000-0000-0000-0000-000000000001}")}));
}

// The class is declared with Q_OBJECT in this .cpp, so the moc output for this file is included
// after it.
HALVORA_TEST_MAIN(tst_RobotResourceInterface)
#include "tst_RobotResourceInterface.moc"
