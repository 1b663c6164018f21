#pragma once

// The types of the resource library (robot/resources/) that QML sees, registered into
// the ostrel.Resources module under their own names. The library stays free of QML
// registration; each wrapper here names one of its types.

#include "RobotResourceId.h"
#include "RobotResourceType.h"

#include <QtQml/qqml.h>

// The kinds, known by name; not creatable.
namespace RobotResourceTypeForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(RobotResourceType)
QML_NAMED_ELEMENT(RobotResourceType)
} // namespace RobotResourceTypeForeign

struct RobotResourceIdForeign
{
    Q_GADGET
    QML_FOREIGN(RobotResourceId)
    QML_VALUE_TYPE(robotResourceId)
};
