/*
 * Checks the value types Coordinate, Pose, PoseWithCovariance, Twist, TwistWithCovariance and
 * PoseWithTwist as plain values. It covers normalizing and its tolerances, lengths that stay
 * finite for huge components, arithmetic that returns new values, and exact equality that also
 * holds through QVariant. It also covers property names and access through the static meta-object,
 * the QDataStream and QDebug forms of Coordinate, and pose interpolation. QTest runs each slot
 * that has a _data partner once per row added there, and QFETCH takes the columns by name.
 */
#include "Coordinate.h"
#include "Pose.h"
#include "PoseWithCovariance.h"
#include "PoseWithTwist.h"
#include "RegisteredTest.h"
#include "Twist.h"
#include "TwistWithCovariance.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QMetaProperty>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Collects every property name in index order. The index starts at zero, so properties a gadget
// gets from its base come before its own, which is the order the rows of propertiesAsDeclared_data
// expect.
QStringList propertyNames(const QMetaObject &meta)
{
    QStringList names;
    for (int i = 0; i < meta.propertyCount(); ++i)
        names << QString::fromLatin1(meta.property(i).name());
    return names;
}

// Treats two NaNs as equal, since NaN never compares equal to itself. Without this the "not a
// number" row of normalizing could never pass.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

class tst_GeometryValues : public QObject
{
    Q_OBJECT

private slots:
    void normalizing_data();
    void normalizing();
    void lengthsDoNotOverflow();
    void arithmeticLeavesTheValueAlone();
    void equalityIsExactAndReachesVariants();
    void propertiesAsDeclared_data();
    void propertiesAsDeclared();
    void propertiesReadAndWriteThroughTheMetaObject();
    void coordinateStreamsRoundTrip_data();
    void coordinateStreamsRoundTrip();
    void coordinateDebugForm();
    void interpolation();
};

// The columns are the input, the expected result of normalize() and the expected result of
// normalized(). A length of 1e-13 is left alone in place, but the copy becomes zero. A length of 1
// + 1e-13 counts as unit and is not rescaled, while 2e-12 is far enough from zero to be scaled to
// (1, 0, 0). A component of -1e300 still gives -1 instead of overflowing, and a single NaN
// component makes all three NaN.
void tst_GeometryValues::normalizing_data()
{
    QTest::addColumn<Coordinate>("value");
    QTest::addColumn<Coordinate>("normalizedInPlace");
    QTest::addColumn<Coordinate>("normalizedCopy");

    QTest::newRow("zero") << Coordinate{0, 0, 0} << Coordinate{0, 0, 0} << Coordinate{0, 0, 0};
    QTest::newRow("almost zero") << Coordinate{1e-13, 0, 0} << Coordinate{1e-13, 0, 0} << Coordinate{0, 0, 0};
    QTest::newRow("almost unit") << Coordinate{1 + 1e-13, 0, 0} << Coordinate{1 + 1e-13, 0, 0}
                                 << Coordinate{1 + 1e-13, 0, 0};
    QTest::newRow("unit") << Coordinate{0, -1, 0} << Coordinate{0, -1, 0} << Coordinate{0, -1, 0};
    QTest::newRow("3-4-0") << Coordinate{3, 4, 0} << Coordinate{0.6, 0.8, 0} << Coordinate{0.6, 0.8, 0};
    QTest::newRow("just beyond the tolerance") << Coordinate{2e-12, 0, 0} << Coordinate{1, 0, 0} << Coordinate{1, 0, 0};
    QTest::newRow("huge") << Coordinate{0, -1e300, 0} << Coordinate{0, -1, 0} << Coordinate{0, -1, 0};
    QTest::newRow("not a number") << Coordinate{notANumber, 1, 0} << Coordinate{notANumber, notANumber, notANumber}
                                  << Coordinate{notANumber, notANumber, notANumber};
}

void tst_GeometryValues::normalizing()
{
    QFETCH(Coordinate, value);
    QFETCH(Coordinate, normalizedInPlace);
    QFETCH(Coordinate, normalizedCopy);

    const Coordinate copy = value.normalized();
    QVERIFY2(same(copy.x, normalizedCopy.x) && same(copy.y, normalizedCopy.y) && same(copy.z, normalizedCopy.z),
             qPrintable(QDebug::toString(copy)));
    Coordinate inPlace = value;
    inPlace.normalize();
    QVERIFY2(same(inPlace.x, normalizedInPlace.x) && same(inPlace.y, normalizedInPlace.y)
                 && same(inPlace.z, normalizedInPlace.z),
             qPrintable(QDebug::toString(inPlace)));
}

// Squaring 1e200 overflows a double to infinity, so length() and distanceToPoint() must not form
// the plain sum of squares. For example, 3e200 and 4e200 must give exactly 5e200.
void tst_GeometryValues::lengthsDoNotOverflow()
{
    const Coordinate far{1e200, 0, 0};
    QCOMPARE(far.distanceToPoint(Coordinate{-1e200, 0, 0}), 2e200);
    QCOMPARE((Coordinate{3e200, 4e200, 0}).length(), 5e200);
    QCOMPARE((Coordinate{1, 2, 2}).length(), 3.0);
    QCOMPARE((Coordinate{1, 2, 2}).lengthSquared(), 9.0);
    // lengthSquared(), by contrast, must equal the plain sum of squares bit for bit, so it is not
    // computed by rescaling.
    QCOMPARE((Coordinate{0.1, 0.2, 0.3}).lengthSquared(), 0.1 * 0.1 + 0.2 * 0.2 + 0.3 * 0.3);
}

// add, minus and times each return a new value. The last comparison checks that a itself is
// unchanged after all three calls.
void tst_GeometryValues::arithmeticLeavesTheValueAlone()
{
    const Coordinate a{1, 2, 3};
    const Coordinate b{0.5, -1, 4};
    QCOMPARE(a.add(b), (Coordinate{1.5, 1, 7}));
    QCOMPARE(a.minus(b), (Coordinate{0.5, 3, -1}));
    QCOMPARE(a.times(-2), (Coordinate{-2, -4, -6}));
    QCOMPARE(a, (Coordinate{1, 2, 3}));
}

void tst_GeometryValues::equalityIsExactAndReachesVariants()
{
    // In binary, 0.1 + 0.2 differs from 0.3, so this shows the comparison is exact rather than
    // fuzzy, both directly and through the comparator QVariant uses for the registered type.
    QVERIFY((Coordinate{0.1 + 0.2, 0, 0}) != (Coordinate{0.3, 0, 0}));
    QCOMPARE(QVariant::fromValue(Coordinate{0.1 + 0.2, 0, 0}) == QVariant::fromValue(Coordinate{0.3, 0, 0}), false);
    QCOMPARE(QVariant::fromValue(Coordinate{1, 2, 3}) == QVariant::fromValue(Coordinate{1, 2, 3}), true);

    const Pose pose;
    QCOMPARE(pose.orientation, QQuaternion(1, 0, 0, 0));
    QCOMPARE(pose, Pose());
    Pose turned;
    turned.orientation = QQuaternion(0, 0, 0, 1);
    QVERIFY(turned != pose);
    QCOMPARE(QVariant::fromValue(turned) == QVariant::fromValue(pose), false);

    PoseWithCovariance a;
    a.covariance = {1, 2};
    PoseWithCovariance b = a;
    QCOMPARE(a, b);
    QCOMPARE(QVariant::fromValue(a) == QVariant::fromValue(b), true);
    // Appending one element makes the lists differ in length, and that alone must make the poses
    // unequal.
    b.covariance << 0;
    QVERIFY(a != b);
    QCOMPARE(QVariant::fromValue(a) == QVariant::fromValue(b), false);

    Twist twist;
    twist.angular_velocity = QVector3D(0, 0, 1);
    QVERIFY(twist != Twist());
    QCOMPARE(QVariant::fromValue(twist) == QVariant::fromValue(Twist()), false);
    TwistWithCovariance withCovariance;
    // A one-element list holding zero must differ from a default-constructed covariance.
    withCovariance.covariance = {0};
    QVERIFY(withCovariance != TwistWithCovariance());
    PoseWithTwist moving;
    moving.linear_velocity = QVector3D(1, 0, 0);
    QVERIFY(moving != PoseWithTwist());
    // Resetting the velocity to a null vector restores equality with a default PoseWithTwist, so
    // the comparison covers the twist part as well as the pose part.
    moving.linear_velocity = QVector3D();
    QCOMPARE(QVariant::fromValue(moving) == QVariant::fromValue(PoseWithTwist()), true);
}

void tst_GeometryValues::propertiesAsDeclared_data()
{
    QTest::addColumn<QMetaType>("type");
    QTest::addColumn<QStringList>("properties");

    QTest::newRow("Coordinate") << QMetaType::fromType<Coordinate>() << QStringList{"x", "y", "z"};
    QTest::newRow("Pose") << QMetaType::fromType<Pose>() << QStringList{"position", "orientation"};
    QTest::newRow("PoseWithCovariance") << QMetaType::fromType<PoseWithCovariance>()
                                        << QStringList{"position", "orientation", "covariance"};
    QTest::newRow("Twist") << QMetaType::fromType<Twist>() << QStringList{"linear_velocity", "angular_velocity"};
    QTest::newRow("TwistWithCovariance") << QMetaType::fromType<TwistWithCovariance>()
                                         << QStringList{"linearVelocity", "angularVelocity", "covariance"};
    QTest::newRow("PoseWithTwist") << QMetaType::fromType<PoseWithTwist>()
                                   << QStringList{"position", "orientation", "linear_velocity", "angular_velocity"};
}

// Each type is known by its own name, with its properties in the declared order; the
// velocity names of Twist and TwistWithCovariance differ on purpose.
void tst_GeometryValues::propertiesAsDeclared()
{
    QFETCH(QMetaType, type);
    QFETCH(QStringList, properties);
    // The data tag doubles as the expected registered type name, so a row's tag and its type must
    // change together.
    QCOMPARE(QString::fromLatin1(type.name()), QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(type.metaObject());
    QCOMPARE(propertyNames(*type.metaObject()), properties);
}

// Writes two properties by name through the meta-object, as generic code would. It then checks
// that the unwritten orientation still reads back as the default identity quaternion.
void tst_GeometryValues::propertiesReadAndWriteThroughTheMetaObject()
{
    PoseWithCovariance pose;
    const QMetaObject &meta = PoseWithCovariance::staticMetaObject;
    QVERIFY(
        meta.property(meta.indexOfProperty("position")).writeOnGadget(&pose, QVariant::fromValue(Coordinate{1, 2, 3})));
    QVERIFY(meta.property(meta.indexOfProperty("covariance"))
                .writeOnGadget(&pose, QVariant::fromValue(QList<double>{0.5})));
    QCOMPARE(pose.position, (Coordinate{1, 2, 3}));
    QCOMPARE(pose.covariance, QList<double>{0.5});
    QCOMPARE(meta.property(meta.indexOfProperty("orientation")).readOnGadget(&pose).value<QQuaternion>(),
             QQuaternion());

    Coordinate c;
    QVERIFY(Coordinate::staticMetaObject.property(Coordinate::staticMetaObject.indexOfProperty("y"))
                .writeOnGadget(&c, 4.5));
    QCOMPARE(c, (Coordinate{0, 4.5, 0}));
    // The invokables are reachable through the meta-object too (as QML calls them).
    double length = 0;
    const Coordinate three{0, 3, 4};
    QVERIFY(Coordinate::staticMetaObject.method(Coordinate::staticMetaObject.indexOfMethod("length()"))
                .invokeOnGadget(const_cast<Coordinate *>(&three), Q_RETURN_ARG(double, length)));
    QCOMPARE(length, 5.0);
}

void tst_GeometryValues::coordinateStreamsRoundTrip_data()
{
    QTest::addColumn<int>("byteOrder");
    QTest::addColumn<int>("precision");
    QTest::addColumn<Coordinate>("expected");
    // Every row writes this same value. In the single-precision row, 0.1 comes back rounded to
    // float, -2.5e300 is beyond float range and becomes negative infinity, and 3 survives exactly.
    const Coordinate value{0.1, -2.5e300, 3};
    QTest::newRow("big endian, double") << int(QDataStream::BigEndian) << int(QDataStream::DoublePrecision) << value;
    QTest::newRow("little endian, double")
        << int(QDataStream::LittleEndian) << int(QDataStream::DoublePrecision) << value;
    QTest::newRow("single precision") << int(QDataStream::BigEndian) << int(QDataStream::SinglePrecision)
                                      << Coordinate{double(0.1f), -std::numeric_limits<double>::infinity(), 3};
}

void tst_GeometryValues::coordinateStreamsRoundTrip()
{
    QFETCH(int, byteOrder);
    QFETCH(int, precision);
    QFETCH(Coordinate, expected);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::ByteOrder(byteOrder));
        out.setFloatingPointPrecision(QDataStream::FloatingPointPrecision(precision));
        out << Coordinate{0.1, -2.5e300, 3};
    }
    // The size is three components of 8 or 4 bytes each and nothing else, so the stream carries no
    // header, and the reader must set the same byte order and precision itself.
    QCOMPARE(bytes.size(), precision == QDataStream::DoublePrecision ? 24 : 12);
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::ByteOrder(byteOrder));
    in.setFloatingPointPrecision(QDataStream::FloatingPointPrecision(precision));
    Coordinate read;
    in >> read;
    // A status of Ok shows that all three components were there to be read.
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read, expected);
}

void tst_GeometryValues::coordinateDebugForm()
{
    QString text;
    QDebug(&text) << Coordinate{1, 2.5, -3} << "after";
    // QDebug separates items with a space and adds one after the last item, which is why the
    // expected text ends in a space.
    QCOMPARE(text, QStringLiteral("Coordinate(1, 2.5, -3) after "));
}

// Interpolating at 0, 0.5 and 1 must reach the start, the midpoint and the target. The position
// moves linearly, so (0,0,0) towards (10,-4,2) at 0.5 gives (5,-2,1), and a quarter turn about z
// is halved to 45 degrees.
void tst_GeometryValues::interpolation()
{
    Pose from;
    from.position = {0, 0, 0};
    Pose to;
    to.position = {10, -4, 2};
    to.orientation = QQuaternion::fromAxisAndAngle(0, 0, 1, 90);

    const Pose start = from.interpolate(to, 0);
    QCOMPARE(start.position, from.position);
    // Orientations are compared fuzzily because quaternion arithmetic is done in floats.
    QVERIFY(qFuzzyCompare(start.orientation, from.orientation));
    const Pose middle = from.interpolate(to, 0.5);
    QCOMPARE(middle.position, (Coordinate{5, -2, 1}));
    QVERIFY(qFuzzyCompare(middle.orientation, QQuaternion::fromAxisAndAngle(0, 0, 1, 45)));
    const Pose end = from.interpolate(to, 1);
    QCOMPARE(end.position, to.position);
    QVERIFY(qFuzzyCompare(end.orientation, to.orientation));

    // The derived poses interpolate their pose part.
    PoseWithTwist moving;
    moving.position = {2, 2, 2};
    // Casting to const Pose & calls Pose::interpolate on the pose part: (2,2,2) halfway to
    // (10,-4,2) is (6,-1,2).
    const Pose half = static_cast<const Pose &>(moving).interpolate(to, 0.5);
    QCOMPARE(half.position, (Coordinate{6, -1, 2}));
}

HALVORA_TEST_GUILESS_MAIN(tst_GeometryValues)

#include "tst_GeometryValues.moc"
