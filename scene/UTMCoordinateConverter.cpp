/*
 * Converts between a fixed UTM zone's frame and geographic or scene coordinates with
 * GeographicLib's UTMUPS. Scene conversions pass through geographic coordinates and need a
 * MapContext. An invalid zone, non-finite input or a library exception is logged, and the caller
 * gets an invalid QGeoCoordinate or a NaN coordinate instead of an exception. JSON reading and
 * writing go through ConverterJsonForms.
 */
#include "UTMCoordinateConverter.h"

#include "ConverterJsonForms.h"
#include "MapContext.h"

#include <GeographicLib/UTMUPS.hpp>

#include <QDebug>

#include <cmath>

namespace {

// UTM's false northing of the southern hemisphere.
constexpr double southernFalseNorthing = 10'000'000.0;

} // namespace

UTMCoordinateConverter::UTMCoordinateConverter(const Coordinate &offset, int zone, bool north, QObject *parent)
    : CoordinateConverter(parent)
    , m_offset(offset)
    , m_zone(zone)
    , m_north(north)
{
}

UTMCoordinateConverter::~UTMCoordinateConverter() = default;

void UTMCoordinateConverter::setOffset(const Coordinate &offset)
{
    // Every setter returns early on an unchanged value, so its change signal fires only on a real
    // change.
    if (offset == m_offset)
        return;
    m_offset = offset;
    emit offsetChanged();
}

void UTMCoordinateConverter::setZone(int zone)
{
    if (zone == m_zone)
        return;
    m_zone = zone;
    emit zoneChanged();
}

void UTMCoordinateConverter::setNorth(bool north)
{
    if (north == m_north)
        return;
    m_north = north;
    emit northChanged();
}

CoordinateConverter *UTMCoordinateConverter::clone() const
{
    // The clone copies offset, zone and hemisphere but gets no parent, so the caller owns it.
    return new UTMCoordinateConverter(m_offset, m_zone, m_north);
}

QVector3D UTMCoordinateConverter::convertToScene(const Coordinate &coordinate, const MapContext *context) const
{
    // Without a context there is no way to reach the scene, so the caller gets a NaN vector and a
    // warning.
    if (!context) {
        qWarning() << "No map context to place" << coordinate << "of a UTM frame in the scene";
        return notANumberVector();
    }
    // Scene placement passes through geography: this frame goes to latitude and longitude, then
    // the context places that point in the scene. convertFromScene runs the same path backwards.
    return context->toSceneCoordinate(convertToGeo(coordinate));
}

Coordinate UTMCoordinateConverter::convertFromScene(const QVector3D &sceneCoordinate, const MapContext *context) const
{
    if (!context) {
        qWarning() << "No map context to take" << sceneCoordinate << "from the scene into a UTM frame";
        return notANumberCoordinate();
    }
    return convertFromGeo(context->fromSceneCoordinate(sceneCoordinate));
}

QGeoCoordinate UTMCoordinateConverter::convertToGeo(const Coordinate &coordinate) const
{
    if (!isValidZone(m_zone)) {
        qWarning() << "UTM zone" << m_zone << "is not a zone from 1 to 60: cannot convert" << coordinate;
        return {};
    }
    // Adding the offset restores true UTM values; for example, x 120 with an x offset of 500000
    // gives easting 500120.
    const double easting = coordinate.x + m_offset.x;
    double northing = coordinate.y + m_offset.y;
    if (!std::isfinite(easting) || !std::isfinite(northing)) {
        qWarning() << "Cannot convert" << coordinate << "of UTM zone" << m_zone << "to geographic coordinates";
        return {};
    }
    // A northing that continues the zone's hemisphere across the equator belongs to the
    // other one.
    bool northernPoint = m_north;
    // For example, in a northern frame northing -1000 becomes 9999000 in the south; in a southern
    // frame 10000500 becomes 500 in the north.
    if (m_north && northing < 0) {
        northernPoint = false;
        northing += southernFalseNorthing;
    } else if (!m_north && northing >= southernFalseNorthing) {
        northernPoint = true;
        northing -= southernFalseNorthing;
    }
    try {
        double latitude = 0;
        double longitude = 0;
        // The trailing false leaves GeographicLib's MGRS range limits off; coordinates the library
        // cannot use still throw GeographicErr, which is caught below.
        GeographicLib::UTMUPS::Reverse(m_zone, northernPoint, easting, northing, latitude, longitude, false);
        // Altitude is not projected: it is z plus the z offset.
        return QGeoCoordinate(latitude, longitude, coordinate.z + m_offset.z);
    } catch (const GeographicLib::GeographicErr &error) {
        qWarning() << "Cannot convert" << coordinate << "of UTM zone" << m_zone << (m_north ? "north" : "south")
                   << "to geographic coordinates:" << error.what();
        return {};
    }
}

Coordinate UTMCoordinateConverter::convertFromGeo(const QGeoCoordinate &geoCoordinate) const
{
    if (!isValidZone(m_zone)) {
        qWarning() << "UTM zone" << m_zone << "is not a zone from 1 to 60: cannot convert" << geoCoordinate;
        return notANumberCoordinate();
    }
    try {
        int zone = 0;
        bool north = false;
        double easting = 0;
        double northing = 0;
        // Passing m_zone forces the projection into this converter's zone, even for a point
        // outside it; north is still set from the point's own latitude.
        GeographicLib::UTMUPS::Forward(geoCoordinate.latitude(), geoCoordinate.longitude(), zone, north, easting,
                                       northing, m_zone, false);
        // The zone is forced, so the library gives it back; the point's own zone tells.
        zone = GeographicLib::UTMUPS::StandardZone(geoCoordinate.latitude(), geoCoordinate.longitude());
        // A mismatch only warns; the point is still expressed in this converter's zone and
        // hemisphere.
        if (zone != m_zone || north != m_north)
            qWarning().nospace() << "Coordinate " << geoCoordinate << " does not fall into the current UTM zone";
        // Mirrors the hemisphere handling in convertToGeo: a southern point in a northern frame
        // loses 10000 km, so northing 9999000 becomes -1000, and a northern point in a southern
        // frame gains it.
        if (north && !m_north)
            northing += southernFalseNorthing;
        else if (!north && m_north)
            northing -= southernFalseNorthing;
        return {easting - m_offset.x, northing - m_offset.y, geoCoordinate.altitude() - m_offset.z};
    } catch (const GeographicLib::GeographicErr &error) {
        qWarning() << "Cannot convert" << geoCoordinate << "to UTM zone" << m_zone << (m_north ? "north" : "south")
                   << ":" << error.what();
        return notANumberCoordinate();
    }
}

UTMCoordinateConverter *UTMCoordinateConverter::fromJson(JsonContext &context, const QJsonValue &json, QObject *parent)
{
    const ConverterJsonForms::UtmForm form = ConverterJsonForms::readUtm(context, json);
    // The constructor does not check the zone; an out-of-range zone only shows up when each
    // conversion warns and returns an invalid result.
    return new UTMCoordinateConverter(form.offset, form.zone, form.north, parent);
}

void UTMCoordinateConverter::toJson(JsonContext &, QJsonValue &json, const UTMCoordinateConverter &converter)
{
    // Writes offset, zone and hemisphere through ConverterJsonForms; the JsonContext is not used.
    json = ConverterJsonForms::writeUtm({converter.m_offset, converter.m_zone, converter.m_north});
}

QList<UTMCoordinateConverter *> UTMCoordinateConverter::listFromJson(JsonContext &context, const QJsonValue &json,
                                                                     QObject *parent)
{
    return ConverterJsonForms::readList<UTMCoordinateConverter>(context, json, parent);
}

void UTMCoordinateConverter::listToJson(JsonContext &context, QJsonValue &json,
                                        const QList<UTMCoordinateConverter *> &list)
{
    ConverterJsonForms::writeList(context, json, list);
}
