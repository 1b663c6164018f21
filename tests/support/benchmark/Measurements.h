#pragma once

#include <QtGlobal>

#include <vector>

// The values that one quantity took in the repetitions of a benchmark, in one unit.
// Goal lines read their median: one slow or fast repetition does not decide them.
class Measurements
{
public:
    enum class Unit { MegabytesPerSecond, Milliseconds };

    explicit Measurements(Unit unit)
        : m_unit(unit)
    {
    }

    void add(double value) { m_values.push_back(value); }
    bool isEmpty() const { return m_values.empty(); }
    qsizetype count() const { return qsizetype(m_values.size()); }
    // The middle value; the mean of the two middle ones for an even count.
    double median() const;

    Unit unit() const { return m_unit; }
    // "MB/s" (10^6 bytes per second) or "ms".
    const char *unitName() const;
    // The value with the decimals its unit is read with, and the unit.
    QByteArray format(double value) const;

private:
    Unit m_unit;
    std::vector<double> m_values;
};
