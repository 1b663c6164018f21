/*
 * Holds what all converter kinds share: a conversion from another frame into this one by way of
 * the scene, and the NaN values that stand for conversions that failed.
 */
#include "CoordinateConverter.h"

#include <QDebug>

#include <limits>

CoordinateConverter::CoordinateConverter(QObject *parent)
    : IRobotResourceOwner(parent)
{
}

CoordinateConverter::~CoordinateConverter() = default;

Coordinate CoordinateConverter::fromCoordinateFrame(const Coordinate &coordinate, const CoordinateConverter *srcFrame,
                                                    const MapContext *context) const
{
    if (!srcFrame) {
        qWarning() << "No source frame to convert" << coordinate << "from";
        return notANumberCoordinate();
    }
    // srcFrame's convertToScene runs first, then this converter's convertFromScene, both with the
    // same context.
    return convertFromScene(srcFrame->convertToScene(coordinate, context), context);
}

Coordinate CoordinateConverter::notANumberCoordinate()
{
    // Quiet NaN compares unequal to everything, including itself, so callers must test for it with
    // isnan rather than ==.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan};
}

QVector3D CoordinateConverter::notANumberVector()
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan, nan};
}
