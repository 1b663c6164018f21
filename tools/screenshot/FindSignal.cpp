/*
 * Searches the monitor's variables in order and returns the first signal whose name or path equals
 * the given name; a null monitor, or no match, gives null.
 */
#include "FindSignal.h"

#include "ExternalMonitor.h"
#include "SimulinkSignal.h"

SimulinkDataTypes::SimulinkSignal *findSignal(const ExternalMonitor *monitor, const QString &name)
{
    if (!monitor)
        return nullptr;
    for (SimulinkDataTypes::SimulinkVariable *variable : monitor->simulinkVariables()) {
        // Variables that are not SimulinkSignal objects are skipped.
        auto *signal = qobject_cast<SimulinkDataTypes::SimulinkSignal *>(variable);
        if (signal && (variable->name() == name || variable->path() == name))
            return signal;
    }
    return nullptr;
}
