/*
 * Checks the UTM, local tangent plane and local-relative coordinate converters. UTM and tangent
 * plane results are compared with PROJ check rows, and each ordered pair of five frames is
 * round-tripped through the globe and through the scene that outdoorContext builds. The
 * local-relative converter is exercised through LocalMap objects from makeMap, covering each
 * fallback the tests set up: no map, no global frame, a nested map, an indoor context and a cycle.
 * LogCapture scopes collect warnings so each case can require the exact count and text.
 * SignalRecorder and QSignalSpy check that setters emit only on real changes.
 */
#include "LocalMap.h"
#include "LocalRelativeCoordinateConverter.h"
#include "LocalTangentPlaneCoordinateConverter.h"
#include "Location.h"
#include "MapContext.h"
#include "RegisteredTest.h"
#include "UTMCoordinateConverter.h"

#include "LogCapture.h"
#include "ProjChecks.h"
#include "SignalRecorder.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Agreement with PROJ, and what round trips must keep.
constexpr double millimetre = 0.001;

// Builds a LocalMap named "plan" with an empty image and a fixed size, placed by pose on the given
// global converter. A null global gives a map without a global frame, which the local-relative
// tests rely on for their direct fallback. Each call creates fresh uuids, so two maps never share
// an id. The shared_ptr frees the map through ostrel::QObjectDeleter.
std::shared_ptr<LocalMap> makeMap(CoordinateConverter *global = nullptr, const Pose &pose = Pose())
{
    return std::shared_ptr<LocalMap>(new LocalMap(QStringLiteral("plan"), QImage(), QSizeF(10, 5), Coordinate(), global,
                                                  pose, QUuid::createUuid(), QUuid::createUuid(),
                                                  QDateTime::currentDateTime()),
                                     ostrel::QObjectDeleter());
}

// A placement that is moved on all three axes and turned 30 degrees about z, so a conversion that
// ignores the pose cannot match by chance.
Pose turnedAndMoved()
{
    Pose pose;
    pose.position = {120.5, -40.25, 3};
    pose.orientation = QQuaternion::fromAxisAndAngle(0, 0, 1, 30);
    return pose;
}

// True only when all three components are NaN; a result with one NaN axis does not count as the
// converters' "no number" answer.
bool isNotANumber(const Coordinate &c)
{
    return std::isnan(c.x) && std::isnan(c.y) && std::isnan(c.z);
}

bool isNotANumber(const QVector3D &v)
{
    return std::isnan(v.x()) && std::isnan(v.y()) && std::isnan(v.z());
}

// Straight-line distance in three dimensions, used as the error of a round trip in the frame's own
// units.
double distance(const Coordinate &a, const Coordinate &b)
{
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Captures only QtWarningMsg, so debug or info output never counts toward the line counts the
// tests check.
LogCapture::Filter warnings()
{
    return LogCapture::ofType(QtWarningMsg);
}

// A scene laid out around a location near Amsterdam, fine enough (zoom 19, one scene
// unit per pixel) that single precision keeps well under a millimetre there.
std::unique_ptr<MapContext> outdoorContext()
{
    auto context = std::make_unique<MapContext>();
    auto location = std::shared_ptr<Location>(new Location, ostrel::QObjectDeleter());
    location->setGeoCoordinate(QGeoCoordinate(52.0005, 5.0005, 4));
    context->setLocation(location);
    context->setZoomLevel(19);
    context->setTileSize(256);
    return context;
}

} // namespace

// Qt Test class: each *_data slot fills a table, and the slot of the same name without _data runs
// once per row.
class tst_CoordinateConverters : public QObject
{
    Q_OBJECT

private slots:
    void utmAgreesWithProj_data();
    void utmAgreesWithProj();
    void utmInverseAgreesWithProj_data();
    void utmInverseAgreesWithProj();
    void localTangentPlaneAgreesWithProj_data();
    void localTangentPlaneAgreesWithProj();
    void localTangentPlaneInverseAgreesWithProj_data();
    void localTangentPlaneInverseAgreesWithProj();
    void roundTripsBetweenFrames_data();
    void roundTripsBetweenFrames();
    void pointsOutsideTheZoneAreReported_data();
    void pointsOutsideTheZoneAreReported();
    void impossibleConversionsGiveNoNumber_data();
    void impossibleConversionsGiveNoNumber();
    void missingContextOrFrame();
    void localRelativeDirectForms();
    void localRelativeThroughItsMap();
    void indoorContextKeepsTheLocalFrame();
    void framesPlacedInACycleEnd();
    void localRelativeReferenceChanges();
    void cloneSharesTheMap();
    void localTangentPlaneReference();
    void utmSettersSignalChangesOnly();
};

void tst_CoordinateConverters::utmAgreesWithProj_data()
{
    QTest::addColumn<ProjCheck>("check");
    // The size check makes an empty or unreadable check file fail here instead of passing with no
    // rows.
    const QList<ProjCheck> checks = projChecks(QStringLiteral("utm-forward"));
    QVERIFY(checks.size() > 10);
    for (const ProjCheck &check : checks)
        QTest::newRow(qPrintable(check.line)) << check;
}

// The converter reports UTM relative to its offset, so the offset is added back before comparing
// with PROJ. Altitude goes the other way: 12.5 minus offset z 3 must give exactly 9.5. p(1) is the
// zone, and p(2) equal to 1 selects the northern hemisphere.
void tst_CoordinateConverters::utmAgreesWithProj()
{
    QFETCH(ProjCheck, check);
    const Coordinate offset{1000.25, -2000.5, 3};
    const UTMCoordinateConverter converter(offset, int(check.p(1)), check.p(2) == 1);
    const LogCapture log(warnings()); // points outside the zone say so; tested below
    const Coordinate utm = converter.convertFromGeo(QGeoCoordinate(check.in(1), check.in(2), 12.5));
    QVERIFY2(std::abs(utm.x + offset.x - check.out(1)) < millimetre,
             qPrintable(QString::number(utm.x + offset.x, 'f', 6)));
    QVERIFY2(std::abs(utm.y + offset.y - check.out(2)) < millimetre,
             qPrintable(QString::number(utm.y + offset.y, 'f', 6)));
    QCOMPARE(utm.z, 12.5 - offset.z);
}

void tst_CoordinateConverters::utmInverseAgreesWithProj_data()
{
    QTest::addColumn<ProjCheck>("check");
    const QList<ProjCheck> checks = projChecks(QStringLiteral("utm-inverse"));
    QVERIFY(checks.size() > 5);
    for (const ProjCheck &check : checks)
        QTest::newRow(qPrintable(check.line)) << check;
}

void tst_CoordinateConverters::utmInverseAgreesWithProj()
{
    QFETCH(ProjCheck, check);
    const Coordinate offset{-500, 250, 1};
    const UTMCoordinateConverter converter(offset, int(check.p(1)), check.p(2) == 1);
    // The absolute UTM input is shifted by the offset before converting, and the altitude comes
    // back with the offset added: 7 plus offset z 1 gives 8.
    const QGeoCoordinate geo = converter.convertToGeo({check.in(1) - offset.x, check.in(2) - offset.y, 7});
    QVERIFY(geo.isValid());
    // Latitude and longitude are judged together as one ground distance against the millimetre
    // limit.
    const double error = groundDistance(geo.latitude(), geo.longitude(), check.out(1), check.out(2));
    QVERIFY2(error < millimetre, qPrintable(QString::number(error)));
    QCOMPARE(geo.altitude(), 8.0);
}

void tst_CoordinateConverters::localTangentPlaneAgreesWithProj_data()
{
    QTest::addColumn<ProjCheck>("check");
    QTest::addColumn<bool>("twoDimensionalReference");
    const QList<ProjCheck> checks = projChecks(QStringLiteral("enu-forward"));
    QVERIFY(checks.size() > 10);
    // Every check gets a row with its full 3D reference. Checks whose reference altitude p(3) is 0
    // also get a row with a 2D reference, which must give the same answer.
    for (const ProjCheck &check : checks) {
        QTest::newRow(qPrintable(check.line)) << check << false;
        // A reference without altitude lies at altitude 0.
        if (check.p(3) == 0)
            QTest::newRow(qPrintable(check.line + QStringLiteral(" (2D reference)"))) << check << true;
    }
}

void tst_CoordinateConverters::localTangentPlaneAgreesWithProj()
{
    QFETCH(ProjCheck, check);
    QFETCH(bool, twoDimensionalReference);
    const QGeoCoordinate reference = twoDimensionalReference ? QGeoCoordinate(check.p(1), check.p(2))
                                                             : QGeoCoordinate(check.p(1), check.p(2), check.p(3));
    const LocalTangentPlaneCoordinateConverter fromConstructor(reference);
    // The setter path starts from an unrelated reference, so any state left from (10, 10, 10)
    // after setReference would show in the result.
    LocalTangentPlaneCoordinateConverter fromSetter(QGeoCoordinate(10, 10, 10));
    fromSetter.setReference(reference);
    const Coordinate expected{check.out(1), check.out(2), check.out(3)};
    // The cast gives both list elements the same const pointer type, so the initializer list can
    // deduce one element type.
    for (const LocalTangentPlaneCoordinateConverter *converter :
         {&fromConstructor, static_cast<const LocalTangentPlaneCoordinateConverter *>(&fromSetter)}) {
        const Coordinate enu = converter->convertFromGeo(QGeoCoordinate(check.in(1), check.in(2), check.in(3)));
        QVERIFY2(distance(enu, expected) < millimetre, qPrintable(QDebug::toString(enu)));
    }
}

void tst_CoordinateConverters::localTangentPlaneInverseAgreesWithProj_data()
{
    QTest::addColumn<ProjCheck>("check");
    const QList<ProjCheck> checks = projChecks(QStringLiteral("enu-inverse"));
    QVERIFY(checks.size() > 3);
    for (const ProjCheck &check : checks)
        QTest::newRow(qPrintable(check.line)) << check;
}

void tst_CoordinateConverters::localTangentPlaneInverseAgreesWithProj()
{
    QFETCH(ProjCheck, check);
    const LocalTangentPlaneCoordinateConverter converter(QGeoCoordinate(check.p(1), check.p(2), check.p(3)));
    const QGeoCoordinate geo = converter.convertToGeo({check.in(1), check.in(2), check.in(3)});
    const double error = groundDistance(geo.latitude(), geo.longitude(), check.out(1), check.out(2));
    QVERIFY2(error < millimetre, qPrintable(QString::number(error)));
    // Altitude is checked on its own, also to a millimetre, since the ground distance ignores it.
    QVERIFY(std::abs(geo.altitude() - check.out(3)) < millimetre);
}

// Each ordered pair of the five frames, including a frame paired with itself, is tried with two
// points, giving 50 rows. The factories return new converters that the test function then owns.
void tst_CoordinateConverters::roundTripsBetweenFrames_data()
{
    using Factory = std::function<CoordinateConverter *()>;
    QTest::addColumn<Factory>("makeFirst");
    QTest::addColumn<Factory>("makeSecond");
    QTest::addColumn<Coordinate>("point");

    // The UTM 32N frame lies a zone away from the points, so its conversions warn. The two map
    // frames put a turned and moved LocalMap on a tangent plane or on UTM.
    const QList<std::pair<QString, Factory>> frames{
        {QStringLiteral("tangent plane"),
         [] { return new LocalTangentPlaneCoordinateConverter(QGeoCoordinate(52, 5, 10)); }},
        {QStringLiteral("UTM 31N"),
         [] {
             return new UTMCoordinateConverter({630000, 5760000, -2}, 31, true);
         }},
        {QStringLiteral("UTM 32N (outside)"),
         [] {
             return new UTMCoordinateConverter({0, 0, 0}, 32, true);
         }},
        {QStringLiteral("map on a tangent plane"),
         [] {
             return new LocalRelativeCoordinateConverter(
                 makeMap(new LocalTangentPlaneCoordinateConverter(QGeoCoordinate(52.001, 5.002, 0)), turnedAndMoved()));
         }},
        {QStringLiteral("map on UTM"),
         [] {
             return new LocalRelativeCoordinateConverter(
                 makeMap(new UTMCoordinateConverter({637000, 5762800, 0}, 31, true), turnedAndMoved()));
         }},
    };
    // A point of the first frame somewhere within a few hundred metres of the others.
    const QList<std::pair<QString, Coordinate>> points{
        {QStringLiteral("near"), {20, 35, 1.5}},
        {QStringLiteral("far"), {-250.75, 180.5, -12}},
    };
    // Structured bindings split each pair into a name for the row label and the factory or point
    // stored in the row.
    for (const auto &[firstName, first] : frames) {
        for (const auto &[secondName, second] : frames) {
            for (const auto &[pointName, point] : points) {
                // The UTM frames have their origin far away; their point is relative to
                // the tangent plane's position in them.
                QTest::addRow("%s -> %s, %s", qPrintable(firstName), qPrintable(secondName), qPrintable(pointName))
                    << first << second << point;
            }
        }
    }
}

void tst_CoordinateConverters::roundTripsBetweenFrames()
{
    using Factory = std::function<CoordinateConverter *()>;
    QFETCH(Factory, makeFirst);
    QFETCH(Factory, makeSecond);
    QFETCH(Coordinate, point);
    const LogCapture log(warnings()); // the UTM 32 frame warns about its zone
    // Fresh converters for every row, so no state carries from one row to the next.
    const std::unique_ptr<CoordinateConverter> first(makeFirst());
    const std::unique_ptr<CoordinateConverter> second(makeSecond());

    // Start from a point near the tangent plane's origin, in the first frame.
    const LocalTangentPlaneCoordinateConverter anchor(QGeoCoordinate(52, 5, 10));
    // The row's point is read as a coordinate on the anchor tangent plane, turned into a
    // geographic position and then into the first frame. A NaN x here means the first frame cannot
    // hold it, and the row stops early.
    const Coordinate start = first->convertFromGeo(anchor.convertToGeo(point));
    QVERIFY(!std::isnan(start.x));

    // Through the globe.
    const Coordinate inSecond = second->convertFromGeo(first->convertToGeo(start));
    const Coordinate back = first->convertFromGeo(second->convertToGeo(inSecond));
    QVERIFY2(distance(back, start) < millimetre, qPrintable(QDebug::toString(back)));

    // Through the scene, which holds single precision.
    const auto context = outdoorContext();
    // Scene path: fromCoordinateFrame converts from the other frame by way of the context's scene.
    // It must match the globe path within a millimetre in both directions.
    const Coordinate viaScene = second->fromCoordinateFrame(start, first.get(), context.get());
    QVERIFY2(distance(viaScene, inSecond) < millimetre, qPrintable(QDebug::toString(viaScene)));
    const Coordinate backViaScene = first->fromCoordinateFrame(viaScene, second.get(), context.get());
    QVERIFY2(distance(backViaScene, start) < millimetre, qPrintable(QDebug::toString(backViaScene)));
}

// Zone and hemisphere are tested separately: a longitude one zone east, or a point on the other
// side of the equator, must each warn.
void tst_CoordinateConverters::pointsOutsideTheZoneAreReported_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<bool>("north");
    QTest::addColumn<QGeoCoordinate>("point");
    QTest::addColumn<bool>("warned");

    QTest::newRow("inside") << 31 << true << QGeoCoordinate(52, 5, 0) << false;
    QTest::newRow("next zone east") << 31 << true << QGeoCoordinate(52, 7, 0) << true;
    QTest::newRow("southern point, northern zone") << 31 << true << QGeoCoordinate(-1, 3, 0) << true;
    QTest::newRow("northern point, southern zone") << 31 << false << QGeoCoordinate(1, 3, 0) << true;
    QTest::newRow("southern, inside") << 33 << false << QGeoCoordinate(-33.9, 15, 0) << false;
}

void tst_CoordinateConverters::pointsOutsideTheZoneAreReported()
{
    QFETCH(int, zone);
    QFETCH(bool, north);
    QFETCH(QGeoCoordinate, point);
    QFETCH(bool, warned);
    const UTMCoordinateConverter converter({0, 0, 0}, zone, north);
    const LogCapture log(warnings());
    const Coordinate utm = converter.convertFromGeo(point);
    const QString warning =
        QStringLiteral("Coordinate %1 does not fall into the current UTM zone").arg(QDebug::toString(point));
    // Exactly one warning with this text when outside and none when inside; the second count rules
    // out any other warning as well.
    QCOMPARE(log.count(warning), warned ? 1 : 0);
    QCOMPARE(log.lines().size(), warned ? 1 : 0);
    // Converted all the same, and back to where it was.
    const QGeoCoordinate back = converter.convertToGeo(utm);
    QVERIFY(groundDistance(back.latitude(), back.longitude(), point.latitude(), point.longitude()) < millimetre);
}

void tst_CoordinateConverters::impossibleConversionsGiveNoNumber_data()
{
    using Conversion = std::function<bool()>; // true: the result says "no number"
    // Each row wraps a conversion in a lambda that returns true when the result is the NaN
    // coordinate or an invalid QGeoCoordinate. The converter is built inside the lambda, so
    // warnings from construction fall inside the capture too.
    QTest::addColumn<Conversion>("conversion");

    // Zero offset, so only zone, hemisphere and input decide the outcome.
    const auto utmFromGeo = [](int zone, bool north, QGeoCoordinate g) {
        return Conversion([=] { return isNotANumber(UTMCoordinateConverter({}, zone, north).convertFromGeo(g)); });
    };
    const auto utmToGeo = [](int zone, bool north, Coordinate c) {
        return Conversion([=] { return !UTMCoordinateConverter({}, zone, north).convertToGeo(c).isValid(); });
    };
    QTest::newRow("UTM from latitude 95") << utmFromGeo(31, true, QGeoCoordinate(95, 3, 0));
    QTest::newRow("UTM from latitude NaN") << utmFromGeo(31, true, QGeoCoordinate());
    QTest::newRow("UTM from longitude NaN") << utmFromGeo(31, true, QGeoCoordinate(52, qQNaN(), 0));
    QTest::newRow("UTM from longitude infinite") << utmFromGeo(31, true, QGeoCoordinate(52, qInf(), 0));
    QTest::newRow("tangent plane from longitude NaN") << Conversion([] {
        return isNotANumber(LocalTangentPlaneCoordinateConverter(QGeoCoordinate(52, 5, 0))
                                .convertFromGeo(QGeoCoordinate(52, qQNaN(), 0)));
    });
    // Zones 61, 0 and -5 lie outside the UTM range 1 to 60 and must each give no number.
    QTest::newRow("UTM zone 61") << utmFromGeo(61, true, QGeoCoordinate(52, 5, 0));
    QTest::newRow("UTM zone 0") << utmFromGeo(0, true, QGeoCoordinate(52, 5, 0));
    QTest::newRow("UTM zone -5") << utmFromGeo(-5, true, QGeoCoordinate(52, 5, 0));
    QTest::newRow("UTM far outside its zone") << utmFromGeo(31, true, QGeoCoordinate(52, 100, 0));
    QTest::newRow("UTM to geo, zone 99") << utmToGeo(99, true, {500000, 5000000, 0});
    QTest::newRow("UTM to geo, northing beyond the pole") << utmToGeo(31, true, {500000, 20000000, 0});
    QTest::newRow("UTM to geo, easting far out") << utmToGeo(31, true, {5000000, 5000000, 0});
    QTest::newRow("UTM to geo, NaN") << utmToGeo(31, true, CoordinateConverter::notANumberCoordinate());
    QTest::newRow("tangent plane from latitude 95") << Conversion([] {
        return isNotANumber(
            LocalTangentPlaneCoordinateConverter(QGeoCoordinate(52, 5, 0)).convertFromGeo(QGeoCoordinate(95, 5, 0)));
    });
    // Here the reference itself is impossible, not the converted point.
    QTest::newRow("tangent plane on latitude 95") << Conversion([] {
        return isNotANumber(
            LocalTangentPlaneCoordinateConverter(QGeoCoordinate(95, 5, 0)).convertFromGeo(QGeoCoordinate(52, 5, 0)));
    });
    // The scene path must give no number for zone 0 as well.
    QTest::newRow("UTM into the scene, zone 0") << Conversion([] {
        const auto context = outdoorContext();
        return isNotANumber(UTMCoordinateConverter({}, 0, true).convertToScene({1, 2, 3}, context.get()));
    });
}

void tst_CoordinateConverters::impossibleConversionsGiveNoNumber()
{
    using Conversion = std::function<bool()>;
    QFETCH(Conversion, conversion);
    const LogCapture log(warnings());
    bool noNumber = false;
    // Each row passes only if no exception escapes, the conversion gives no number, and at least
    // one warning was logged.
    try {
        noNumber = conversion();
    } catch (...) {
        QFAIL("an exception left the converter");
    }
    QVERIFY(noNumber);
    QVERIFY(!log.lines().isEmpty());
}

void tst_CoordinateConverters::missingContextOrFrame()
{
    const LogCapture log(warnings());
    const LocalTangentPlaneCoordinateConverter plane(QGeoCoordinate(52, 5, 0));
    const UTMCoordinateConverter utm({}, 31, true);
    // Each of these five calls lacks a context, or, for fromCoordinateFrame, both the other frame
    // and the context. Each must give NaN and log one warning.
    QVERIFY(isNotANumber(plane.convertToScene({1, 2, 3}, nullptr)));
    QVERIFY(isNotANumber(plane.convertFromScene({1, 2, 3}, nullptr)));
    QVERIFY(isNotANumber(utm.convertToScene({1, 2, 3}, nullptr)));
    QVERIFY(isNotANumber(utm.convertFromScene({1, 2, 3}, nullptr)));
    QVERIFY(isNotANumber(plane.fromCoordinateFrame({1, 2, 3}, nullptr, nullptr)));
    QCOMPARE(log.lines().size(), 5);

    // Without context a local frame has no indoor location to look at; its map's
    // global frame then has no scene.
    const LocalRelativeCoordinateConverter onPlane(
        makeMap(new LocalTangentPlaneCoordinateConverter(QGeoCoordinate(52, 5, 0))));
    QVERIFY(isNotANumber(onPlane.convertToScene({1, 2, 3}, nullptr)));
    const LocalRelativeCoordinateConverter alone(makeMap());
    // A map without a global frame needs no context: it uses the direct mapping, where (1, 2, 3)
    // becomes (10, 30, -20), that is x, z and negated y, each times ten.
    QCOMPARE(alone.convertToScene({1, 2, 3}, nullptr), QVector3D(10, 30, -20));
}

void tst_CoordinateConverters::localRelativeDirectForms()
{
    // Captures by the local-relative converter's logging category, so only its messages are
    // counted.
    const LogCapture log(lcLocalRelativeCoordinateConverter().categoryName());
    const auto context = outdoorContext();

    // Built from an id alone, so the converter has no map. Each direction logs one message naming
    // the method it came from.
    const LocalRelativeCoordinateConverter unresolved(QUuid::createUuid());
    QCOMPARE(unresolved.convertToScene({1, 2, 3}, context.get()), QVector3D(10, 30, -20));
    QCOMPARE(log.lines(), QStringList{QStringLiteral(
                              "Local map definition is either missing or incomplete (convertToScene): scene coordinate "
                              "is assumed to be the same as local coordinate, in different axis orientation")});
    QCOMPARE(unresolved.convertFromScene({10, 30, -20}, context.get()), (Coordinate{1, 2, 3}));
    QCOMPARE(log.lines().size(), 2);
    QVERIFY(log.lines().last().contains(QStringLiteral("(convertFromScene)")));

    // A resolved map without a global frame converts to and from the scene directly without
    // logging, so the count stays at 2. Only the geo conversions log.
    const LocalRelativeCoordinateConverter withoutGlobal(makeMap());
    QCOMPARE(withoutGlobal.convertToScene({1, 2, 3}, context.get()), QVector3D(10, 30, -20));
    QCOMPARE(withoutGlobal.convertFromScene({10, 30, -20}, context.get()), (Coordinate{1, 2, 3}));
    QCOMPARE(log.lines().size(), 2);
    const QGeoCoordinate geo = withoutGlobal.convertToGeo({1, 2, 3});
    // The direct geo mapping puts x into longitude, y into altitude and negated z into latitude:
    // (1, 2, 3) gives latitude -3, longitude 1, altitude 2.
    QCOMPARE(geo, QGeoCoordinate(-3, 1, 2));
    QCOMPARE(log.lines().last(),
             QStringLiteral("Local map does not have global reference (or the reference is not available) "
                            "(convertToGeo): no logical conversion possible, converting directly, taking into account "
                            "different axes orientations"));
    // convertFromGeo undoes that mapping exactly.
    QCOMPARE(withoutGlobal.convertFromGeo(geo), (Coordinate{1, 2, 3}));
    QVERIFY(log.lines().last().contains(QStringLiteral("(convertFromGeo)")));
}

void tst_CoordinateConverters::localRelativeThroughItsMap()
{
    const auto context = outdoorContext();
    auto *plane = new LocalTangentPlaneCoordinateConverter(QGeoCoordinate(52, 5, 10));
    const auto map = makeMap(plane, turnedAndMoved());
    const LocalRelativeCoordinateConverter local(map);
    const Coordinate point{3, 4, 5};
    const LogCapture log(lcLocalRelativeCoordinateConverter().categoryName());
    // With a tangent plane as global frame, geo and scene results must equal what the plane gives
    // for the point after the map's localToGlobal, with nothing logged.
    QCOMPARE(local.convertToGeo(point), plane->convertToGeo(map->localToGlobal(point)));
    QCOMPARE(local.convertToScene(point, context.get()),
             plane->convertToScene(map->localToGlobal(point), context.get()));
    QVERIFY(log.lines().isEmpty());

    // A map placed on another map's frame: the globe is out of reach, the scene is not.
    const auto outer = makeMap(plane->clone(), turnedAndMoved());
    const LocalRelativeCoordinateConverter nested(makeMap(new LocalRelativeCoordinateConverter(outer)));
    // The globe is out of reach, so the direct axis mapping applies: (3, 4, 5) gives latitude -5,
    // longitude 3, altitude 4, with one log line.
    QCOMPARE(nested.convertToGeo(point), QGeoCoordinate(-5, 3, 4));
    QCOMPARE(log.lines().size(), 1);
    // The expected value applies only outer's localToGlobal and its plane, and this path adds no
    // log line.
    QCOMPARE(nested.convertToScene(point, context.get()),
             plane->convertToScene(outer->localToGlobal(point), context.get()));
    QCOMPARE(log.lines().size(), 1);
}

void tst_CoordinateConverters::indoorContextKeepsTheLocalFrame()
{
    MapContext context;
    auto location = std::shared_ptr<Location>(new Location, ostrel::QObjectDeleter());
    // A location given only a local map id makes the context indoor.
    location->setLocalMapId(QUuid::createUuid());
    context.setLocation(location);
    QCOMPARE(context.locationType(), Location::Indoor);

    const LocalRelativeCoordinateConverter local(
        makeMap(new LocalTangentPlaneCoordinateConverter(QGeoCoordinate(52, 5, 10)), turnedAndMoved()));
    const LogCapture log(lcLocalRelativeCoordinateConverter().categoryName());
    // In an indoor context the converter keeps local coordinates under the fixed axis mapping,
    // even though its map has a tangent plane and a pose. This is not logged as a fallback.
    QCOMPARE(local.convertToScene({1, 2, 3}, &context), QVector3D(10, 30, -20));
    QCOMPARE(local.convertFromScene({10, 30, -20}, &context), (Coordinate{1, 2, 3}));
    QVERIFY(log.lines().isEmpty());
}

void tst_CoordinateConverters::framesPlacedInACycleEnd()
{
    const auto context = outdoorContext();
    const auto first = makeMap();
    const auto second = makeMap();
    // Each map uses a local-relative converter on the other as its global frame.
    first->setGlobalCoordinateInfo(new LocalRelativeCoordinateConverter(second));
    second->setGlobalCoordinateInfo(new LocalRelativeCoordinateConverter(first));
    const LocalRelativeCoordinateConverter local(first);

    const LogCapture log(lcLocalRelativeCoordinateConverter().categoryName());
    // Each direction must detect the cycle, log it once and end with the direct mapping.
    QCOMPARE(local.convertToScene({1, 2, 3}, context.get()), QVector3D(10, 30, -20));
    QCOMPARE(local.convertFromScene({10, 30, -20}, context.get()), (Coordinate{1, 2, 3}));
    QCOMPARE(log.countStartingWith(QStringLiteral("Local maps are placed in each other in a cycle")), 2);

    // Break the cycle, so that both maps can go.
    first->setGlobalCoordinateInfo(nullptr);
}

// Follows the converter's map id and map through resolve, update and set calls. A real change
// emits mapChanged, mapIdChanged and fullyResolvedChanged in that order, and a call that changes
// nothing emits none.
void tst_CoordinateConverters::localRelativeReferenceChanges()
{
    // The map's own global frame names an unknown id, so the map stays unresolved and the
    // converter reports the same unresolved resources.
    const auto map = makeMap(new LocalRelativeCoordinateConverter(QUuid::createUuid()));
    LocalRelativeCoordinateConverter converter(map);
    SignalRecorder recorder(&converter);
    const QStringList three{QStringLiteral("mapChanged"), QStringLiteral("mapIdChanged"),
                            QStringLiteral("fullyResolvedChanged")};
    const QUuid a = map->uuid();
    const QUuid b = QUuid::createUuid();
    // The map names the unresolved map of its own global frame.
    QCOMPARE(converter.unresolvedResources(), map->unresolvedResources());
    QVERIFY(!converter.fullyResolved());

    // resolveResource and setMapId with the current id a must both leave everything as it is.
    converter.resolveResource({RobotResourceType::Map, a}, makeMap());
    QVERIFY(recorder.lines.isEmpty()); // resolved already
    converter.setMapId(a);
    QVERIFY(recorder.lines.isEmpty());

    // An update whose old id has the wrong type is ignored. A matching one takes only the new
    // uuid: the resource stays of type Map though the new id says Path, and the map is dropped
    // until b resolves.
    converter.updateResourceId({RobotResourceType::Path, a}, {RobotResourceType::Map, b});
    QVERIFY(recorder.lines.isEmpty());
    converter.updateResourceId({RobotResourceType::Map, a}, {RobotResourceType::Path, b});
    QCOMPARE(recorder.lines, three);
    QCOMPARE(converter.mapId(), b);
    QVERIFY(!converter.map());
    QCOMPARE(converter.resources(), (QList<RobotResourceId>{{RobotResourceType::Map, b}}));
    QCOMPARE(converter.unresolvedResources(), (QList<RobotResourceId>{{RobotResourceType::Map, b}}));

    // Only a local map of the named id resolves it.
    recorder.lines.clear();
    // A plain QObject, a null pointer, and a map offered under the Path type must each leave b
    // unresolved.
    converter.resolveResource({RobotResourceType::Map, b}, std::shared_ptr<QObject>(new QObject));
    converter.resolveResource({RobotResourceType::Map, b}, nullptr);
    converter.resolveResource({RobotResourceType::Path, b}, makeMap());
    QVERIFY(recorder.lines.isEmpty());
    const auto plain = makeMap();
    // The converter takes the resolved map's own uuid as its id, which differs from b because
    // makeMap creates a fresh one.
    converter.resolveResource({RobotResourceType::Map, b}, plain);
    QCOMPARE(recorder.lines, three);
    QCOMPARE(converter.map(), plain);
    QCOMPARE(converter.mapId(), plain->uuid());
    QVERIFY(converter.fullyResolved());

    recorder.lines.clear();
    // Clearing the map resets the id to a null QUuid. A second setMap(nullptr) changes nothing, so
    // the recorded lines stay at three, and the null id then counts as the unresolved resource.
    converter.setMap(nullptr);
    QCOMPARE(recorder.lines, three);
    QCOMPARE(converter.mapId(), QUuid());
    converter.setMap(nullptr);
    QCOMPARE(recorder.lines, three);
    QCOMPARE(converter.unresolvedResources(), (QList<RobotResourceId>{{RobotResourceType::Map, QUuid()}}));

    recorder.lines.clear();
    // Null from QML is no change while the map is already null. A QmlSharedPointer holding a map
    // sets it, and one holding a non-map object clears it.
    converter.setMapFromQml(nullptr);
    QVERIFY(recorder.lines.isEmpty());
    QmlSharedPointer holder(plain);
    converter.setMapFromQml(&holder);
    QCOMPARE(converter.map(), plain);
    QmlSharedPointer notAMap(std::make_shared<QObject>());
    converter.setMapFromQml(&notAMap);
    QVERIFY(!converter.map());
}

void tst_CoordinateConverters::cloneSharesTheMap()
{
    // A clone has no parent and shares the map: the local map pointer, first and the clone give a
    // use count of 3. Changing the clone's id leaves first untouched.
    const auto map = makeMap();
    const LocalRelativeCoordinateConverter first(map);
    const std::unique_ptr<CoordinateConverter> copy(first.clone());
    auto *second = qobject_cast<LocalRelativeCoordinateConverter *>(copy.get());
    QVERIFY(second);
    QVERIFY(!second->parent());
    QCOMPARE(second->map(), map);
    QCOMPARE(map.use_count(), 3);
    second->setMapId(QUuid::createUuid());
    QCOMPARE(first.map(), map);

    // UTM and tangent plane clones keep their offset, zone, hemisphere, reference and type.
    const UTMCoordinateConverter utm({1, 2, 3}, 33, false);
    const std::unique_ptr<CoordinateConverter> utmCopy(utm.clone());
    auto *utmSecond = qobject_cast<UTMCoordinateConverter *>(utmCopy.get());
    QVERIFY(utmSecond);
    QCOMPARE(utmSecond->offset(), (Coordinate{1, 2, 3}));
    QCOMPARE(utmSecond->zone(), 33);
    QCOMPARE(utmSecond->north(), false);

    const LocalTangentPlaneCoordinateConverter plane(QGeoCoordinate(-33.9, 18.4, 7));
    const std::unique_ptr<CoordinateConverter> planeCopy(plane.clone());
    QCOMPARE(planeCopy->type(), CoordinateConverter::local_tangent_plane);
    QCOMPARE(qobject_cast<LocalTangentPlaneCoordinateConverter *>(planeCopy.get())->reference(), plane.reference());
}

void tst_CoordinateConverters::localTangentPlaneReference()
{
    // A 2D reference is stored as 3D at altitude 0, so setting it again as 2D, or as 3D at
    // altitude 0, emits nothing.
    LocalTangentPlaneCoordinateConverter plane(QGeoCoordinate(52, 5));
    QCOMPARE(plane.reference(), QGeoCoordinate(52, 5, 0));
    QCOMPARE(plane.reference().type(), QGeoCoordinate::Coordinate3D);
    QSignalSpy changed(&plane, &LocalTangentPlaneCoordinateConverter::referenceChanged);
    plane.setReference(QGeoCoordinate(52, 5));
    plane.setReference(QGeoCoordinate(52, 5, 0));
    QCOMPARE(changed.count(), 0);

    plane.setReference(QGeoCoordinate(52, 6, 10));
    QCOMPARE(changed.count(), 1);
    // The reference point itself maps exactly to the origin, with no rounding allowed.
    QCOMPARE(plane.convertFromGeo(QGeoCoordinate(52, 6, 10)), (Coordinate{0, 0, 0}));
    // A new reference without altitude: at altitude 0, not undefined.
    plane.setReference(QGeoCoordinate(52, 5));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(plane.reference(), QGeoCoordinate(52, 5, 0));
    // A point 20 metres above a 2D reference gives an up component within a millimetre of 20.
    const Coordinate up = plane.convertFromGeo(QGeoCoordinate(52, 5, 20));
    QVERIFY(std::abs(up.z - 20) < millimetre);
}

void tst_CoordinateConverters::utmSettersSignalChangesOnly()
{
    UTMCoordinateConverter utm({1, 2, 3}, 31, true);
    SignalRecorder recorder(&utm);
    // Setting the current values emits nothing; changed values emit one signal each, in call
    // order.
    utm.setOffset({1, 2, 3});
    utm.setZone(31);
    utm.setNorth(true);
    QVERIFY(recorder.lines.isEmpty());
    utm.setOffset({1, 2, 3.5});
    utm.setZone(32);
    utm.setNorth(false);
    QCOMPARE(recorder.lines, (QStringList{"offsetChanged", "zoneChanged", "northChanged"}));
    // A zone that does not exist is kept, and refused when converting.
    const LogCapture log(warnings());
    utm.setZone(0);
    QVERIFY(!utm.convertToGeo({500000, 0, 0}).isValid());
    QCOMPARE(log.lines().size(), 1);
    utm.setZone(33);
    // With zone 33 and the southern hemisphere left by setNorth(false), this input converts again.
    QVERIFY(utm.convertToGeo({500000, 9000000, 0}).isValid());
}

HALVORA_TEST_GUILESS_MAIN(tst_CoordinateConverters)
#include "tst_CoordinateConverters.moc"
