/*
 * Builds, without a board, the signals and chart that the plot tests use. Model::signal makes a
 * node under the shared interface and root, wraps it in a signal object, and keeps both in the
 * model's vectors, so the returned pointer lives as long as the model. Chart hands its own axes
 * and series to its container.
 */
#pragma once

// What the plot tests chart without a board: signals of a model (2 x 3 double matrices at
// the given rates) and a plot container with its chart's axes and four series, shown.
#include "BasicSlDataType.h"
#include "Interface.h"
#include "SimulinkSignal.h"
#include "StreamableNode.h"
#include "plotContainer.h"

#include <QLineSeries>
#include <QValueAxis>

#include <memory>
#include <vector>

namespace plottest {

using namespace monitoring;

struct Model
{
    SimulinkDataTypes::SimulinkSignal *signal(uint16_t rate)
    {
        auto type = std::make_shared<BasicSlDataType<double, DoubleTypeId>>(DataTypeIdentity{DoubleTypeId, 0, "double",
                                                                                             "double"});
        // The reference is one more than the nodes made so far, so the first signal gets 1, the
        // second 2.
        const auto ref = uint16_t(nodes.size() + 1);
        nodes.push_back(std::make_unique<BasicStreamableNode>(IModelNode::Signal, SimulinkDataTypes::Signal, &interface,
                                                              &root, ref, 0, type, Dimensions(0, {2, 3}), rate, "s",
                                                              "1"));
        signalObjects.push_back(std::make_unique<SimulinkDataTypes::SimulinkSignal>(nullptr, nodes.back().get()));
        return signalObjects.back().get();
    }

    // Declared before root and the nodes, so it is built first and destroyed last while they hold
    // its address.
    Interface interface {
        nullptr, nullptr
    };
    ModelNode root{&interface, nullptr, "root"};
    std::vector<std::unique_ptr<StreamableNode>> nodes;
    // Declared after the nodes, so these are destroyed first, while the nodes they point to still
    // exist.
    std::vector<std::unique_ptr<SimulinkDataTypes::SimulinkSignal>> signalObjects;
};

struct Chart
{
    Chart()
    {
        container.setGuiPointers(nullptr, &yAxis, &xAxis);
        container.setSeries(&series[0], &series[1], &series[2], &series[3]);
        container.setVisible(true);
    }

    plotContainer container;
    QValueAxis yAxis;
    QValueAxis xAxis;
    QLineSeries series[4];
};

} // namespace plottest
