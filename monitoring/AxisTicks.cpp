#include "AxisTicks.h"

#include "NumberLocale.h"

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

// printf's digits where a format gives none, and the most a double needs.
constexpr int DefaultPrecision = 6;
constexpr int MostDigits = 17;

// Whether no two neighbouring ticks of different values share a label.
bool tellsApart(const QList<double> &ticks, const QStringList &texts)
{
    for (qsizetype i = 1; i < ticks.size(); ++i)
        if (ticks[i] != ticks[i - 1] && texts[i] == texts[i - 1])
            return false;
    return true;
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
    return labels(format, {value}).constFirst();
}

QStringList labels(const QString &format, const QList<double> &ticks)
{
    // One floating-point conversion, with its flags, width and precision, and no other.
    static const QRegularExpression oneConversion(
        QStringLiteral("^([^%]*)%([-+ #0]{0,4}[0-9]{0,2})(?:\\.([0-9]{1,2}))?([eEfFgG])([^%]*)$"));
    const QRegularExpressionMatch match = oneConversion.match(format);
    const QLocale locale = NumberLocale::ofUser();
    QStringList texts;
    if (!match.hasMatch()) {
        for (double tick : ticks)
            texts.append(NumberLocale::shortest(tick, locale));
        return texts;
    }
    const QString before = match.captured(1);
    const QString flagsAndWidth = match.captured(2);
    const QString conversion = match.captured(4);
    const QString after = match.captured(5);
    const int given = match.captured(3).isEmpty() ? DefaultPrecision : match.captured(3).toInt();
    // The format's digits at least, and as many more as tell neighbouring ticks apart.
    for (int precision = given;; ++precision) {
        const QByteArray number =
            QStringLiteral("%%1.%2%3").arg(flagsAndWidth).arg(precision).arg(conversion).toLatin1();
        texts.clear();
        for (double tick : ticks)
            texts.append(before + NumberLocale::inLocaleMarks(QString::asprintf(number.constData(), tick), locale)
                         + after);
        if (precision >= MostDigits || tellsApart(ticks, texts))
            return texts;
    }
}

} // namespace AxisTicks
