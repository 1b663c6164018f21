#pragma once

#include <QString>

class ExternalMonitor;

namespace SimulinkDataTypes {
class SimulinkSignal;
}

// The signal of that name, or of that path where names repeat, among the monitor's
// variables; null when it has none.
SimulinkDataTypes::SimulinkSignal *findSignal(const ExternalMonitor *monitor, const QString &name);
