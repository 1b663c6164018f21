#pragma once

// The classes of the scene library (scene/) that QML sees, registered into the
// ostrel.SceneDescription module under their own names. The library stays free of
// QML registration; each wrapper here names one of its classes.

#include "CoordinateConverter.h"
#include "LocalMap.h"
#include "LocalRelativeCoordinateConverter.h"
#include "LocalTangentPlaneCoordinateConverter.h"
#include "Location.h"
#include "MapContext.h"
#include "OccupancyGridInfo.h"
#include "SceneFunctions.h"
#include "UTMCoordinateConverter.h"

#include <QtQml/qqml.h>

// Known to QML as the type of the converters' common properties, without a name.
struct CoordinateConverterForeign
{
    Q_GADGET
    QML_FOREIGN(CoordinateConverter)
    QML_ANONYMOUS
};

struct LocalRelativeCoordinateConverterForeign
{
    Q_GADGET
    QML_FOREIGN(LocalRelativeCoordinateConverter)
    QML_NAMED_ELEMENT(LocalRelativeCoordinateConverter)
    QML_UNCREATABLE("LocalRelativeCoordinateConverter cannot be created from QML")
};

struct LocalTangentPlaneCoordinateConverterForeign
{
    Q_GADGET
    QML_FOREIGN(LocalTangentPlaneCoordinateConverter)
    QML_NAMED_ELEMENT(LocalTangentPlaneCoordinateConverter)
    QML_UNCREATABLE("LocalTangentPlaneCoordinateConverter cannot be created from QML")
};

struct UTMCoordinateConverterForeign
{
    Q_GADGET
    QML_FOREIGN(UTMCoordinateConverter)
    QML_NAMED_ELEMENT(UTMCoordinateConverter)
    QML_UNCREATABLE("UTMCoordinateConverter cannot be created from QML")
};

struct LocalMapForeign
{
    Q_GADGET
    QML_FOREIGN(LocalMap)
    QML_NAMED_ELEMENT(LocalMap)
};

struct LocationForeign
{
    Q_GADGET
    QML_FOREIGN(Location)
    QML_NAMED_ELEMENT(Location)
};

struct MapContextForeign
{
    Q_GADGET
    QML_FOREIGN(MapContext)
    QML_NAMED_ELEMENT(MapContext)
};

struct OccupancyGridInfoForeign
{
    Q_GADGET
    QML_FOREIGN(OccupancyGridInfo)
    QML_NAMED_ELEMENT(OccupancyGridInfo)
};

// Scene: one per engine, made with its default constructor.
struct SceneFunctionsForeign
{
    Q_GADGET
    QML_FOREIGN(SceneFunctions)
    QML_NAMED_ELEMENT(Scene)
    QML_SINGLETON
};
