#pragma once

// Registers what QML sees of monitoring under "com.ostrel" 1.0: the SimulinkDataTypes
// enumerations, the chart line item, and the monitor, its charts, the variables and the
// variable list's filter, which QML reaches through properties only. Once a process;
// later calls do nothing.
void registerMonitoringQmlTypes();
