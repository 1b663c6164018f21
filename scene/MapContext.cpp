/*
 * Turns geographic positions into scene positions and back, in one of two ways. Outdoors, a
 * position becomes Web-Mercator pixels at the current zoom, the cached pixel position of the
 * location's centre is subtracted, and the result is scaled by tileSize / 256. Indoors, the
 * location's local converter gives metres, which are multiplied by 10 and have their axes swapped.
 * m_worldReferenceMercator depends on the location, its centre and the zoom level. Every path that
 * changes one of these recomputes the cache before emitting, so listeners never read a stale
 * reference.
 */
#include "MapContext.h"

#include "LocalRelativeCoordinateConverter.h"

#include <QDebug>
#include <QJSEngine>

#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;
constexpr double equatorialRadius = 6378137;
constexpr double polarRadius = 6356752; // as the map tiles are drawn, a whole number
constexpr double tilePixels = 256;
// At zoom 0 the 256-pixel world spans 2π radians of longitude, about 40.74 pixels per radian.
constexpr double pixelsPerRadian = tilePixels / (2 * pi);
constexpr double scenePerMetre = 10;

double radians(double degrees)
{
    return degrees * pi / 180;
}

double degrees(double radians)
{
    return radians * 180 / pi;
}

} // namespace

MapContext::MapContext(QObject *parent)
    : QObject(parent)
{
}

MapContext::~MapContext() = default;

Location::LocationType MapContext::locationType() const
{
    return m_location ? m_location->locationType() : Location::Unknown;
}

void MapContext::setLocation(std::shared_ptr<Location> location)
{
    if (location == m_location)
        return;
    // All of the old location's connections to this context are cut, so its later changes no
    // longer move the reference.
    if (m_location)
        disconnect(m_location.get(), nullptr, this, nullptr);
    m_location = std::move(location);
    if (m_location) {
        connect(m_location.get(), &Location::geoCoordinateChanged, this, [this] {
            // The cache is recomputed before the signal, so that a handler reading
            // worldReferenceMercator sees the new centre.
            updateWorldReferenceMercator();
            emit worldReferenceMercatorChanged();
        });
        connect(m_location.get(), &Location::locationTypeChanged, this, &MapContext::locationTypeChanged);
    }
    // The reference is updated before any signal fires, for the same reason.
    updateWorldReferenceMercator();
    // Each change of the context is followed at once by contextChanged, for every
    // listener, whenever it connected.
    emit locationChanged();
    emit contextChanged();
    emit worldReferenceMercatorChanged();
    emit locationTypeChanged();
}

void MapContext::setZoomLevel(int zoomLevel)
{
    if (zoomLevel == m_zoomLevel)
        return;
    if (zoomLevel < 0 || zoomLevel > maximumZoomLevel) {
        qWarning() << "Refusing map zoom level" << zoomLevel << "- levels go from 0 to" << maximumZoomLevel;
        return;
    }
    m_zoomLevel = zoomLevel;
    updateWorldReferenceMercator();
    emit zoomLevelChanged();
    emit contextChanged();
    emit worldReferenceMercatorChanged();
}

void MapContext::setTileSize(float tileSize)
{
    // An exact float comparison: any different value counts as a change.
    if (tileSize == m_tileSize)
        return;
    m_tileSize = tileSize;
    emit tileSizeChanged();
    emit contextChanged();
}

QmlSharedPointer *MapContext::locationForQml() const
{
    if (!m_location)
        return nullptr;
    return static_cast<QmlSharedPointer *>(QmlSharedPointer::create(qjsEngine(this), m_location));
}

void MapContext::setLocationFromQml(QmlSharedPointer *sharedPointer)
{
    std::shared_ptr<Location> location;
    if (sharedPointer)
        location = std::dynamic_pointer_cast<Location>(sharedPointer->sharedObject());
    setLocation(std::move(location));
}

double MapContext::tilesAcross() const
{
    // 2 to the power of the zoom level, for example 2 tiles across at zoom 1. maximumZoomLevel
    // keeps the shift inside int.
    return double(1 << m_zoomLevel);
}

double MapContext::tileWidthAtLatitude(double lat) const
{
    // Uses the ellipsoid's geocentric radius, sqrt(((a²cosφ)² + (b²sinφ)²) / ((a cosφ)² + (b
    // sinφ)²)), times cosφ as the radius of the parallel. At the equator that radius is a, so at
    // zoom 1 a tile is 2π·6378137 / 2 ≈ 20037508 m wide.
    const double c = std::cos(radians(lat));
    const double s = std::sin(radians(lat));
    const double a2 = equatorialRadius * equatorialRadius;
    const double b2 = polarRadius * polarRadius;
    const double radius = std::sqrt((std::pow(a2 * c, 2) + std::pow(b2 * s, 2))
                                    / (std::pow(equatorialRadius * c, 2) + std::pow(polarRadius * s, 2)));
    return 2 * pi * radius * c / tilesAcross();
}

Coordinate MapContext::toWebMercatorCoordinate(const QGeoCoordinate &coordinate) const
{
    // scale is pixels per radian at this zoom. At zoom 1, longitude 0 gives x = 2·40.74·π = 256,
    // the middle of the 512-pixel world. y grows southward from 0 at the top, and z turns metres
    // into pixels using the tile width at that latitude.
    const double scale = tilesAcross() * pixelsPerRadian;
    const double phi = radians(coordinate.latitude());
    const double lambda = radians(coordinate.longitude());
    return {scale * (lambda + pi), scale * (pi - std::log(std::tan(phi / 2 + pi / 4))),
            coordinate.altitude() * tilePixels / tileWidthAtLatitude(coordinate.latitude())};
}

QGeoCoordinate MapContext::fromWebMercatorCoordinate(const Coordinate &coordinate) const
{
    const double worldPixels = tilePixels * tilesAcross();
    // The inverse of the Mercator y formula: y at half the world width gives exp(0) = 1, and
    // 2·atan(1) − π/2 = 0, the equator.
    const double latitude = degrees(2 * std::atan(std::exp(pi - 2 * pi * coordinate.y / worldPixels)) - pi / 2);
    const double longitude = degrees(2 * pi * coordinate.x / worldPixels - pi);
    // The altitude scale uses the latitude just recovered, mirroring how toWebMercatorCoordinate
    // used the input latitude.
    const double altitude = coordinate.z / (tilePixels / tileWidthAtLatitude(latitude));
    return QGeoCoordinate(latitude, longitude, altitude);
}

bool MapContext::isIndoor() const
{
    return m_location && m_location->locationType() == Location::Indoor;
}

QVector3D MapContext::toSceneCoordinate(const QGeoCoordinate &coordinate) const
{
    // Only a map without a centre is indoor. A Twilight location, which has both, takes the
    // Mercator path below.
    if (isIndoor()) {
        // A location whose map object has not arrived yet has no converter: its frame
        // is taken directly, as the converter would without its map.
        const LocalRelativeCoordinateConverter *local = m_location->localMapConverter();
        if (!local)
            qWarning() << "The indoor location's map is not available yet: placing" << coordinate << "directly";
        const Coordinate v = local ? local->convertFromGeo(coordinate)
                                   : LocalRelativeCoordinateConverter::directFromGeo(coordinate);
        // Metres become 10 scene units each. Local z becomes scene y, and local y becomes scene
        // −z, so a local (1, 2, 0.5) maps to (10, 5, −20).
        return QVector3D(float(scenePerMetre * v.x), float(scenePerMetre * v.z), float(-scenePerMetre * v.y));
    }
    const Coordinate w = toWebMercatorCoordinate(coordinate);
    const Coordinate &r = m_worldReferenceMercator;
    // k is scene units per Mercator pixel; the default tileSize of 100 gives 0.390625. Mercator y
    // becomes scene z and Mercator z becomes scene y.
    const double k = m_tileSize / tilePixels;
    return QVector3D(float((w.x - r.x) * k), float((w.z - r.z) * k), float((w.y - r.y) * k));
}

QGeoCoordinate MapContext::fromSceneCoordinate(const QVector3D &sceneCoordinate) const
{
    const QVector3D &p = sceneCoordinate;
    if (isIndoor()) {
        const LocalRelativeCoordinateConverter *local = m_location->localMapConverter();
        if (!local)
            qWarning() << "The indoor location's map is not available yet: placing" << p << "directly";
        // The exact inverse of the indoor mapping in toSceneCoordinate.
        const Coordinate v{p.x() / scenePerMetre, -p.z() / scenePerMetre, p.y() / scenePerMetre};
        return local ? local->convertToGeo(v) : LocalRelativeCoordinateConverter::directToGeo(v);
    }
    const Coordinate &r = m_worldReferenceMercator;
    const double k = tilePixels / m_tileSize;
    // This undoes the scaling and the y/z swap, then adds the reference back before leaving
    // Mercator pixels.
    return fromWebMercatorCoordinate({p.x() * k + r.x, p.z() * k + r.y, p.y() * k + r.z});
}

void MapContext::updateWorldReferenceMercator()
{
    // Without a location or a valid centre, the reference falls back to a default-constructed
    // Coordinate.
    if (!m_location || !m_location->geoCoordinate().isValid())
        m_worldReferenceMercator = Coordinate();
    else
        m_worldReferenceMercator = toWebMercatorCoordinate(m_location->geoCoordinate());
}
