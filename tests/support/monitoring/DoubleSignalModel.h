#pragma once

#include "IModelNode.h"
#include "Interface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace SimulinkDataTypes {
class SimulinkSignal;
}

namespace monitoring {

class StreamableNode;

// A model of scalar double signals under one root, without a board: each signal has
// its own node and signal object, with reference ids 1, 2, ... in the order added.
// Whatever holds a returned signal must be gone before the model is.
class DoubleSignalModel
{
public:
    DoubleSignalModel();
    ~DoubleSignalModel();
    DoubleSignalModel(const DoubleSignalModel &) = delete;
    DoubleSignalModel &operator=(const DoubleSignalModel &) = delete;

    // A new signal streamed at rate by default; the model keeps it.
    SimulinkDataTypes::SimulinkSignal *addSignal(uint16_t rate);

    Interface &interface() { return m_interface; }

private:
    Interface m_interface{nullptr, nullptr};
    ModelNode m_root{&m_interface, nullptr, "root"};
    std::vector<std::unique_ptr<StreamableNode>> m_nodes;
    std::vector<std::unique_ptr<SimulinkDataTypes::SimulinkSignal>> m_signals;
};

} // namespace monitoring
