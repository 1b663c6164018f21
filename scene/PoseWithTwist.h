/*
 * A Pose extended with linear and angular velocity vectors, shown to QML under the same snake-case
 * property names as Twist. Equality compares the inherited position and orientation first, then
 * both velocity vectors.
 */
#pragma once

#include "Pose.h"

#include <QMetaType>
#include <QVector3D>

// A pose with the velocities the robot moves with there.
struct PoseWithTwist : Pose
{
    Q_GADGET
    Q_PROPERTY(QVector3D linear_velocity MEMBER linear_velocity)
    Q_PROPERTY(QVector3D angular_velocity MEMBER angular_velocity)

public:
    QVector3D linear_velocity;
    QVector3D angular_velocity;

    friend bool operator==(const PoseWithTwist &a, const PoseWithTwist &b)
    {
        // The cast to Pose compares only position and orientation, so the velocities must be
        // compared separately here.
        return static_cast<const Pose &>(a) == static_cast<const Pose &>(b) && a.linear_velocity == b.linear_velocity
               && a.angular_velocity == b.angular_velocity;
    }
    friend bool operator!=(const PoseWithTwist &a, const PoseWithTwist &b) { return !(a == b); }
};

Q_DECLARE_METATYPE(PoseWithTwist)
