#pragma once

// The classes of the QML support library (qmlsupport/) that QML sees, registered into
// the ostrel.Util module under their own names. The library stays free of QML
// registration; each wrapper here names one of its classes.

#include "ApplicationConfiguration.h"
#include "FileIo.h"
#include "FolderListing.h"
#include "GraphicsDevice.h"
#include "QmlSharedPointer.h"
#include "StandardPaths.h"
#include "TurnGate.h"
#include "TypedLocation.h"

#include <QtQml/qqml.h>

// One per engine, owned by that engine.
struct ApplicationConfigurationForeign
{
    Q_GADGET
    QML_FOREIGN(ApplicationConfiguration)
    QML_NAMED_ELEMENT(ApplicationConfiguration)
    QML_SINGLETON

public:
    static ApplicationConfiguration *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
    {
        return ApplicationConfiguration::create(qmlEngine, jsEngine);
    }
};

// One per engine, made with its default constructor.
struct FileIoForeign
{
    Q_GADGET
    QML_FOREIGN(FileIo)
    QML_NAMED_ELEMENT(FileIo)
    QML_SINGLETON
};

// A model that QML makes, one per list.
struct FolderListingForeign
{
    Q_GADGET
    QML_FOREIGN(FolderListing)
    QML_NAMED_ELEMENT(FolderListing)
};

// One per engine, made with its default constructor.
struct GraphicsDeviceForeign
{
    Q_GADGET
    QML_FOREIGN(GraphicsDevice)
    QML_NAMED_ELEMENT(GraphicsDevice)
    QML_SINGLETON
};

struct QmlSharedPointerForeign
{
    Q_GADGET
    QML_FOREIGN(QmlSharedPointer)
    QML_NAMED_ELEMENT(QmlSharedPointer)
    QML_UNCREATABLE("This object cannot be created from QML")
};

struct StandardPathsForeign
{
    Q_GADGET
    QML_FOREIGN(StandardPaths)
    QML_NAMED_ELEMENT(StandardPaths)
};

// One per part of a screen that waits for its turn.
struct TurnGateForeign
{
    Q_GADGET
    QML_FOREIGN(TurnGate)
    QML_NAMED_ELEMENT(TurnGate)
};

// One per engine, made with its default constructor.
struct TypedLocationForeign
{
    Q_GADGET
    QML_FOREIGN(TypedLocation)
    QML_NAMED_ELEMENT(TypedLocation)
    QML_SINGLETON
};
