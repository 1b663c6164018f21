/*
 * Exposes one monitoring::ParameterNode to QML. The node's change callback re-emits the value and
 * the sync status, and its refusal callback becomes writeRefused. Reads go through the node while
 * it is attached; after detach() clears the callbacks and the pointer, they return 0, NaN or "in
 * sync". Questions about the type (digits, written value, range, note) all ask the node's data
 * type.
 */
#include "SimulinkParameter.h"

#include "BasicSlDataType.h"
#include "ParameterNode.h"

#include <QByteArray>
#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcSimulinkParameter, "Monitoring.SimulinkParameter")

namespace SimulinkDataTypes {

SimulinkParameter::SimulinkParameter(QObject *parent, monitoring::ParameterNode *node)
    : SimulinkVariable(parent, node)
    , m_node(node)
    , m_writable(node->isWritable())
{
    // Each change is reported both as a new value and as a possible change of sync, because sync()
    // reads the node's pending writes, which a change may have emptied.
    m_node->setChangeCallback([this] {
        emit currentDataChanged(currentValue());
        emit syncStatusChanged();
    });
    m_node->setRefusalCallback([this] { emit writeRefused(); });
}

SimulinkParameter::~SimulinkParameter()
{
    // m_node is null after detach(), which has already cleared both callbacks, so the node keeps
    // no lambda holding this.
    if (m_node) {
        m_node->setChangeCallback({});
        m_node->setRefusalCallback({});
    }
}

uint16_t SimulinkParameter::referenceId() const
{
    return m_node ? m_node->referenceId() : 0;
}

uint16_t SimulinkParameter::modelReferenceIndex() const
{
    return m_node ? m_node->modelReference() : 0;
}

uint16_t SimulinkParameter::elementSize() const
{
    return m_node && m_node->dataType() ? m_node->dataType()->size() : 0;
}

void SimulinkParameter::detach()
{
    if (m_node) {
        m_node->setChangeCallback({});
        m_node->setRefusalCallback({});
    }
    m_node = nullptr;
    SimulinkVariable::detach();
}

double SimulinkParameter::currentValue() const
{
    return m_node ? m_node->valueAsDouble(0) : std::numeric_limits<double>::quiet_NaN();
}

bool SimulinkParameter::sync() const
{
    // A detached parameter has no pending writes, so it counts as in sync.
    return !m_node || m_node->pendingWrites().isEmpty();
}

int SimulinkParameter::significantDigits() const
{
    const monitoring::IDataType *type = m_node ? m_node->dataType().get() : nullptr;
    if (!type)
        return std::numeric_limits<double>::max_digits10;
    if (type->isInteger()) {
        // The digit count of the widest bound, with no sign since abs is taken: an int8 range of
        // -128..127 gives "128", 3 digits; a uint16 gives "65535", 5.
        const double largest = std::max(std::abs(type->minDouble()), std::abs(type->maxDouble()));
        return int(QString::number(largest, 'f', 0).size());
    }
    if (type->typeId() == monitoring::SingleTypeId)
        return std::numeric_limits<float>::max_digits10;
    return std::numeric_limits<double>::max_digits10;
}

double SimulinkParameter::writtenValue(double value) const
{
    const monitoring::IDataType *type = m_node ? m_node->dataType().get() : nullptr;
    if (!type || type->isComplex())
        return std::numeric_limits<double>::quiet_NaN();
    // Encodes value into a zeroed one-element buffer and decodes it again, so the result is
    // exactly what the type's fromDouble conversion keeps.
    QByteArray element(type->size(), '\0');
    type->fromDouble(value, {reinterpret_cast<uint8_t *>(element.data()), size_t(element.size())});
    return type->toDouble({reinterpret_cast<const uint8_t *>(element.constData()), size_t(element.size())});
}

bool SimulinkParameter::inRange(double value) const
{
    const monitoring::IDataType *type = m_node ? m_node->dataType().get() : nullptr;
    if (!type || type->isComplex())
        return true;
    return value >= type->minDouble() && value <= type->maxDouble();
}

QString SimulinkParameter::writeNote(double value) const
{
    const monitoring::IDataType *type = m_node ? m_node->dataType().get() : nullptr;
    // No note is given without a type, for a complex type, or for NaN or infinity.
    if (!type || type->isComplex() || !std::isfinite(value))
        return {};
    // The shortest form that reads back exactly, so 0.1 prints as "0.1" and not with 17 digits.
    const auto number = [](double x) { return QString::number(x, 'g', QLocale::FloatingPointShortest); };
    if (value > type->maxDouble())
        return tr("%1 lies above the largest value this parameter holds, %2")
            .arg(number(value), number(type->maxDouble()));
    if (value < type->minDouble())
        return tr("%1 lies below the smallest value this parameter holds, %2")
            .arg(number(value), number(type->minDouble()));
    // In range, a value arrives unchanged only if the round trip keeps it: 3.5 fails on an integer
    // type and gets the whole-numbers note; on a single, 0.1 fails and gets the nearest-value
    // note.
    if (writtenValue(value) == value)
        return {};
    if (type->isInteger())
        return tr("this parameter holds whole numbers only");
    return tr("the nearest value this parameter holds");
}

bool SimulinkParameter::setValue(const QString &memLocString, double real)
{
    (void)memLocString.toInt();
    // The node's false is passed straight on, and nothing is logged then.
    if (!m_node || !m_node->setValue(0, real))
        return false;
    qCDebug(lcSimulinkParameter).nospace()
        << "new parameter value set for parameter: " << name() << " value = " << real;
    return true;
}

bool SimulinkParameter::setValue(const QString &memLocString, double real, double imag)
{
    (void)memLocString.toInt();
    // Only real reaches the node; imag appears in the log alone.
    if (!m_node || !m_node->setValue(0, real))
        return false;
    qCDebug(lcSimulinkParameter).nospace()
        << "new parameter value set for parameter: " << name() << " value = " << real << "+" << imag << "i";
    return true;
}

} // namespace SimulinkDataTypes
