/*
 * Places points of a local map in the scene and on the globe by moving them into the map's global
 * frame with its pose and handing them to the map's global converter. The map is held either as a
 * shared LocalMap or, until resolved, as a UUID; mapId reports whichever is current, and the
 * resource overrides resolve, rename and report it. Scene conversions may chain through several
 * maps, counted by the thread-local frameChainDepth, and fall back to the fixed direct forms when
 * the location is indoor, the map or its converter is missing, or the chain is too deep.
 */
#include "LocalRelativeCoordinateConverter.h"

#include "ConverterJsonForms.h"
#include "LocalMap.h"
#include "Location.h"
#include "MapContext.h"

#include <QJSEngine>

Q_LOGGING_CATEGORY(lcLocalRelativeCoordinateConverter, "Wayvane.LocalRelativeCoordinateConverter")

namespace {

constexpr double scenePerMetre = 10.0;

// Maps whose global converter is again a local frame chain through each other; a chain
// this deep is taken for a cycle (a map placed in itself, directly or through others).
constexpr int deepestFrameChain = 16;
// Per thread, so conversions running on different threads count their own chains.
thread_local int frameChainDepth = 0;

struct FrameChainStep
{
    // Lives for one nested conversion, so the depth falls back when that call returns or throws.
    FrameChainStep() { ++frameChainDepth; }
    ~FrameChainStep() { --frameChainDepth; }
    FrameChainStep(const FrameChainStep &) = delete;
    FrameChainStep &operator=(const FrameChainStep &) = delete;
};

} // namespace

LocalRelativeCoordinateConverter::LocalRelativeCoordinateConverter(const QUuid &mapId, QObject *parent)
    : CoordinateConverter(parent)
    , m_mapId(mapId)
{
}

LocalRelativeCoordinateConverter::LocalRelativeCoordinateConverter(std::shared_ptr<LocalMap> map, QObject *parent)
    : CoordinateConverter(parent)
    , m_map(std::move(map))
{
}

LocalRelativeCoordinateConverter::~LocalRelativeCoordinateConverter() = default;

QUuid LocalRelativeCoordinateConverter::mapId() const
{
    // A resolved map's own UUID wins; m_mapId counts only while m_map is empty.
    return m_map ? m_map->uuid() : m_mapId;
}

void LocalRelativeCoordinateConverter::setMap(std::shared_ptr<LocalMap> map)
{
    if (map == m_map)
        return;
    m_map = std::move(map);
    // Clearing the id means setMap(nullptr) leaves no id at all, not the id of the map just
    // dropped.
    m_mapId = QUuid();
    emitReferenceChanged();
}

void LocalRelativeCoordinateConverter::setMapId(const QUuid &mapId)
{
    // Compared with the effective id, so giving the resolved map's own UUID keeps the map rather
    // than unresolving it.
    if (mapId == this->mapId())
        return;
    m_map.reset();
    m_mapId = mapId;
    emitReferenceChanged();
}

void LocalRelativeCoordinateConverter::emitReferenceChanged()
{
    emit mapChanged();
    emit mapIdChanged();
    emit fullyResolvedChanged();
}

QmlSharedPointer *LocalRelativeCoordinateConverter::mapForQml() const
{
    if (!m_map)
        return nullptr;
    // Each read builds a new wrapper holding a further share of the same map.
    return static_cast<QmlSharedPointer *>(QmlSharedPointer::create(qjsEngine(this), m_map));
}

void LocalRelativeCoordinateConverter::setMapFromQml(QmlSharedPointer *sharedPointer)
{
    std::shared_ptr<LocalMap> map;
    if (sharedPointer)
        map = std::dynamic_pointer_cast<LocalMap>(sharedPointer->sharedObject());
    setMap(std::move(map));
}

CoordinateConverter *LocalRelativeCoordinateConverter::clone() const
{
    // The clone shares the same map object rather than copying it, and has no parent.
    if (m_map)
        return new LocalRelativeCoordinateConverter(m_map);
    return new LocalRelativeCoordinateConverter(m_mapId);
}

const CoordinateConverter *LocalRelativeCoordinateConverter::sceneGlobalConverter(const MapContext *context,
                                                                                  const char *direction) const
{
    if (!m_map) {
        // Logged before the indoor check, so a missing map warns on every conversion, indoors too.
        qCWarning(lcLocalRelativeCoordinateConverter).noquote()
            << QStringLiteral("Local map definition is either missing or incomplete (%1): scene coordinate is "
                              "assumed to be the same as local coordinate, in different axis orientation")
                   .arg(QLatin1String(direction));
    }
    const Location *location = context ? context->locationObject() : nullptr;
    // Indoor locations always take the direct forms, even with a fully placed map.
    if (location && location->locationType() == Location::Indoor)
        return nullptr;
    if (!m_map)
        return nullptr;
    const CoordinateConverter *global = m_map->globalCoordinateInfo();
    // The depth check applies only when there is a converter to chain into. Example: with 16
    // nested steps active, the next map converts its point directly instead of going further.
    if (global && frameChainDepth >= deepestFrameChain) {
        qCWarning(lcLocalRelativeCoordinateConverter).noquote()
            << QStringLiteral("Local maps are placed in each other in a cycle (%1): converting directly")
                   .arg(QLatin1String(direction));
        return nullptr;
    }
    return global;
}

QVector3D LocalRelativeCoordinateConverter::convertToScene(const Coordinate &coordinate,
                                                           const MapContext *context) const
{
    if (const CoordinateConverter *global = sceneGlobalConverter(context, "convertToScene")) {
        const FrameChainStep step;
        // The step covers only the nested call, so sibling conversions start again from the same
        // depth.
        return global->convertToScene(m_map->localToGlobal(coordinate), context);
    }
    return directToScene(coordinate);
}

Coordinate LocalRelativeCoordinateConverter::convertFromScene(const QVector3D &sceneCoordinate,
                                                              const MapContext *context) const
{
    if (const CoordinateConverter *global = sceneGlobalConverter(context, "convertFromScene")) {
        const FrameChainStep step;
        return m_map->globalToLocal(global->convertFromScene(sceneCoordinate, context));
    }
    return directFromScene(sceneCoordinate);
}

QGeoCoordinate LocalRelativeCoordinateConverter::convertToGeo(const Coordinate &coordinate) const
{
    const CoordinateConverter *global = m_map ? m_map->globalCoordinateInfo() : nullptr;
    // The geographic path accepts no local-relative converter at all, so it never chains through
    // maps; such a map converts directly.
    if (global && global->type() != local_relative)
        return global->convertToGeo(m_map->localToGlobal(coordinate));
    qCWarning(lcLocalRelativeCoordinateConverter)
        << "Local map does not have global reference (or the reference is not available) (convertToGeo): no "
           "logical conversion possible, converting directly, taking into account different axes orientations";
    return directToGeo(coordinate);
}

Coordinate LocalRelativeCoordinateConverter::convertFromGeo(const QGeoCoordinate &geoCoordinate) const
{
    const CoordinateConverter *global = m_map ? m_map->globalCoordinateInfo() : nullptr;
    if (global && global->type() != local_relative)
        return m_map->globalToLocal(global->convertFromGeo(geoCoordinate));
    qCWarning(lcLocalRelativeCoordinateConverter)
        << "Local map does not have global reference (or the reference is not available) (convertFromGeo): no "
           "logical conversion possible, converting directly, taking into account different axes orientations";
    return directFromGeo(geoCoordinate);
}

QVector3D LocalRelativeCoordinateConverter::directToScene(const Coordinate &coordinate)
{
    // Example: (1, 2, 3) metres become scene (10, 30, -20), and directFromScene gives (1, 2, 3)
    // back.
    return QVector3D(float(scenePerMetre * coordinate.x), float(scenePerMetre * coordinate.z),
                     float(-scenePerMetre * coordinate.y));
}

Coordinate LocalRelativeCoordinateConverter::directFromScene(const QVector3D &sceneCoordinate)
{
    return {double(sceneCoordinate.x()) / scenePerMetre, -double(sceneCoordinate.z()) / scenePerMetre,
            double(sceneCoordinate.y()) / scenePerMetre};
}

QGeoCoordinate LocalRelativeCoordinateConverter::directToGeo(const Coordinate &coordinate)
{
    // The values are moved between fields as they are, with no projection; directFromGeo is its
    // exact inverse.
    return QGeoCoordinate(-coordinate.z, coordinate.x, coordinate.y);
}

Coordinate LocalRelativeCoordinateConverter::directFromGeo(const QGeoCoordinate &geoCoordinate)
{
    return {geoCoordinate.longitude(), geoCoordinate.altitude(), -geoCoordinate.latitude()};
}

bool LocalRelativeCoordinateConverter::fullyResolved() const
{
    // False while unresolved; otherwise as resolved as the map together with its own converter.
    return m_map && m_map->fullyResolved();
}

QList<RobotResourceId> LocalRelativeCoordinateConverter::resources() const
{
    // Always exactly one id, that of the referenced map, resolved or not; the map's own converter
    // is not listed.
    return {RobotResourceId{RobotResourceType::Map, mapId()}};
}

QList<RobotResourceId> LocalRelativeCoordinateConverter::unresolvedResources() const
{
    // Once resolved, what is missing is whatever the map itself still lacks.
    if (m_map)
        return m_map->unresolvedResources();
    return {RobotResourceId{RobotResourceType::Map, m_mapId}};
}

void LocalRelativeCoordinateConverter::updateResourceId(const RobotResourceId &oldId, const RobotResourceId &newId)
{
    // Only a rename of the referenced map to a different UUID applies. Example: referring to A, a
    // rename of A to B drops any resolved map and leaves the converter waiting for B.
    if (oldId.type != RobotResourceType::Map || oldId.uuid != mapId() || newId.uuid == oldId.uuid)
        return;
    m_map.reset();
    m_mapId = newId.uuid;
    emitReferenceChanged();
}

void LocalRelativeCoordinateConverter::resolveResource(const RobotResourceId &resourceId,
                                                       ostrel::shared_qptr<QObject> resource)
{
    // A resolved converter ignores further resources, as it does ids of other maps.
    if (m_map || resourceId.type != RobotResourceType::Map || resourceId.uuid != m_mapId)
        return;
    // Only a local map can resolve a map reference; anything else is ignored.
    if (auto map = std::dynamic_pointer_cast<LocalMap>(resource))
        setMap(std::move(map));
}

LocalRelativeCoordinateConverter *LocalRelativeCoordinateConverter::fromJson(JsonContext &context,
                                                                             const QJsonValue &json, QObject *parent)
{
    return new LocalRelativeCoordinateConverter(ConverterJsonForms::readLocalRelative(context, json), parent);
}

void LocalRelativeCoordinateConverter::toJson(JsonContext &, QJsonValue &json,
                                              const LocalRelativeCoordinateConverter &converter)
{
    // A resolved converter writes its map's UUID.
    json = ConverterJsonForms::writeLocalRelative(converter.mapId());
}

QList<LocalRelativeCoordinateConverter *>
LocalRelativeCoordinateConverter::listFromJson(JsonContext &context, const QJsonValue &json, QObject *parent)
{
    return ConverterJsonForms::readList<LocalRelativeCoordinateConverter>(context, json, parent);
}

void LocalRelativeCoordinateConverter::listToJson(JsonContext &context, QJsonValue &json,
                                                  const QList<LocalRelativeCoordinateConverter *> &list)
{
    ConverterJsonForms::writeList(context, json, list);
}
