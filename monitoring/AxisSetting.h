#pragma once

class QAbstractAxis;

// Puts a range and its ticks on a chart's axis. A chart lays out every tick and its
// label before it draws again, stepping from tick to tick: a small step over a wide
// range is millions of labels, and a step too small to move a value of the range's
// size never ends. So every range and step a chart's axis gets goes through here,
// which widens the step to keep at most AxisTicks::MaxTicks ticks, and changes range
// and step in the order that keeps every state in between within that bound too.
namespace AxisSetting {

struct Ticks
{
    // Dynamic ticks lie on anchor + k * interval; fixed ones are the axis' tick count
    // spread over the range.
    bool dynamic = false;
    double anchor = 0;
    double interval = 0;
};

// The interval for a range that keeps the ticks within the bound: at least the
// given one, a MaxTicks-th of the range, and a step that still moves a value at the
// ends of the range.
double boundedInterval(double min, double max, double interval);

// Sets the range [min, max] and the ticks on axis; a value axis gets its ticks, any
// other only its range. A range that is not finite, runs backwards or is wider than
// a double holds is not put on the axis (false then). Settings the axis already has
// are left alone, so that an unchanged frame changes nothing.
bool apply(QAbstractAxis *axis, double min, double max, Ticks ticks);

} // namespace AxisSetting
