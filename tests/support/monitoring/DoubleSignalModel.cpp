/*
 * Builds the signals of DoubleSignalModel: each addSignal call appends one scalar double node
 * under the model's root and one signal object over that node, keeps both in the model's vectors,
 * and returns the signal.
 */
#include "DoubleSignalModel.h"

#include "BasicSlDataType.h"
#include "SimulinkSignal.h"
#include "StreamableNode.h"

namespace monitoring {

DoubleSignalModel::DoubleSignalModel() = default;

// The signals go before the nodes they refer to, the nodes before their root.
DoubleSignalModel::~DoubleSignalModel() = default;

SimulinkDataTypes::SimulinkSignal *DoubleSignalModel::addSignal(uint16_t rate)
{
    auto type = std::make_shared<BasicSlDataType<double, DoubleTypeId>>(DataTypeIdentity{DoubleTypeId, 0, "double",
                                                                                         "double"});
    // The reference id is read before the push, so with no nodes yet it is 0 + 1 = 1.
    m_nodes.push_back(std::make_unique<BasicStreamableNode>(IModelNode::Signal, SimulinkDataTypes::Signal, &m_interface,
                                                            &m_root, uint16_t(m_nodes.size() + 1), 0, type,
                                                            Dimensions(0, {1}), rate, "s", "1"));
    // The node's address stays valid as the vector grows, because the vector holds pointers to the
    // nodes.
    m_signals.push_back(std::make_unique<SimulinkDataTypes::SimulinkSignal>(nullptr, m_nodes.back().get()));
    return m_signals.back().get();
}

} // namespace monitoring
