/*
 * Keeps a location's geographic centre and its local map. The map is held either as a shared
 * LocalMap object or as a bare UUID, never both: setLocalMap clears the UUID, and setLocalMapId
 * releases the object. localMapId() reports whichever of the two is present, and that id drives
 * the location type, the preview, resolution and JSON. Each setter records the old state before it
 * changes anything, so locationTypeChanged and fullyResolvedChanged fire only on real transitions.
 * resolveResource turns a bare UUID into a held map once the matching object arrives.
 */
#include "Location.h"

#include "JsonReaders.h"
#include "LocalMap.h"
#include "LocalRelativeCoordinateConverter.h"

#include <QFont>
#include <QJSEngine>
#include <QJsonArray>
#include <QPainter>

#include <optional>

namespace {

const QLatin1String worldLocationKey("world_location");
const QLatin1String centerKey("center");
const QLatin1String latitudeKey("latitude");
const QLatin1String longitudeKey("longitude");
const QLatin1String altitudeKey("altitude");
const QLatin1String localMapsKey("local_maps");

constexpr int previewSize = 512;

// Draws on a transparent 512 by 512 canvas. The picture is scaled to fit with its aspect ratio
// kept and then centred, so a 1024 by 256 picture becomes 512 by 128 and is drawn at y 192. The
// caption is then painted in red on top, centred and word-wrapped.
QImage renderPreview(const QString &caption, const QImage &picture)
{
    QImage preview(previewSize, previewSize, QImage::Format_ARGB32);
    preview.fill(QColor(255, 255, 255, 0));
    QPainter painter(&preview);
    if (!picture.isNull()) {
        const QImage scaled = picture.scaled(previewSize, previewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((previewSize - scaled.width()) / 2, (previewSize - scaled.height()) / 2, scaled);
    }
    QFont font(QStringLiteral("Raleway"));
    font.setPointSize(24);
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0));
    painter.drawText(QRect(0, 0, previewSize, previewSize), Qt::AlignCenter | Qt::TextWordWrap, caption);
    painter.end();
    return preview;
}

QString coordinateText(const QGeoCoordinate &coordinate)
{
    return coordinate.toString(QGeoCoordinate::DegreesMinutesSecondsWithHemisphere);
}

// A missing or non-numeric key reads as 0, so a centre written without altitude comes back as a 3D
// coordinate at altitude 0.
double numberOr0(const QJsonObject &object, QLatin1String key)
{
    return object.value(key).toDouble(0);
}

} // namespace

Location::Location(QObject *parent)
    : IRobotResource(RobotResourceType::Location, QStringLiteral("Location"), QUuid::createUuid(), QUuid::createUuid(),
                     QDateTime::currentDateTime(), parent)
{
}

Location::~Location() = default;

// A bare map UUID counts as a map here, so a location whose map has not yet arrived is already
// Indoor or Twilight.
Location::LocationType Location::locationType() const
{
    const bool hasMap = hasLocalMap();
    const bool hasCentre = hasGeoCoordinate();
    if (hasMap)
        return hasCentre ? Twilight : Indoor;
    return hasCentre ? Outdoor : Unknown;
}

LocalRelativeCoordinateConverter *Location::localMapConverter() const
{
    return m_localMapConverter;
}

QUuid Location::localMapId() const
{
    // The held map's own uuid takes precedence; m_localMapId is cleared whenever an object is
    // held.
    return m_localMap ? m_localMap->uuid() : m_localMapId;
}

void Location::setGeoCoordinate(const QGeoCoordinate &geoCoordinate)
{
    if (geoCoordinate == m_geoCoordinate)
        return;
    const bool wasValid = m_geoCoordinate.isValid();
    m_geoCoordinate = geoCoordinate;
    emit geoCoordinateChanged();
    emit previewImageChanged();
    // Only a change of validity changes the type; moving one valid centre to another valid centre
    // leaves the type as it was.
    if (m_geoCoordinate.isValid() != wasValid)
        emit locationTypeChanged();
}

void Location::releaseLocalMap()
{
    if (m_localMap)
        disconnect(m_localMap.get(), nullptr, this, nullptr);
    m_localMap.reset();
    // The converter shares the map: it goes with the map, so a replaced map is freed.
    if (m_localMapConverter)
        m_localMapConverter->deleteLater();
    m_localMapConverter = nullptr;
}

void Location::setLocalMap(std::shared_ptr<LocalMap> map)
{
    // The state is captured before anything is released, so that emitMapChanged can compare old
    // and new.
    const bool wasNull = localMapId().isNull();
    const QUuid newId = map ? map->uuid() : QUuid();
    const bool wasFullyResolved = fullyResolved();
    // An equal id alone is not enough to return. A location that holds only this UUID, and so is
    // unresolved, goes on to take the object with the same uuid.
    if (localMapId() == newId && wasFullyResolved)
        return;

    releaseLocalMap();
    m_localMapId = QUuid();
    if (map) {
        m_localMap = std::move(map);
        // The converter is parented to this location, so it is deleted with the location if it was
        // not released first.
        m_localMapConverter = new LocalRelativeCoordinateConverter(m_localMap, this);
        // Forwards the map's own resolution signal as this location's signal, because
        // fullyResolved() depends on the map.
        connect(m_localMap.get(), &IRobotResourceOwner::fullyResolvedChanged, this,
                &IRobotResourceOwner::fullyResolvedChanged);
    }
    emitMapChanged(wasNull, wasFullyResolved);
}

void Location::setLocalMapId(const QUuid &mapId)
{
    const bool wasNull = localMapId().isNull();
    const bool wasFullyResolved = fullyResolved();
    // Unlike setLocalMap, an equal id returns here even while it is unresolved. A null id clears
    // the map entirely.
    if (localMapId() == mapId)
        return;
    releaseLocalMap();
    m_localMapId = mapId;
    emitMapChanged(wasNull, wasFullyResolved);
}

void Location::emitMapChanged(bool wasNull, bool wasFullyResolved)
{
    // These three signals always fire; the last two fire only when resolution or the presence of a
    // map actually flipped.
    emit localMapIdChanged();
    emit localMapChanged();
    emit previewImageChanged();
    if (fullyResolved() != wasFullyResolved)
        emit fullyResolvedChanged();
    if (localMapId().isNull() != wasNull)
        emit locationTypeChanged();
}

QmlSharedPointer *Location::localMapForQml() const
{
    if (!m_localMap)
        return nullptr;
    // Each call makes a new wrapper, created in the JS engine that this object belongs to.
    return static_cast<QmlSharedPointer *>(QmlSharedPointer::create(qjsEngine(this), m_localMap));
}

void Location::setLocalMapFromQml(QmlSharedPointer *sharedPointer)
{
    std::shared_ptr<LocalMap> map;
    if (sharedPointer)
        map = std::dynamic_pointer_cast<LocalMap>(sharedPointer->sharedObject());
    setLocalMap(std::move(map));
}

// Centre only shows a caption. Centre and map show the caption over the map picture, or the
// caption alone if the map is only an id. A held map without centre shows the raw map picture. An
// id only shows the uuid as text.
QImage Location::previewImage() const
{
    if (!hasLocalMap()) {
        if (hasGeoCoordinate())
            return renderPreview(QObject::tr("Outdoor location at %1").arg(coordinateText(m_geoCoordinate)), {});
        return renderPreview(QObject::tr("Unknown location"), {});
    }
    if (hasGeoCoordinate()) {
        return renderPreview(QObject::tr("Outdoor and indoor location at %1").arg(coordinateText(m_geoCoordinate)),
                             m_localMap ? m_localMap->map() : QImage());
    }
    if (m_localMap)
        return m_localMap->map();
    return renderPreview(QObject::tr("Indoor %1").arg(localMapId().toString()), {});
}

bool Location::fullyResolved() const
{
    // Without a map reference there is nothing left to wait for.
    if (localMapId().isNull())
        return true;
    return m_localMap && m_localMap->fullyResolved();
}

QList<RobotResourceId> Location::resources() const
{
    // The location's own id comes first, then the map it refers to.
    QList<RobotResourceId> ids{resourceId()};
    if (hasLocalMap())
        ids.append({RobotResourceType::Map, localMapId()});
    return ids;
}

QList<RobotResourceId> Location::unresolvedResources() const
{
    if (!hasLocalMap())
        return {};
    if (m_localMap)
        return m_localMap->unresolvedResources();
    // Before the object arrives, the bare UUID itself is the one unresolved item.
    return {{RobotResourceType::Map, m_localMapId}};
}

void Location::updateResourceId(const RobotResourceId &oldId, const RobotResourceId &newId)
{
    // A renamed map goes through setLocalMapId, which drops the held object. The location then
    // keeps only the new id until resolveResource supplies the object again.
    if (oldId.type == RobotResourceType::Map && oldId.uuid == localMapId())
        setLocalMapId(newId.uuid);
}

void Location::resolveResource(const RobotResourceId &resourceId, ostrel::shared_qptr<QObject> resource)
{
    if (resourceId.type != RobotResourceType::Map || resourceId.uuid != localMapId())
        return;
    // Only a local map resolves a map reference; anything else is ignored.
    if (auto map = std::dynamic_pointer_cast<LocalMap>(resource))
        setLocalMap(std::move(map));
}

// A key that is absent leaves its part unchanged: without world_location the centre stays, and
// without a non-empty local_maps the map stays. A world_location without center still yields a
// valid (0, 0, 0) centre.
void Location::fromJson(const JsonContext &context, const QJsonObject &json)
{
    JsonContext readerContext = context;
    std::optional<QGeoCoordinate> centre;
    const QJsonValue worldLocation = json.value(worldLocationKey);
    if (worldLocation.isObject()) {
        const QJsonObject centreObject = worldLocation.toObject().value(centerKey).toObject();
        centre = QGeoCoordinate(numberOr0(centreObject, latitudeKey), numberOr0(centreObject, longitudeKey),
                                numberOr0(centreObject, altitudeKey));
    }
    std::optional<QUuid> mapId;
    const QJsonArray localMaps = json.value(localMapsKey).toArray();
    if (!localMaps.isEmpty())
        mapId = ::fromJson<QUuid>(readerContext, localMaps.first());

    // The common keys are read whole before they are applied; after them nothing can
    // fail any more.
    IRobotResource::fromJson(context, json);
    if (centre)
        setGeoCoordinate(*centre);
    if (mapId)
        setLocalMapId(*mapId);
}

void Location::toJson(const JsonContext &context, QJsonObject &json) const
{
    IRobotResource::toJson(context, json);
    if (m_geoCoordinate.isValid()) {
        // A 2D centre is written with altitude 0, matching what numberOr0 reads back.
        const double altitude = m_geoCoordinate.type() == QGeoCoordinate::Coordinate3D ? m_geoCoordinate.altitude()
                                                                                       : 0.0;
        json.insert(worldLocationKey, QJsonObject{{centerKey, QJsonObject{{latitudeKey, m_geoCoordinate.latitude()},
                                                                          {longitudeKey, m_geoCoordinate.longitude()},
                                                                          {altitudeKey, altitude}}}});
    }
    if (hasLocalMap())
        json.insert(localMapsKey, QJsonArray{localMapId().toString()});
}
