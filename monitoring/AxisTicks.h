#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Where a chart's value axis has its ticks and what their labels say: ticks a fixed
// number of them spread over the range, or every interval from an anchor value; minor
// ticks evenly between them. However the axis is set, an axis has a bounded number of
// ticks, so that a tiny interval on a wide range cannot make millions of grid lines.
namespace AxisTicks {

// No axis has more major ticks, nor more minor ticks between two of them.
constexpr int MaxTicks = 200;

// `count` values from min to max, both included (none for fewer than two, or for a
// range that is not finite or runs backwards).
QList<double> fixedTicks(double min, double max, int count);
// The values anchor + k * interval from min to max (none for an interval that is not
// positive, or that would give more than MaxTicks).
QList<double> dynamicTicks(double min, double max, double anchor, double interval);
// `count` values evenly between each two neighbouring major ticks. With an interval
// (dynamic ticks) the stretches before the first and after the last major tick have
// theirs too, as far as they lie within min and max.
QList<double> minorTicks(const QList<double> &majors, double min, double max, int count, double interval = 0);
// The labels of an axis's ticks, in order, in the user's number locale: each value in a
// printf format with one floating-point conversion ("%.4g", "%g s"), with as many more
// digits than the format gives as tell neighbouring ticks apart (ticks a second apart
// after 11.6 days read "1000000" and "1000001", not "1e+06" twice); with the fewest
// digits that read back as the value where the format is anything else.
QStringList labels(const QString &format, const QList<double> &ticks);
// The label of one tick on its own.
QString label(const QString &format, double value);

} // namespace AxisTicks
