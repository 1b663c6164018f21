/*
 * Velocities without a pose, under the same snake-case QML property names as PoseWithTwist. Two
 * twists are equal only when both their linear and their angular vectors are equal.
 */
#pragma once

#include <QMetaType>
#include <QObject>
#include <QVector3D>

// Linear and angular velocity.
struct Twist
{
    Q_GADGET
    Q_PROPERTY(QVector3D linear_velocity MEMBER linear_velocity)
    Q_PROPERTY(QVector3D angular_velocity MEMBER angular_velocity)

public:
    QVector3D linear_velocity;
    QVector3D angular_velocity;

    friend bool operator==(const Twist &a, const Twist &b)
    {
        return a.linear_velocity == b.linear_velocity && a.angular_velocity == b.angular_velocity;
    }
    friend bool operator!=(const Twist &a, const Twist &b) { return !(a == b); }
};

Q_DECLARE_METATYPE(Twist)
