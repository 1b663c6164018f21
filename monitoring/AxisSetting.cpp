#include "AxisSetting.h"

#include "AxisTicks.h"

#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// A step of this many parts of the values' size still moves them by thousands of
// their smallest differences.
constexpr double SmallestRelativeStep = 1e-12;

bool drawableRange(double min, double max)
{
    return std::isfinite(min) && std::isfinite(max) && min <= max && std::isfinite(max - min);
}

} // namespace

namespace AxisSetting {

double boundedInterval(double min, double max, double interval)
{
    const double span = max - min;
    const double magnitude = std::max(std::abs(min), std::abs(max));
    double bounded = std::max({interval, span / AxisTicks::MaxTicks, magnitude * SmallestRelativeStep});
    // A range of one value still needs a step that moves it.
    if (!(bounded > 0))
        bounded = 1;
    return bounded;
}

bool apply(QAbstractAxis *axis, double min, double max, Ticks ticks)
{
    if (!axis || !drawableRange(min, max))
        return false;
    auto *valueAxis = qobject_cast<QValueAxis *>(axis);
    if (!valueAxis) {
        axis->setRange(min, max);
        return true;
    }
    const bool rangeChanges = valueAxis->min() != min || valueAxis->max() != max;
    if (!ticks.dynamic) {
        // Fixed ticks are counted, not stepped: any range is safe once they are on.
        valueAxis->setTickType(QValueAxis::TicksFixed);
        valueAxis->setTickCount(std::clamp(valueAxis->tickCount(), 2, AxisTicks::MaxTicks));
        if (rangeChanges)
            valueAxis->setRange(min, max);
        return true;
    }
    const double interval = boundedInterval(min, max, std::isfinite(ticks.interval) ? ticks.interval : 0);
    const double anchor = std::isfinite(ticks.anchor) ? ticks.anchor : min;
    if (valueAxis->tickType() != QValueAxis::TicksDynamic) {
        // The step is not used until the ticks are dynamic: range and step first.
        valueAxis->setTickAnchor(anchor);
        valueAxis->setTickInterval(interval);
        if (rangeChanges)
            valueAxis->setRange(min, max);
        valueAxis->setTickType(QValueAxis::TicksDynamic);
        return true;
    }
    // A wider step goes on before its range, a narrower one after it: in between, the
    // axis holds the old range at the wider step or the new range at the wider step,
    // never fewer ticks' worth of step than either end.
    if (interval >= valueAxis->tickInterval()) {
        valueAxis->setTickInterval(interval);
        valueAxis->setTickAnchor(anchor);
        if (rangeChanges)
            valueAxis->setRange(min, max);
    } else {
        if (rangeChanges)
            valueAxis->setRange(min, max);
        valueAxis->setTickAnchor(anchor);
        valueAxis->setTickInterval(interval);
    }
    return true;
}

} // namespace AxisSetting
