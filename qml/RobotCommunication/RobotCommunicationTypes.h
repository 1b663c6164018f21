/*
 * Registers the robot library's classes with QML through empty gadget wrappers. Each wrapper names
 * its foreign class with QML_FOREIGN and gives it its QML name, and the other macros decide how
 * QML may use it. RobotManager and RobotConnectionStatus are singletons, and NetworkDeviceManager
 * and RobotConnection can be declared in QML documents. Every other type can only be met as
 * objects that C++ hands to QML.
 */
#pragma once

// The classes of the robot library (robot/) that QML sees, registered into the
// ostrel.RobotCommunication module under their own names. The library stays free of
// QML registration; each wrapper here names one of its classes.

#include "IRobotConnection.h"
#include "IRobotManager.h"
#include "IRobotMapResourceInterface.h"
#include "IRobotResourceInterface.h"
#include "NetworkDevice.h"
#include "NetworkDeviceManager.h"
#include "PositionAccuracy.h"
#include "RobotConnection.h"
#include "RobotConnectionStatus.h"
#include "RobotJobInterface.h"
#include "RobotManager.h"
#include "RobotMapResourceInterface.h"
#include "RobotPathRecordingInterface.h"
#include "RobotResourceInterface.h"
#include "RobotSubscription.h"
#include "RobotTelemetryInterface.h"

#include <QtQml/qqml.h>

struct IRobotConnectionForeign
{
    // Q_GADGET gives the wrapper the meta-object that QML type registration reads its macros from;
    // the wrapper itself holds no data.
    Q_GADGET
    QML_FOREIGN(IRobotConnection)
    QML_NAMED_ELEMENT(IRobotConnection)
    QML_UNCREATABLE("IRobotConnection is an abstract base class")
};

struct IRobotManagerForeign
{
    Q_GADGET
    QML_FOREIGN(IRobotManager)
    QML_NAMED_ELEMENT(IRobotManager)
    QML_UNCREATABLE("IRobotManager is an abstract class")
};

struct IRobotResourceInterfaceForeign
{
    Q_GADGET
    QML_FOREIGN(IRobotResourceInterface)
    QML_NAMED_ELEMENT(IRobotResourceInterface)
    QML_UNCREATABLE("IRobotResourceInterface must be accessed through IRobotConnection")
};

struct IRobotMapResourceInterfaceForeign
{
    Q_GADGET
    QML_FOREIGN(IRobotMapResourceInterface)
    QML_NAMED_ELEMENT(IRobotMapResourceInterface)
    QML_UNCREATABLE("IRobotMapResourceInterface must be accessed through IRobotConnection")
};

struct NetworkDeviceForeign
{
    Q_GADGET
    QML_FOREIGN(NetworkDevice)
    QML_NAMED_ELEMENT(NetworkDevice)
    QML_UNCREATABLE("Access only through manager")
};

// With neither QML_UNCREATABLE nor QML_SINGLETON, QML documents may declare their own instances,
// which needs the foreign class to be default-constructible.
struct NetworkDeviceManagerForeign
{
    Q_GADGET
    QML_FOREIGN(NetworkDeviceManager)
    QML_NAMED_ELEMENT(NetworkDeviceManager)
};

struct PositionAccuracyForeign
{
    Q_GADGET
    QML_FOREIGN(RobotMessages::PositionAccuracy)
    QML_NAMED_ELEMENT(PositionAccuracy)
    QML_UNCREATABLE("Wrapper for PositionAccuracy enum to expose it to QML")
};

struct RobotConnectionForeign
{
    Q_GADGET
    QML_FOREIGN(RobotConnection)
    QML_NAMED_ELEMENT(RobotConnection)
};

// One per engine, made with its default constructor.
struct RobotConnectionStatusForeign
{
    Q_GADGET
    QML_FOREIGN(RobotConnectionStatus)
    QML_NAMED_ELEMENT(RobotConnectionStatus)
    QML_SINGLETON
};

struct RobotJobInterfaceForeign
{
    Q_GADGET
    QML_FOREIGN(RobotJobInterface)
    QML_NAMED_ELEMENT(RobotJobInterface)
    QML_UNCREATABLE("RobotJobInterface must be accessed through RobotConnection")
};

// One per engine, made with its default constructor.
struct RobotManagerForeign
{
    Q_GADGET
    QML_FOREIGN(RobotManager)
    QML_NAMED_ELEMENT(RobotManager)
    QML_SINGLETON
};

struct RobotMapResourceInterfaceForeign
{
    Q_GADGET
    QML_FOREIGN(RobotMapResourceInterface)
    QML_NAMED_ELEMENT(RobotMapResourceInterface)
    QML_UNCREATABLE("RobotMapResourceInterface must be accessed through RobotConnection")
};

struct RobotPathRecordingInterfaceForeign
{
    Q_GADGET
    QML_FOREIGN(RobotPathRecordingInterface)
    QML_NAMED_ELEMENT(RobotPathRecordingInterface)
    QML_UNCREATABLE("RobotPathRecordingInterface must be accessed through RobotConnection")
};

struct RobotResourceInterfaceForeign
{
    Q_GADGET
    QML_FOREIGN(RobotResourceInterface)
    QML_NAMED_ELEMENT(RobotResourceInterface)
    QML_UNCREATABLE("RobotResourceInterface must be accessed through RobotConnection")
};

struct RobotSubscriptionForeign
{
    Q_GADGET
    QML_FOREIGN(RobotSubscription)
    QML_NAMED_ELEMENT(RobotSubscription)
    QML_UNCREATABLE("RobotSubscription is not creatable from QML")
};

struct RobotTelemetryInterfaceForeign
{
    Q_GADGET
    QML_FOREIGN(RobotTelemetryInterface)
    QML_NAMED_ELEMENT(RobotTelemetryInterface)
    QML_UNCREATABLE("RobotTelemetryInterface must be accessed through RobotConnection")
};
