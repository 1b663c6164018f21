/*
 * Describes one listed resource as a plain value that QML can read by property and that compares
 * field by field.
 */
#pragma once

#include "RobotResourceType.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

// One entry of a robot's resource listing.
struct RobotResourceInfo
{
    Q_GADGET
    Q_PROPERTY(QUuid uuid MEMBER uuid)
    Q_PROPERTY(QUuid group MEMBER group)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(RobotResourceType::ResourceType type MEMBER type)
    Q_PROPERTY(QDateTime lastModified MEMBER lastModified)

public:
    QUuid uuid;
    QUuid group;
    QString name;
    RobotResourceType::ResourceType type = RobotResourceType::Path;
    QDateTime lastModified;

    // Equal only when all five fields match, lastModified included, so an entry whose modification
    // time moved counts as changed.
    friend bool operator==(const RobotResourceInfo &a, const RobotResourceInfo &b)
    {
        return a.uuid == b.uuid && a.group == b.group && a.name == b.name && a.type == b.type
               && a.lastModified == b.lastModified;
    }
    friend bool operator!=(const RobotResourceInfo &a, const RobotResourceInfo &b) { return !(a == b); }
};

// Registers the struct as a metatype, so it can be held in a QVariant.
Q_DECLARE_METATYPE(RobotResourceInfo)
