#include "MonitoringQmlTypes.h"

#include "ChartAxesItem.h"
#include "ExternalMonitor.h"
#include "SeriesLineItem.h"
#include "SimulinkDataTypes.h"
#include "SimulinkParameter.h"
#include "SimulinkSignal.h"
#include "SimulinkVariableFilterProxyModel.h"
#include "plotContainer.h"

#include <QQmlEngine>

#include <mutex>

void registerMonitoringQmlTypes()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        const char *uri = "com.ostrel";
        qmlRegisterUncreatableMetaObject(SimulinkDataTypes::staticMetaObject, uri, 1, 0, "SimulinkDataTypes",
                                         QStringLiteral("Error: Namespace"));
        qmlRegisterType<SeriesLineItem>(uri, 1, 0, "SeriesLineItem");
        qmlRegisterType<ChartAxesItem>(uri, 1, 0, "ChartAxesItem");
        qmlRegisterAnonymousType<ExternalMonitor>(uri, 1);
        qmlRegisterAnonymousType<plotContainer>(uri, 1);
        qmlRegisterAnonymousType<SimulinkDataTypes::SimulinkVariable>(uri, 1);
        qmlRegisterAnonymousType<SimulinkDataTypes::SimulinkSignal>(uri, 1);
        qmlRegisterAnonymousType<SimulinkDataTypes::SimulinkParameter>(uri, 1);
        qmlRegisterAnonymousType<SimulinkVariableFilterProxyModel>(uri, 1);
    });
}
