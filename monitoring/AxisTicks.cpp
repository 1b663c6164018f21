#include "AxisTicks.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// A tick computed a rounding error away from zero is zero: its label says "0", not
// "-1.776e-15".
double snapToZero(double value, double step)
{
    return std::abs(value) < std::abs(step) * 1e-9 ? 0.0 : value;
}

// A range whose width is a finite number too: -1e308 to 1e308 is not.
bool validRange(double min, double max)
{
    return std::isfinite(min) && std::isfinite(max) && min <= max && std::isfinite(max - min);
}

} // namespace

namespace AxisTicks {

QList<double> fixedTicks(double min, double max, int count)
{
    QList<double> ticks;
    if (!validRange(min, max) || count < 2)
        return ticks;
    count = std::min(count, MaxTicks);
    const double step = (max - min) / (count - 1);
    ticks.reserve(count);
    for (int i = 0; i < count; ++i)
        ticks.append(i == count - 1 ? max : snapToZero(min + i * step, step));
    return ticks;
}

QList<double> dynamicTicks(double min, double max, double anchor, double interval)
{
    QList<double> ticks;
    if (!validRange(min, max) || !std::isfinite(anchor) || !(interval > 0) || !std::isfinite(interval))
        return ticks;
    const double first = std::ceil((min - anchor) / interval);
    const double last = std::floor((max - anchor) / interval);
    if (!std::isfinite(first) || !std::isfinite(last) || last - first + 1 > MaxTicks)
        return ticks;
    for (double k = first; k <= last; ++k)
        ticks.append(snapToZero(anchor + k * interval, interval));
    return ticks;
}

QList<double> minorTicks(const QList<double> &majors, double min, double max, int count, double interval)
{
    QList<double> ticks;
    if (count < 1 || !validRange(min, max))
        return ticks;
    count = std::min(count, MaxTicks);
    const auto between = [&](double from, double to) {
        const double step = (to - from) / (count + 1);
        for (int i = 1; i <= count; ++i) {
            const double value = from + i * step;
            if (value > min && value < max)
                ticks.append(snapToZero(value, step));
        }
    };
    const bool stretchesAtTheEnds = interval > 0 && std::isfinite(interval) && !majors.isEmpty();
    if (stretchesAtTheEnds && majors.first() > min)
        between(majors.first() - interval, majors.first());
    for (qsizetype i = 1; i < majors.size(); ++i)
        between(majors[i - 1], majors[i]);
    if (stretchesAtTheEnds && majors.last() < max)
        between(majors.last(), majors.last() + interval);
    return ticks;
}

QString label(const QString &format, double value)
{
    // One floating-point conversion, with its flags, width and precision, and no other.
    static const QRegularExpression oneConversion(
        QStringLiteral("^[^%]*%[-+ #0]{0,4}[0-9]{0,2}(\\.[0-9]{1,2})?[eEfFgG][^%]*$"));
    if (oneConversion.match(format).hasMatch())
        return QString::asprintf(format.toLatin1().constData(), value);
    return QString::number(value);
}

} // namespace AxisTicks
