/*
 * Computes the median over a sorted copy, leaving the stored values in their order, and formats
 * values in their unit.
 */
#include "Measurements.h"

#include <QByteArray>

#include <algorithm>

double Measurements::median() const
{
    if (m_values.empty())
        return 0;
    std::vector<double> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    // For {3, 1, 2, 10}, the sorted copy is {1, 2, 3, 10} and middle is 2, so the result is (2 +
    // 3) / 2 = 2.5.
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const char *Measurements::unitName() const
{
    return m_unit == Unit::MegabytesPerSecond ? "MB/s" : "ms";
}

QByteArray Measurements::format(double value) const
{
    return QByteArray::number(value, 'f', m_unit == Unit::MegabytesPerSecond ? 1 : 3) + ' ' + unitName();
}
