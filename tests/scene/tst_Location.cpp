/*
 * Tests Location, a robot resource that may have a geographic centre and a local map. The map is
 * known by id and, once resolved, held as a shared LocalMap with a coordinate converter of its
 * own. The location type follows from which of the two is set. The changes slot works from a table
 * of set-up and change steps, written as Step lambdas, each with the signals, type and resolution
 * state it must produce. Further slots cover releasing maps, the QML wrappers, reading and writing
 * JSON, malformed JSON leaving the object as it was, and the preview image drawn for each type.
 */
#include "JsonException.h"
#include "LocalMap.h"
#include "LocalRelativeCoordinateConverter.h"
#include "Location.h"
#include "RegisteredTest.h"

#include "SignalRecorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Step = std::function<void(Location &, const std::shared_ptr<LocalMap> &)>;

// An unreadable document gives an empty object, so a mistake in test JSON shows up as missing
// keys.
QJsonObject parse(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// These are the keys every Location needs to read, with no leading or trailing comma, so rows
// splice further keys after a comma of their own.
const QByteArray commonKeys = R"("id":"{6f1d2c3b-0a4e-4b5c-9d8e-7f6a5b4c3d2e}","group_id":null,"name":"Dock",)"
                              R"("creation_date":"2024-11-12T09:30:05.123Z")";

// Counts visible, strongly red pixels. The preview captions are drawn in red, so more red means a
// longer caption.
int redPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() > 0 && colour.red() > 200 && colour.green() < 60 && colour.blue() < 60)
                ++count;
        }
    }
    return count;
}

} // namespace

class tst_Location : public QObject
{
    Q_OBJECT

private slots:
    void newLocation();
    void changes_data();
    void changes();
    void releasedMapsAreLetGo();
    void mapForQml();
    void readJson_data();
    void readJson();
    void malformedJsonChangesNothing_data();
    void malformedJsonChangesNothing();
    void writeJson();
    void previews();
};

void tst_Location::newLocation()
{
    // A default Location has the name "Location" and no centre or map. Its type is therefore
    // Unknown, and it lists only itself as a resource with nothing unresolved.
    const Location location;
    QCOMPARE(location.locationType(), Location::Unknown);
    QCOMPARE(location.name(), QStringLiteral("Location"));
    QCOMPARE(location.resourceType(), RobotResourceType::Location);
    QVERIFY(location.fullyResolved());
    QCOMPARE(location.resources(), QList<RobotResourceId>{location.resourceId()});
    QVERIFY(location.unresolvedResources().isEmpty());
    QVERIFY(!location.hasLocalMap() && !location.hasGeoCoordinate() && !location.isLocalMapResolved());
    QCOMPARE(location.localMapConverter(), nullptr);
}

void tst_Location::changes_data()
{
    // setUp runs before the recorder is attached and change runs after it, so signalled lists only
    // what change emits, in order.
    QTest::addColumn<Step>("setUp");
    QTest::addColumn<Step>("change");
    QTest::addColumn<QStringList>("signalled");
    QTest::addColumn<Location::LocationType>("type");
    QTest::addColumn<bool>("resolved");

    const Step nothing = [](Location &, const std::shared_ptr<LocalMap> &) {};
    const Step centre = [](Location &l, const std::shared_ptr<LocalMap> &) {
        l.setGeoCoordinate(QGeoCoordinate(52, 5));
    };
    const Step mapId = [](Location &l, const std::shared_ptr<LocalMap> &m) { l.setLocalMapId(m->uuid()); };
    const Step mapObject = [](Location &l, const std::shared_ptr<LocalMap> &m) { l.setLocalMap(m); };
    // Every map change emits these three signals together, in this order.
    const QStringList mapSignals{"localMapIdChanged", "localMapChanged", "previewImageChanged"};
    const QString resolvedChanged = QStringLiteral("fullyResolvedChanged");
    const QString typeChanged = QStringLiteral("locationTypeChanged");

    // The rows give the type rule: a centre alone is Outdoor, a map id alone is Indoor, both
    // together are Twilight, and neither is Unknown. Setting an equal value emits nothing.
    QTest::newRow("first centre") << nothing << centre
                                  << QStringList{"geoCoordinateChanged", "previewImageChanged", typeChanged}
                                  << Location::Outdoor << true;
    QTest::newRow("the same centre") << centre << centre << QStringList() << Location::Outdoor << true;
    QTest::newRow("another centre")
        << centre
        << Step([](Location &l, const std::shared_ptr<LocalMap> &) { l.setGeoCoordinate(QGeoCoordinate(53, 6, 1)); })
        << QStringList{"geoCoordinateChanged", "previewImageChanged"} << Location::Outdoor << true;
    QTest::newRow("map id") << nothing << mapId << mapSignals + QStringList{resolvedChanged, typeChanged}
                            << Location::Indoor << false;
    QTest::newRow("map id, with centre") << centre << mapId << mapSignals + QStringList{resolvedChanged, typeChanged}
                                         << Location::Twilight << false;
    QTest::newRow("the same map id") << mapId << mapId << QStringList() << Location::Indoor << false;
    // Resolving the awaited map emits the map signals and fullyResolvedChanged but no type change,
    // because the id has already made the type Indoor.
    QTest::newRow("map resolved") << mapId << Step([](Location &l, const std::shared_ptr<LocalMap> &m) {
        l.resolveResource({RobotResourceType::Map, m->uuid()}, m);
    }) << mapSignals + QStringList{resolvedChanged}
                                  << Location::Indoor << true;
    // The next three rows show that resolving is ignored, with no signal, unless the resource type
    // is Map, the id is the awaited one and the object is a LocalMap.
    QTest::newRow("resolved with another kind") << mapId << Step([](Location &l, const std::shared_ptr<LocalMap> &m) {
        l.resolveResource({RobotResourceType::Path, m->uuid()}, m);
    }) << QStringList() << Location::Indoor << false;
    QTest::newRow("resolved with another id") << mapId << Step([](Location &l, const std::shared_ptr<LocalMap> &) {
        l.resolveResource({RobotResourceType::Map, QUuid::createUuid()}, std::make_shared<LocalMap>());
    }) << QStringList() << Location::Indoor << false;
    QTest::newRow("resolved with something not a map")
        << mapId << Step([](Location &l, const std::shared_ptr<LocalMap> &m) {
               l.resolveResource({RobotResourceType::Map, m->uuid()}, std::make_shared<QObject>());
           })
        << QStringList() << Location::Indoor << false;
    // Renaming the id of a held map lets go of the held map, so the location waits again,
    // unresolved, for a map under the new id.
    QTest::newRow("map id renamed while held")
        << mapObject << Step([](Location &l, const std::shared_ptr<LocalMap> &m) {
               l.updateResourceId({RobotResourceType::Map, m->uuid()}, {RobotResourceType::Map, QUuid::createUuid()});
           })
        << mapSignals + QStringList{resolvedChanged} << Location::Indoor << false;
    QTest::newRow("another kind renamed") << mapObject << Step([](Location &l, const std::shared_ptr<LocalMap> &m) {
        l.updateResourceId({RobotResourceType::Path, m->uuid()}, {RobotResourceType::Map, QUuid::createUuid()});
    }) << QStringList() << Location::Indoor
                                          << true;
    // Clearing a held map also clears its id, so the type falls back to Unknown and nothing is
    // left to resolve.
    QTest::newRow("map cleared") << mapObject
                                 << Step([](Location &l, const std::shared_ptr<LocalMap> &) { l.setLocalMap(nullptr); })
                                 << mapSignals + QStringList{typeChanged} << Location::Unknown << true;
    QTest::newRow("no map cleared")
        << nothing << Step([](Location &l, const std::shared_ptr<LocalMap> &) { l.setLocalMap(nullptr); })
        << QStringList() << Location::Unknown << true;
    QTest::newRow("the same map again") << mapObject << mapObject << QStringList() << Location::Indoor << true;
}

void tst_Location::changes()
{
    QFETCH(Step, setUp);
    QFETCH(Step, change);
    QFETCH(QStringList, signalled);
    QFETCH(Location::LocationType, type);
    QFETCH(bool, resolved);

    // A fresh map is made for each row and shared by both steps, so its uuid links setUp to
    // change.
    const auto map = std::make_shared<LocalMap>();
    Location location;
    setUp(location, map);
    SignalRecorder recorder(&location);
    change(location, map);
    QCOMPARE(recorder.lines, signalled);
    QCOMPARE(location.locationType(), type);
    QCOMPARE(location.fullyResolved(), resolved);
    // These hold for every row: a converter exists exactly when the map is resolved, the converter
    // wraps the same map the location holds, and the unresolved list is empty exactly when the
    // location is fully resolved.
    QCOMPARE(location.isLocalMapResolved(), location.localMapConverter() != nullptr);
    QCOMPARE(location.unresolvedResources().isEmpty(), resolved);
    if (location.isLocalMapResolved())
        QCOMPARE(location.localMapConverter()->map(), location.localMap());
}

void tst_Location::releasedMapsAreLetGo()
{
    auto first = std::make_shared<LocalMap>();
    Location location;
    location.setLocalMap(first);
    // The converter made for a held map is the location's child.
    QCOMPARE(location.localMapConverter()->parent(), &location);
    location.setLocalMap(std::make_shared<LocalMap>());
    location.setLocalMapId(QUuid::createUuid());
    // Processing deferred deletions means converters released through deleteLater are gone before
    // anything is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Neither the location nor a converter of its own holds the first map any more.
    QCOMPARE(first.use_count(), 1);
    // With only an id set, no converter remains.
    QCOMPARE(location.findChildren<LocalRelativeCoordinateConverter *>().size(), 0);

    // Nor does it listen to it.
    QSignalSpy resolvedChanged(&location, &IRobotResourceOwner::fullyResolvedChanged);
    // A change on the first map would reach fullyResolvedChanged if the location still listened to
    // that map.
    first->setGlobalCoordinateInfo(new LocalRelativeCoordinateConverter(QUuid::createUuid()));
    QCOMPARE(resolvedChanged.count(), 0);
}

void tst_Location::mapForQml()
{
    Location location;
    QCOMPARE(location.localMapForQml(), nullptr);
    const auto map = std::make_shared<LocalMap>();
    QmlSharedPointer holder(map);
    location.setLocalMapFromQml(&holder);
    // Setting from the holder stores the same shared map: the pointers compare equal.
    QCOMPARE(location.localMap(), map);
    // Each call returns a new wrapper that the caller owns, here through unique_ptr, and all the
    // wrappers share the one map.
    const std::unique_ptr<QmlSharedPointer> first(location.localMapForQml());
    const std::unique_ptr<QmlSharedPointer> second(location.localMapForQml());
    QVERIFY(first.get() != second.get());
    QCOMPARE(first->sharedObject(), second->sharedObject());
    QCOMPARE(first->sharedObject(), map);

    // A holder whose object is not a LocalMap clears the map instead of keeping the old one.
    QmlSharedPointer notAMap(std::make_shared<Location>());
    location.setLocalMapFromQml(&notAMap);
    QCOMPARE(location.localMap(), nullptr);
    QVERIFY(!location.hasLocalMap());
}

// keys is spliced after commonKeys, so it starts with a comma. Any world_location object makes the
// location Outdoor: missing centre fields read as 0, and a latitude given as text reads as 0 while
// a numeric longitude still counts. Only the first entry of local_maps is read, so "rest" causes
// no error, and a UUID is accepted with or without braces.
void tst_Location::readJson_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QGeoCoordinate>("centre");
    QTest::addColumn<QUuid>("mapId");
    QTest::addColumn<Location::LocationType>("type");

    const QUuid map(QStringLiteral("{0b1d2c3b-0a4e-4b5c-9d8e-7f6a5b4c3d2f}"));
    QTest::newRow("nothing more") << QByteArray() << QGeoCoordinate() << QUuid() << Location::Unknown;
    QTest::newRow("centre")
        << QByteArray(R"(,"world_location":{"center":{"latitude":52.1,"longitude":5.2,"altitude":3}})")
        << QGeoCoordinate(52.1, 5.2, 3) << QUuid() << Location::Outdoor;
    QTest::newRow("empty world location")
        << QByteArray(R"(,"world_location":{})") << QGeoCoordinate(0, 0, 0) << QUuid() << Location::Outdoor;
    QTest::newRow("centre with text") << QByteArray(R"(,"world_location":{"center":{"latitude":"52","longitude":5}})")
                                      << QGeoCoordinate(0, 5, 0) << QUuid() << Location::Outdoor;
    // A world_location that is not an object is ignored and leaves the centre invalid.
    QTest::newRow("world location not an object")
        << QByteArray(R"(,"world_location":[1,2])") << QGeoCoordinate() << QUuid() << Location::Unknown;
    QTest::newRow("map") << QByteArray(R"(,"local_maps":["{0b1d2c3b-0a4e-4b5c-9d8e-7f6a5b4c3d2f}","rest"])")
                         << QGeoCoordinate() << map << Location::Indoor;
    QTest::newRow("no maps") << QByteArray(R"(,"local_maps":[])") << QGeoCoordinate() << QUuid() << Location::Unknown;
    QTest::newRow("both") << QByteArray(R"(,"world_location":{"center":{"latitude":-1,"longitude":2,"altitude":0}},)"
                                        R"("local_maps":["0b1d2c3b-0a4e-4b5c-9d8e-7f6a5b4c3d2f"])")
                          << QGeoCoordinate(-1, 2, 0) << map << Location::Twilight;
}

void tst_Location::readJson()
{
    QFETCH(QByteArray, keys);
    QFETCH(QGeoCoordinate, centre);
    QFETCH(QUuid, mapId);
    QFETCH(Location::LocationType, type);
    Location location;
    location.fromJson(JsonContext(), parse("{" + commonKeys + keys + "}"));
    QCOMPARE(location.name(), QStringLiteral("Dock"));
    QCOMPARE(location.geoCoordinate(), centre);
    QCOMPARE(location.localMapId(), mapId);
    QCOMPARE(location.locationType(), type);
}

void tst_Location::malformedJsonChangesNothing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    const QByteArray centre = R"("world_location":{"center":{"latitude":52.1,"longitude":5.2,"altitude":3}})";
    QTest::newRow("map id no uuid") << QByteArray("{" + commonKeys + "," + centre + R"(,"local_maps":["nope"]})")
                                    << QStringLiteral("Could not parse JSON value as type \"UUID\"");
    QTest::newRow("map id a number") << QByteArray("{" + commonKeys + "," + centre + R"(,"local_maps":[5]})")
                                     << QStringLiteral("Invalid type \"number\" for json value. Expected \"string\"");
    QTest::newRow("no name") << QByteArray("{" + centre + R"(,"id":"","group_id":null,"creation_date":""})")
                             << QStringLiteral("Missing expected json value");
}

// fromJson must throw a JsonException with the given message and leave the location exactly as it
// was. There must be no signal, and the uuid, the default name and the absent centre must be
// unchanged, even though every row puts a valid centre before the bad value.
void tst_Location::malformedJsonChangesNothing()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    Location location;
    const QUuid id = location.uuid();
    SignalRecorder recorder(&location);
    try {
        location.fromJson(JsonContext(), parse(json));
        QFAIL("read malformed JSON");
    } catch (const JsonException &exception) {
        QCOMPARE(QString::fromUtf8(exception.what()), error);
    }
    QVERIFY(recorder.lines.isEmpty());
    QCOMPARE(location.uuid(), id);
    QCOMPARE(location.name(), QStringLiteral("Location"));
    QVERIFY(!location.geoCoordinate().isValid());
}

void tst_Location::writeJson()
{
    Location location;
    QJsonObject json;
    // With no centre and no map, the keys are left out rather than written empty.
    location.toJson(JsonContext(), json);
    QVERIFY(!json.contains(QStringLiteral("world_location")));
    QVERIFY(!json.contains(QStringLiteral("local_maps")));
    QCOMPARE(json.value(QStringLiteral("name")).toString(), QStringLiteral("Location"));

    location.setGeoCoordinate(QGeoCoordinate(52.5, -3.25));
    const QUuid map = QUuid::createUuid();
    location.setLocalMapId(map);
    // The same object is written again, replacing the earlier values. A centre set without
    // altitude is written with altitude 0.
    location.toJson(JsonContext(), json);
    QCOMPARE(json.value(QStringLiteral("world_location")).toObject(),
             parse(R"({"center":{"latitude":52.5,"longitude":-3.25,"altitude":0}})"));
    QCOMPARE(json.value(QStringLiteral("local_maps")).toArray(), QJsonArray{map.toString()});

    // Reading back into a new Location must restore the uuid, the centre and the map id.
    Location read;
    read.fromJson(JsonContext(), json);
    QCOMPARE(read.uuid(), location.uuid());
    QCOMPARE(read.geoCoordinate(), QGeoCoordinate(52.5, -3.25, 0));
    QCOMPARE(read.localMapId(), map);
}

void tst_Location::previews()
{
    Location location;
    const QImage unknown = location.previewImage();
    // An Unknown location previews as a 512 by 512 image with transparent corners and a red
    // caption.
    QCOMPARE(unknown.size(), QSize(512, 512));
    QCOMPARE(unknown.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(unknown.pixelColor(511, 511).alpha(), 0);
    QVERIFY(redPixels(unknown) > 50);

    location.setGeoCoordinate(QGeoCoordinate(52, 5));
    const QImage outdoor = location.previewImage();
    QVERIFY(outdoor != unknown);
    QVERIFY(redPixels(outdoor) > redPixels(unknown)); // a longer caption

    // A held map without centre is its own picture.
    QImage plan(40, 20, QImage::Format_ARGB32);
    plan.fill(Qt::blue);
    auto map = std::make_shared<LocalMap>();
    // With the centre cleared, only the held map remains, so the preview is the map's own 40 by 20
    // picture, unchanged.
    map->setMap(plan);
    location.setGeoCoordinate(QGeoCoordinate());
    location.setLocalMap(map);
    QCOMPARE(location.previewImage(), plan);

    // With a centre as well: the picture scaled into the middle, under the caption.
    location.setGeoCoordinate(QGeoCoordinate(52, 5));
    // The 2:1 picture is scaled into the middle of the square, so row 140 falls on it while row
    // 100, above it, stays transparent.
    const QImage twilight = location.previewImage();
    QCOMPARE(twilight.size(), QSize(512, 512));
    QCOMPARE(twilight.pixelColor(256, 140), QColor(Qt::blue));
    QCOMPARE(twilight.pixelColor(256, 100).alpha(), 0); // above the scaled picture
    QVERIFY(redPixels(twilight) > 50);

    // Not held: the caption alone.
    location.setLocalMapId(QUuid::createUuid());
    location.setGeoCoordinate(QGeoCoordinate());
    // An id without a held map gives only the Indoor caption, so the centre pixel is either
    // transparent or part of the red caption.
    const QImage indoor = location.previewImage();
    QCOMPARE(indoor.pixelColor(256, 140).alpha() == 0 || indoor.pixelColor(256, 140).red() > 200, true);
    QVERIFY(redPixels(indoor) > 50);
}

HALVORA_TEST_MAIN(tst_Location)
#include "tst_Location.moc"
