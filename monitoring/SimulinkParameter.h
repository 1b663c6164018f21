#pragma once

#include "SimulinkVariable.h"

namespace monitoring {
class ParameterNode;
}

namespace SimulinkDataTypes {

// A block or model parameter as QML sees it: the value the board last reported,
// whether writes are still unconfirmed, and writing a new value.
class SimulinkParameter : public SimulinkVariable
{
    Q_OBJECT
    Q_PROPERTY(SimulinkDataTypes::SimulinkParameter *self READ self CONSTANT)
    Q_PROPERTY(double currentValue READ currentValue NOTIFY currentDataChanged)
    Q_PROPERTY(bool sync READ sync NOTIFY syncStatusChanged)
    Q_PROPERTY(bool writable READ writable CONSTANT)
    // The significant digits the parameter's type holds: 17 for a double (and the
    // doubles a fixed-point type stands for), 9 for a single, and for an integer type
    // those of its largest value, so that every value it holds is written out whole.
    Q_PROPERTY(int significantDigits READ significantDigits CONSTANT)

public:
    SimulinkParameter(QObject *parent, monitoring::ParameterNode *node);
    ~SimulinkParameter() override;

    uint16_t referenceId() const override;
    uint16_t modelReferenceIndex() const override;
    uint16_t elementSize() const override;
    void detach() override;

    SimulinkParameter *self() { return this; }
    // Element 0 as the board reports it; NaN once detached or without elements.
    double currentValue() const;
    bool sync() const;
    // Whether a value can be sent: false for a parameter of no elements.
    bool writable() const { return m_writable; }
    int significantDigits() const;
    // The value element 0 holds once value is written: clamped into the type's range,
    // truncated or rounded to a value the type holds. NaN where a write carries no
    // single value (a complex type) or without a type.
    Q_INVOKABLE double writtenValue(double value) const;
    // Whether value lies within the range of the parameter's type (true without a
    // type): a value beyond it is cut back to the type's bound.
    Q_INVOKABLE bool inRange(double value) const;
    // Why value would reach the board as another value (above the type's range, a
    // fraction of an integer type, between the values a single or a fixed-point type
    // holds); empty when it would arrive as it is.
    Q_INVOKABLE QString writeNote(double value) const;

    // Writes element 0 (memLocString is read and not used); false when nothing was
    // sent.
    Q_INVOKABLE bool setValue(const QString &memLocString, double real);
    // The same; only the real part reaches the board.
    Q_INVOKABLE bool setValue(const QString &memLocString, double real, double imag);

signals:
    void syncStatusChanged();
    void currentDataChanged(double real);
    // The board refused a value sent; currentValue is the board's value again.
    void writeRefused();

private:
    monitoring::ParameterNode *m_node;
    bool m_writable;
};

} // namespace SimulinkDataTypes
