/*
 * Walks once over the points that reach from just before x0 to just after x1. It groups
 * consecutive points by column index, floor((x - x0) * columns / (x1 - x0)). A Column keeps
 * pointers into points to the lowest point, the highest point and the first NaN of its group. It
 * appends them, in list order, when the index changes. The binary searches need points sorted by
 * x.
 */
#include "ColumnDecimation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// One column's points to keep.
struct Column
{
    double index = 0;
    const QPointF *low = nullptr;
    const QPointF *high = nullptr;
    const QPointF *notANumber = nullptr;

    // NaN is checked first because every comparison with it is false. The strict comparisons keep
    // the earliest of equal values.
    void take(const QPointF &point)
    {
        if (std::isnan(point.y())) {
            if (!notANumber)
                notANumber = &point;
            return;
        }
        if (!low || point.y() < low->y())
            low = &point;
        if (!high || point.y() > high->y())
            high = &point;
    }

    void appendTo(QList<QPointF> &out) const
    {
        // A lone value, or one all the same, is appended once.
        std::array<const QPointF *, 3> kept{low, high != low ? high : nullptr, notANumber};
        // Pointers into one list in time order: their order is the points' order.
        std::sort(kept.begin(), kept.end(), [](const QPointF *a, const QPointF *b) {
            return a && (!b || a < b); // absent ones last
        });
        for (const QPointF *point : kept)
            if (point)
                out.append(*point);
    }
};

} // namespace

void decimateToColumns(const QList<QPointF> &points, double x0, double x1, int columns, QList<QPointF> &out)
{
    out.clear();
    if (points.isEmpty() || columns < 1 || !(x1 > x0))
        return;
    const auto byX = [](const QPointF &point, double x) { return point.x() < x; };
    // The first point at or after x0, then one step back to the point before it.
    auto first = std::lower_bound(points.cbegin(), points.cend(), x0, byX);
    if (first != points.cbegin())
        --first;
    auto last = std::upper_bound(first, points.cend(), x1,
                                 [](double x, const QPointF &point) { return x < point.x(); });
    if (last != points.cend())
        ++last;
    // With 100 columns over 0..10, the scale is 10 and x 3.27 falls in column 32. The point before
    // x0 gets a negative index, so it forms a column of its own.
    const double scale = double(columns) / (x1 - x0);
    Column column;
    for (auto point = first; point != last; ++point) {
        const double index = std::floor((point->x() - x0) * scale);
        if (point == first || index != column.index) {
            if (point != first)
                column.appendTo(out);
            // Aggregate initialisation resets all three pointers with the new index.
            column = Column{index};
        }
        column.take(*point);
    }
    // The range is never empty: the step back or the step on keeps one point even when every point
    // lies outside x0..x1.
    column.appendTo(out);
}
