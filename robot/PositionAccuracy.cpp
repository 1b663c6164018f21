/*
 * Defines the QObject constructor and defaulted destructor of the accuracy enum holder.
 */
#include "PositionAccuracy.h"

namespace RobotMessages {

PositionAccuracy::PositionAccuracy(QObject *parent)
    : QObject(parent)
{
}

PositionAccuracy::~PositionAccuracy() = default;

} // namespace RobotMessages
