/*
 * Converts between points on a local tangent plane and geographic coordinates with a GeographicLib
 * plane on the WGS84 ellipsoid, whose origin is the reference. Scene conversions pass through
 * geographic coordinates and need a MapContext to place them; without one they warn and give
 * not-a-number values. Library errors are caught and logged, so no exception leaves a conversion.
 */
#include "LocalTangentPlaneCoordinateConverter.h"

#include "ConverterJsonForms.h"
#include "MapContext.h"

#include <GeographicLib/Geocentric.hpp>

#include <QDebug>

#include <cmath>

LocalTangentPlaneCoordinateConverter::LocalTangentPlaneCoordinateConverter(const QGeoCoordinate &reference,
                                                                           QObject *parent)
    : CoordinateConverter(parent)
    , m_plane(GeographicLib::Geocentric::WGS84())
{
    resetOrigin(withAltitude(reference));
}

LocalTangentPlaneCoordinateConverter::~LocalTangentPlaneCoordinateConverter() = default;

QGeoCoordinate LocalTangentPlaneCoordinateConverter::reference() const
{
    // Read back from the plane, so it reports the origin the library holds rather than the value
    // last given.
    return QGeoCoordinate(m_plane.LatitudeOrigin(), m_plane.LongitudeOrigin(), m_plane.HeightOrigin());
}

void LocalTangentPlaneCoordinateConverter::setReference(const QGeoCoordinate &reference)
{
    // A reference without altitude is taken at altitude 0, as at construction; an
    // undefined origin height would make every conversion undefined.
    const QGeoCoordinate origin = withAltitude(reference);
    // Example: with the origin at altitude 0, a 2D reference of the same latitude and longitude
    // compares equal, so nothing is reset or emitted.
    if (origin == this->reference())
        return;
    resetOrigin(origin);
    emit referenceChanged();
}

QGeoCoordinate LocalTangentPlaneCoordinateConverter::withAltitude(const QGeoCoordinate &reference)
{
    // A 2D or invalid reference gets altitude 0; an invalid one stays invalid.
    if (reference.type() == QGeoCoordinate::Coordinate3D)
        return reference;
    return QGeoCoordinate(reference.latitude(), reference.longitude(), 0);
}

void LocalTangentPlaneCoordinateConverter::resetOrigin(const QGeoCoordinate &reference)
{
    if (!reference.isValid())
        qWarning() << "The reference" << reference << "of a local tangent plane is not on the globe";
    try {
        // The origin is passed on even after the warning; whether it is accepted is left to the
        // library's own checks.
        m_plane.Reset(reference.latitude(), reference.longitude(), reference.altitude());
    } catch (const GeographicLib::GeographicErr &error) {
        qWarning() << "Cannot place a local tangent plane at" << reference << ":" << error.what();
    }
}

CoordinateConverter *LocalTangentPlaneCoordinateConverter::clone() const
{
    auto *copy = new LocalTangentPlaneCoordinateConverter(reference());
    // Copying the whole plane makes the clone match the original's frame exactly; the clone has no
    // parent.
    copy->m_plane = m_plane;
    return copy;
}

QVector3D LocalTangentPlaneCoordinateConverter::convertToScene(const Coordinate &coordinate,
                                                               const MapContext *context) const
{
    if (!context) {
        qWarning() << "No map context to place" << coordinate << "of a local tangent plane in the scene";
        return notANumberVector();
    }
    // A failed convertToGeo reaches the context as an invalid coordinate.
    return context->toSceneCoordinate(convertToGeo(coordinate));
}

Coordinate LocalTangentPlaneCoordinateConverter::convertFromScene(const QVector3D &sceneCoordinate,
                                                                  const MapContext *context) const
{
    if (!context) {
        qWarning() << "No map context to take" << sceneCoordinate << "from the scene into a local tangent plane";
        return notANumberCoordinate();
    }
    // The scene point is taken to geographic coordinates by the context first, then projected onto
    // the plane.
    return convertFromGeo(context->fromSceneCoordinate(sceneCoordinate));
}

QGeoCoordinate LocalTangentPlaneCoordinateConverter::convertToGeo(const Coordinate &coordinate) const
{
    try {
        double latitude = 0;
        double longitude = 0;
        double height = 0;
        m_plane.Reverse(coordinate.x, coordinate.y, coordinate.z, latitude, longitude, height);
        return QGeoCoordinate(latitude, longitude, height);
    } catch (const GeographicLib::GeographicErr &error) {
        qWarning() << "Cannot convert" << coordinate
                   << "of a local tangent plane to geographic coordinates:" << error.what();
        // A failure gives an invalid QGeoCoordinate rather than not-a-number values, unlike the
        // other direction.
        return {};
    }
}

Coordinate LocalTangentPlaneCoordinateConverter::convertFromGeo(const QGeoCoordinate &geoCoordinate) const
{
    // A latitude beyond the poles has no place on the ellipsoid (the library would
    // give numbers for it).
    if (!(std::abs(geoCoordinate.latitude()) <= 90)) {
        // The negated test also rejects a latitude that is not a number, since every comparison
        // with NaN is false.
        qWarning() << "Cannot convert" << geoCoordinate << "to a local tangent plane: the latitude is out of range";
        return notANumberCoordinate();
    }
    try {
        Coordinate local;
        // Writes straight into the fields of the local coordinate, which is returned only if the
        // library does not throw.
        m_plane.Forward(geoCoordinate.latitude(), geoCoordinate.longitude(), geoCoordinate.altitude(), local.x, local.y,
                        local.z);
        return local;
    } catch (const GeographicLib::GeographicErr &error) {
        qWarning() << "Cannot convert" << geoCoordinate << "to a local tangent plane:" << error.what();
        return notANumberCoordinate();
    }
}

LocalTangentPlaneCoordinateConverter *
LocalTangentPlaneCoordinateConverter::fromJson(JsonContext &context, const QJsonValue &json, QObject *parent)
{
    return new LocalTangentPlaneCoordinateConverter(ConverterJsonForms::readLocalTangentPlane(context, json), parent);
}

void LocalTangentPlaneCoordinateConverter::toJson(JsonContext &, QJsonValue &json,
                                                  const LocalTangentPlaneCoordinateConverter &converter)
{
    json = ConverterJsonForms::writeLocalTangentPlane(converter.reference());
}

QList<LocalTangentPlaneCoordinateConverter *>
LocalTangentPlaneCoordinateConverter::listFromJson(JsonContext &context, const QJsonValue &json, QObject *parent)
{
    return ConverterJsonForms::readList<LocalTangentPlaneCoordinateConverter>(context, json, parent);
}

void LocalTangentPlaneCoordinateConverter::listToJson(JsonContext &context, QJsonValue &json,
                                                      const QList<LocalTangentPlaneCoordinateConverter *> &list)
{
    ConverterJsonForms::writeList(context, json, list);
}
