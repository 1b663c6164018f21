/*
 * Reads three robot telemetry messages from JSON objects one key at a time through the typed
 * fromJson readers, so the first absent or mistyped key throws and no partial message is returned.
 * A value that is not an object reads as an empty object, and its first key read then throws
 * JsonUndefinedException. Whole-number fields go through readWholeNumber, and the coordinate
 * system's zone is range-checked before it is narrowed to qint8.
 */
#include "TelemetryMessages.h"

#include "JsonException.h"
#include "JsonReaders.h"
#include "PathRecordingMessages.h"
#include "PositionAccuracy.h"
#include "UTMCoordinateConverter.h"

#include <QJsonObject>
#include <QMetaEnum>

namespace RobotMessages {

namespace {

// A number that must be there, as a whole number (0 when it is not whole).
qint64 readWholeNumber(const QJsonValue &value, bool keyedTypeError)
{
    if (value.isUndefined())
        throw JsonUndefinedException();
    if (!value.isDouble()) {
        // Only the type key reports the found and expected JSON types; the zone gets the generic
        // text.
        if (keyedTypeError)
            throw JsonInvalidTypeException(value.type(), QJsonValue::Double);
        throw JsonInvalidTypeException();
    }
    // Qt returns the fallback for a fraction or for a value outside qint64: 7 reads as 7 and 2.5
    // reads as 0.
    return value.toInteger(0);
}

} // namespace

Odometry Odometry::fromJson(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const QJsonObject pose = object.value(QLatin1String("pose")).toObject();
    const QJsonObject twist = object.value(QLatin1String("twist")).toObject();

    Odometry odometry;
    // For an empty object this covariance read is the first to throw, with JsonUndefinedException.
    odometry.pose.covariance = ::fromJson<QList<double>>(context, pose.value(QLatin1String("covariance")));
    // Assigns through the Pose part only, so the covariance read just before stays in place.
    static_cast<Pose &>(odometry.pose) = readPose(context, pose.value(QLatin1String("pose")));
    odometry.twist.covariance = ::fromJson<QList<double>>(context, twist.value(QLatin1String("covariance")));
    const QJsonObject velocities = twist.value(QLatin1String("twist")).toObject();
    odometry.twist.angularVelocity = ::fromJson<QVector3D>(context, velocities.value(QLatin1String("angular")));
    odometry.twist.linearVelocity = ::fromJson<QVector3D>(context, velocities.value(QLatin1String("linear")));
    return odometry;
}

OldCoordinateSystemInfo OldCoordinateSystemInfo::fromJson(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    OldCoordinateSystemInfo info;
    info.type = int(readWholeNumber(object.value(QLatin1String("type")), true));
    info.map_name = ::fromJson<QString>(context, object.value(QLatin1String("map_name")));
    info.latitude = ::fromJson<double>(context, object.value(QLatin1String("latitude")));
    info.longitude = ::fromJson<double>(context, object.value(QLatin1String("longitude")));
    info.altitude = ::fromJson<double>(context, object.value(QLatin1String("altitude")));
    const qint64 zone = readWholeNumber(object.value(QLatin1String("zone")), false);
    // Checked before the narrowing below: a zone of 200 would otherwise wrap to -56 in a qint8.
    if (zone < -128 || zone > 127)
        throw JsonInvalidTypeException(QJsonValue::Double, QJsonValue::Double);
    // A UTM system needs a real zone: the robot's word would otherwise reach the
    // projection as zone 0 (the polar one) or as a zone that does not exist.
    if (info.type == Utm && !UTMCoordinateConverter::isValidZone(int(zone)))
        throw JsonInvalidTypeException(QStringLiteral("UTM zone"));
    info.zone = qint8(zone);
    info.north = ::fromJson<bool>(context, object.value(QLatin1String("north")));
    info.x_offset = ::fromJson<double>(context, object.value(QLatin1String("x_offset")));
    info.y_offset = ::fromJson<double>(context, object.value(QLatin1String("y_offset")));
    info.z_offset = ::fromJson<double>(context, object.value(QLatin1String("z_offset")));
    return info;
}

SystemStatus SystemStatus::fromJson(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    SystemStatus status;
    status.is_operational = ::fromJson<bool>(context, object.value(QLatin1String("is_operational")));
    status.behavior_status = ::fromJson<QString>(context, object.value(QLatin1String("behavior_status")));
    QString accuracy = ::fromJson<QString>(context, object.value(QLatin1String("position_accuracy_status")));
    // An empty text names no level, and returning here also keeps the capitalisation below from
    // indexing an empty string.
    if (accuracy.isEmpty()) {
        status.position_accuracy_status = -1;
        return status;
    }
    // Only the first letter is raised: position_ok becomes Position_ok, and the rest must match
    // the key as written.
    accuracy[0] = accuracy.at(0).toUpper();
    // keyToValue yields -1 for a key the enum lacks, which matches the empty case above.
    const QMetaEnum levels = QMetaEnum::fromType<PositionAccuracy::PositionAccuracyEnum>();
    const QByteArray key = accuracy.toLocal8Bit();
    // Only a bare key names a level; keyToValue would also take a scoped one.
    status.position_accuracy_status = key.contains(':') ? -1 : levels.keyToValue(key.constData());
    return status;
}

} // namespace RobotMessages
