/*
 * Exposes one monitoring::StreamableNode to QML and the plots. Rows and columns are taken from the
 * node's dimensions at construction. The node's sample, refusal and clock-restart callbacks carry
 * a subscription handle, and that handle picks the SignalSink registered for it in subscribe().
 * onValue also updates valueClass from each sample. Sinks are held as raw pointers and not deleted
 * here. detach() clears the callbacks, the subscriptions and the node, after which subscribe
 * returns -1.
 */
#include "SimulinkSignal.h"

#include "SignalSink.h"
#include "StreamableNode.h"

#include <cmath>

namespace SimulinkDataTypes {

SimulinkSignal::SimulinkSignal(QObject *parent, monitoring::StreamableNode *node)
    : SimulinkVariable(parent, node)
    , m_node(node)
    , m_odr(node->defaultRate())
{
    // Sizes {5} give 1 row of 5 columns. Two or more sizes give their first two as rows and
    // columns. No sizes keep the 1×1 defaults.
    const QList<uint16_t> &sizes = node->dimensions().sizes();
    if (sizes.size() == 1) {
        m_columns = sizes[0];
    } else if (sizes.size() >= 2) {
        m_rows = sizes[0];
        m_columns = sizes[1];
    }
    m_node->setSampleCallback([this](int32_t handle, double value, uint64_t timestamp) {
        onValue(handle, value, timestamp);
    });
    // Acknowledgements need no action here.
    m_node->setAckCallback([](int32_t, uint16_t, int32_t) {});
    m_node->setRefusalCallback([this](int32_t handle) { onRefused(handle); });
    m_node->setClockRestartCallback([this](int32_t handle) { onClockRestarted(handle); });
}

SimulinkSignal::~SimulinkSignal()
{
    if (m_node) {
        m_node->setSampleCallback({});
        m_node->setAckCallback({});
        m_node->setRefusalCallback({});
        m_node->setClockRestartCallback({});
    }
}

uint16_t SimulinkSignal::referenceId() const
{
    return m_node ? m_node->referenceId() : 0;
}

uint16_t SimulinkSignal::modelReferenceIndex() const
{
    return m_node ? m_node->modelReference() : 0;
}

uint16_t SimulinkSignal::elementSize() const
{
    return m_node && m_node->dataType() ? m_node->dataType()->size() : 0;
}

void SimulinkSignal::detach()
{
    if (m_node) {
        m_node->setSampleCallback({});
        m_node->setAckCallback({});
        m_node->setRefusalCallback({});
        m_node->setClockRestartCallback({});
    }
    m_node = nullptr;
    // The sinks are not told; they are forgotten, so no later sample reaches them.
    m_subscriptions.clear();
    SimulinkVariable::detach();
}

void SimulinkSignal::setValueClass(int valueClass)
{
    // Emits only on a change of class, so a run of normal samples signals once.
    if (valueClass == m_valueClass)
        return;
    m_valueClass = valueClass;
    emit valueClassChanged();
}

int SimulinkSignal::classify(double value)
{
    // Named, not passed through: the values of std::fpclassify differ between C
    // libraries.
    switch (std::fpclassify(value)) {
    case FP_INFINITE:
        return Infinite;
    case FP_NAN:
        return NotANumber;
    case FP_ZERO:
        return Zero;
    case FP_SUBNORMAL:
        return Subnormal;
    default:
        return Normal;
    }
}

bool SimulinkSignal::hasElement(QPoint index) const
{
    // x is the row and y the column; the 1×1 default accepts (0, 0) only.
    return index.x() >= 0 && index.x() < m_rows && index.y() >= 0 && index.y() < m_columns;
}

uint16_t SimulinkSignal::elementOffset(const QList<int> &index) const
{
    if (!m_node)
        return 0;
    const QList<int32_t> &strides = m_node->dimensions().strides();
    int32_t sum = 0;
    // With strides {1}, 4 columns and index (1, 2), linear is 6 and sum is 6; an 8-byte element
    // then gives offset 48.
    if (strides.size() == 1) {
        // One dimension is shown as a single row: the column is the element.
        const int32_t linear = index.size() >= 2 ? index[0] * m_columns + index[1] : index.value(0);
        sum = strides[0] * linear;
    } else {
        // index.value(k) yields 0 for a dimension the index leaves out.
        for (qsizetype k = 0; k < strides.size(); ++k)
            sum += strides[k] * index.value(k);
    }
    return uint16_t(uint16_t(elementSize()) * uint16_t(sum));
}

int SimulinkSignal::subscribe(uint16_t elementOffset, uint16_t rate, SignalSink *sink)
{
    if (!m_node || !sink)
        return -1;
    // Handles count up from 0 and are not reused within one signal.
    const int handle = m_nextHandle++;
    m_subscriptions.insert(handle, sink);
    // The node is given the same handle, so its callbacks come back with it.
    m_node->subscribe(handle, elementOffset, rate);
    return handle;
}

void SimulinkSignal::unsubscribe(int handle)
{
    const auto found = m_subscriptions.constFind(handle);
    // The -1 a failed subscribe returned is ignored here.
    if (handle < 0 || found == m_subscriptions.cend())
        return;
    const uint16_t offset = found.value()->elementOffset();
    bool watchedElsewhere = false;
    // Another subscription on the same offset keeps the node's stream in place.
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it)
        watchedElsewhere |= it.key() != handle && it.value()->elementOffset() == offset;
    if (!watchedElsewhere && m_node)
        m_node->unsubscribe(handle);
    m_subscriptions.remove(handle);
}

void SimulinkSignal::onValue(int handle, double value, uint64_t timestamp)
{
    // Samples for a handle no longer in the map, after unsubscribe or detach, are dropped.
    SignalSink *sink = m_subscriptions.value(handle, nullptr);
    if (!sink)
        return;
    sink->addSample(timestamp, value);
    // valueClass follows the latest sample of any subscription.
    setValueClass(classify(value));
}

void SimulinkSignal::onClockRestarted(int handle)
{
    if (SignalSink *sink = m_subscriptions.value(handle, nullptr))
        sink->clockRestarted();
}

void SimulinkSignal::onRefused(int handle)
{
    if (SignalSink *sink = m_subscriptions.value(handle, nullptr))
        sink->streamRefused();
}

} // namespace SimulinkDataTypes
