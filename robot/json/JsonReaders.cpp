/*
 * Implements the typed JSON readers that message types build on. Every reader checks presence
 * before type, so an absent key throws JsonUndefinedException and a present key of the wrong type
 * throws JsonInvalidTypeException. Lists check each element, and vectors and quaternions read each
 * coordinate through the float reader. For UUIDs, empty text and the all-zero forms map to the
 * null UUID.
 */
#include "JsonReaders.h"

#include "JsonException.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The checks every reader starts with: present, and of the accepted type.
void requireType(const QJsonValue &value, QJsonValue::Type expected)
{
    if (value.isUndefined())
        throw JsonUndefinedException();
    // The type must match exactly: a JSON null is not taken for a string, and Qt reports any JSON
    // number, 3 or 2.5, as Double.
    if (value.type() != expected)
        throw JsonInvalidTypeException(value.type(), expected);
}

// A present object, else the named type could not be read.
QJsonObject requireObject(const QJsonValue &value, const QString &typeName)
{
    if (value.isUndefined())
        throw JsonUndefinedException();
    // The failure names the type being read rather than the JSON type that was found.
    if (!value.isObject())
        throw JsonInvalidTypeException(typeName);
    return value.toObject();
}

const QString zeroUuid = QStringLiteral("00000000-0000-0000-0000-000000000000");
const QString bracedZeroUuid = QStringLiteral("{00000000-0000-0000-0000-000000000000}");

} // namespace

template<>
QString fromJson<QString>(JsonContext &, const QJsonValue &value)
{
    requireType(value, QJsonValue::String);
    return value.toString();
}

template<>
bool fromJson<bool>(JsonContext &, const QJsonValue &value)
{
    requireType(value, QJsonValue::Bool);
    return value.toBool();
}

template<>
double fromJson<double>(JsonContext &, const QJsonValue &value)
{
    requireType(value, QJsonValue::Double);
    return value.toDouble();
}

template<>
float fromJson<float>(JsonContext &, const QJsonValue &value)
{
    requireType(value, QJsonValue::Double);
    return float(value.toDouble());
}

template<>
QUuid fromJson<QUuid>(JsonContext &, const QJsonValue &value)
{
    requireType(value, QJsonValue::String);
    const QString text = value.toString();
    // Returned before parsing: these texts would parse to the null UUID, which the check below
    // rejects.
    if (text.isEmpty() || text == zeroUuid || text == bracedZeroUuid)
        return {};
    const QUuid uuid = QUuid::fromString(text);
    // Malformed text such as "abc" parses to null and is rejected.
    if (uuid.isNull())
        throw JsonInvalidTypeException(QStringLiteral("UUID"));
    return uuid;
}

template<>
QList<double> fromJson<QList<double>>(JsonContext &, const QJsonValue &value)
{
    requireType(value, QJsonValue::Array);
    const QJsonArray array = value.toArray();
    QList<double> numbers;
    numbers.reserve(array.size());
    for (const QJsonValue element : array) {
        // One non-number fails the whole list: [1, "2"] throws, while [] reads as an empty list.
        requireType(element, QJsonValue::Double);
        numbers.append(element.toDouble());
    }
    return numbers;
}

template<>
QVector3D fromJson<QVector3D>(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("position"));
    // The errors carry no key name, so the read order only decides which missing coordinate throws
    // first.
    const float z = fromJson<float>(context, object.value(QLatin1String("z")));
    const float y = fromJson<float>(context, object.value(QLatin1String("y")));
    const float x = fromJson<float>(context, object.value(QLatin1String("x")));
    return {x, y, z};
}

template<>
QQuaternion fromJson<QQuaternion>(JsonContext &context, const QJsonValue &value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("quaternion"));
    const float z = fromJson<float>(context, object.value(QLatin1String("z")));
    const float y = fromJson<float>(context, object.value(QLatin1String("y")));
    const float x = fromJson<float>(context, object.value(QLatin1String("x")));
    const float w = fromJson<float>(context, object.value(QLatin1String("w")));
    // QQuaternion takes the scalar part first.
    return {w, x, y, z};
}
