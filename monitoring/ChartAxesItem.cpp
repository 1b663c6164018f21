/*
 * Turns a chart's two value axes into scene-graph triangles and label positions. Any change to an
 * axis, to the tick length or to the item's size calls polish(). updatePolish then lays out both
 * axes: for each of its three kinds of line it fills one colour and a vertex list, and it fills
 * that axis's label list. It also sets m_linesChanged. updatePaintNode copies all six vertex lists
 * into one coloured geometry, and only when that flag is set. straightLine turns each line into
 * rectangles, split into dashes where the pen has a pattern.
 */
#include "ChartAxesItem.h"

#include "AxisTicks.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// No line has more dashes than this; a longer line is drawn whole.
constexpr int MaxDashes = 2000;

double penWidth(const QPen &pen)
{
    return std::max(1.0, pen.widthF());
}

// The dash pattern of a pen, empty for a solid one.
QList<qreal> dashesOf(const QPen &pen)
{
    // Named dash styles and custom ones both come back from dashPattern() as lengths in pen
    // widths, which straightLine scales by the width.
    return pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen ? QList<qreal>() : pen.dashPattern();
}

} // namespace

ChartAxesItem::ChartAxesItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents, true);
}

void ChartAxesItem::setAxis(QPointer<QValueAxis> &slot, QValueAxis *axis)
{
    // Setting the axis already held emits nothing and schedules no layout.
    if (slot == axis)
        return;
    // Drops every connection from the old axis to this item, so an axis swapped out no longer
    // schedules layouts here.
    if (slot)
        disconnect(slot, nullptr, this, nullptr);
    slot = axis;
    if (axis) {
        // Everything of an axis that moves its ticks, its labels or its lines.
        connect(axis, &QValueAxis::rangeChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QValueAxis::tickCountChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QValueAxis::minorTickCountChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QValueAxis::tickIntervalChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QValueAxis::tickAnchorChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QValueAxis::tickTypeChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QValueAxis::labelFormatChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::visibleChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::lineVisibleChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::linePenChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::colorChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::gridVisibleChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::minorGridVisibleChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::gridLinePenChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::minorGridLinePenChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::gridLineColorChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::minorGridLineColorChanged, this, &ChartAxesItem::scheduleLayout);
        connect(axis, &QAbstractAxis::labelsVisibleChanged, this, &ChartAxesItem::scheduleLayout);
    }
    // Both axis properties share this one notify signal.
    emit axesChanged();
    scheduleLayout();
}

void ChartAxesItem::setTickLength(double length)
{
    if (length == m_tickLength)
        return;
    m_tickLength = length;
    emit tickLengthChanged();
    scheduleLayout();
}

void ChartAxesItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Lines are in item coordinates, so a move alone changes nothing.
    if (newGeometry.size() != oldGeometry.size())
        scheduleLayout();
}

void ChartAxesItem::scheduleLayout()
{
    // Many calls before the next frame lead to a single updatePolish.
    polish();
}

void ChartAxesItem::updatePolish()
{
    layout();
}

void ChartAxesItem::layout()
{
    QVariantList xLabels;
    QVariantList yLabels;
    layoutAxis(m_xAxis, true, m_xLines, xLabels);
    layoutAxis(m_yAxis, false, m_yLines, yLabels);
    // The lines were rebuilt above, so they are always marked for the render side. Labels are
    // emitted only when they differ, so that unchanged labels cost the QML side nothing.
    m_linesChanged = true;
    update();
    if (xLabels != m_xLabels || yLabels != m_yLabels) {
        m_xLabels = xLabels;
        m_yLabels = yLabels;
        emit labelsChanged();
    }
}

void ChartAxesItem::layoutAxis(const QValueAxis *axis, bool horizontal, Lines (&lines)[LineKinds], QVariantList &labels)
{
    // Cleared first, so that a missing or hidden axis leaves no lines from its last layout.
    for (Lines &kind : lines)
        kind.vertices.clear();
    const double length = horizontal ? width() : height();
    const double across = horizontal ? height() : width();
    // The negated comparison also rejects a NaN size.
    if (!axis || !axis->isVisible() || !(length > 0))
        return;
    const double min = axis->min();
    const double max = axis->max();
    const bool dynamic = axis->tickType() == QValueAxis::TicksDynamic;
    const QList<double> majors = dynamic ? AxisTicks::dynamicTicks(min, max, axis->tickAnchor(), axis->tickInterval())
                                         : AxisTicks::fixedTicks(min, max, axis->tickCount());
    // Fixed ticks pass no interval, so minor ticks fall only between major ones.
    const QList<double> minors = AxisTicks::minorTicks(majors, min, max, axis->minorTickCount(),
                                                       dynamic ? axis->tickInterval() : 0);
    // Along the axis: from the left, or from the bottom up.
    const auto position = [&](double value) {
        // With min 0, max 10 and length 200, value 2.5 is at 50; on the y axis it is at 150,
        // counted from the top.
        const double along = (value - min) / (max - min) * length;
        return horizontal ? along : length - along;
    };
    // A line across the plot at a position along the axis, from `from` to `to` across it
    // (0 is the axis' own side: the bottom, or the left). Its middle is half a pixel on,
    // so that a line one pixel wide at a whole position covers that pixel, as a chart's
    // own lines do, rather than two halves.
    const auto lineAcross = [&](double at, double from, double to, const QPen &pen, Lines &out) {
        at += 0.5;
        // On the x axis, across is measured up from the bottom edge. Tick marks run from
        // -m_tickLength to 0, so they reach below the item on the x axis and left of it on the y
        // axis.
        const QPointF start = horizontal ? QPointF(at, across - from) : QPointF(from, at);
        const QPointF end = horizontal ? QPointF(at, across - to) : QPointF(to, at);
        straightLine(start, end, penWidth(pen), dashesOf(pen), out.vertices);
    };

    // The max > min checks keep position from dividing by a zero-width range.
    if (axis->isMinorGridLineVisible() && max > min) {
        const QPen pen = axis->minorGridLinePen();
        lines[MinorGrid].color = pen.color();
        for (double value : minors)
            lineAcross(position(value), 0, across, pen, lines[MinorGrid]);
    }
    if (axis->isGridLineVisible() && max > min) {
        const QPen pen = axis->gridLinePen();
        lines[Grid].color = pen.color();
        for (double value : majors)
            lineAcross(position(value), 0, across, pen, lines[Grid]);
    }
    if (axis->isLineVisible()) {
        const QPen pen = axis->linePen();
        lines[AxisLines].color = pen.color();
        // The axis line runs along the bottom edge or the left edge, half a pixel in, and is
        // always solid whatever the pen's style.
        const QPointF start = horizontal ? QPointF(0, across + 0.5) : QPointF(0.5, 0);
        const QPointF end = horizontal ? QPointF(length, across + 0.5) : QPointF(0.5, length);
        straightLine(start, end, penWidth(pen), {}, lines[AxisLines].vertices);
        if (max > min) {
            for (double value : majors)
                lineAcross(position(value), -m_tickLength, 0, pen, lines[AxisLines]);
        }
    }
    if (axis->labelsVisible() && max > min) {
        const QStringList texts = AxisTicks::labels(axis->labelFormat(), majors);
        for (qsizetype i = 0; i < majors.size(); ++i)
            labels.append(QVariantMap{{QStringLiteral("position"), position(majors[i])},
                                      {QStringLiteral("text"), texts[i]}});
    }
}

void ChartAxesItem::straightLine(QPointF from, QPointF to, double width, const QList<qreal> &pattern,
                                 std::vector<QSGGeometry::Point2D> &out)
{
    // The line is taken to be parallel to one of the item's axes: an equal x means vertical,
    // anything else horizontal at from's y.
    const bool vertical = from.x() == to.x();
    double start = vertical ? std::min(from.y(), to.y()) : std::min(from.x(), to.x());
    const double end = vertical ? std::max(from.y(), to.y()) : std::max(from.x(), to.x());
    const double middle = vertical ? from.x() : from.y();
    const double half = width / 2;
    // Each rectangle is two triangles, corners 0-1-2 and 2-1-3, which share the diagonal from 1 to
    // 2.
    const auto rectangle = [&](double begin, double finish) {
        const float a0 = float(begin);
        const float a1 = float(finish);
        const float b0 = float(middle - half);
        const float b1 = float(middle + half);
        const QSGGeometry::Point2D corners[4] = {
            vertical ? QSGGeometry::Point2D{b0, a0} : QSGGeometry::Point2D{a0, b0},
            vertical ? QSGGeometry::Point2D{b1, a0} : QSGGeometry::Point2D{a0, b1},
            vertical ? QSGGeometry::Point2D{b0, a1} : QSGGeometry::Point2D{a1, b0},
            vertical ? QSGGeometry::Point2D{b1, a1} : QSGGeometry::Point2D{a1, b1},
        };
        for (int corner : {0, 1, 2, 2, 1, 3})
            out.push_back(corners[corner]);
    };
    // Zero-length and non-finite lines add no vertices.
    if (!(end > start) || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(middle))
        return;
    // Negative entries count as zero. For a pattern {4, 2} at width 1.5 the period is 9, so a
    // 900-pixel line holds 100 periods.
    double period = 0;
    for (qreal part : pattern)
        period += std::max(0.0, double(part)) * width;
    // A single entry, an all-zero pattern, or more than MaxDashes periods draws one whole
    // rectangle.
    if (pattern.size() < 2 || !(period > 0) || (end - start) / period > MaxDashes) {
        rectangle(start, end);
        return;
    }
    // The loop cycles through the pattern and clips the last dash at the end. Pattern {4, 2} at
    // width 1 over 0..10 draws 0-4 and 6-10. A positive period guarantees that start moves on.
    for (qsizetype i = 0; start < end; i = (i + 1) % pattern.size()) {
        const double part = std::max(0.0, double(pattern[i])) * width;
        // Even entries are dashes, odd ones the gaps between them.
        if (i % 2 == 0 && part > 0)
            rectangle(start, std::min(end, start + part));
        start += part;
    }
}

QSGNode *ChartAxesItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // All lines are one piece of geometry, each vertex in its pen's colour: a software
    // rasterizer pays for every draw call.
    auto *node = static_cast<QSGGeometryNode *>(oldNode);
    // There is no node on the first frame, or after the scene graph dropped it. The new, empty
    // geometry must be filled, whatever the flag said.
    if (!node) {
        m_linesChanged = true;
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    // Reads and clears the flag in one step; unchanged lines keep the geometry as it is.
    if (!std::exchange(m_linesChanged, false))
        return node;
    // The minor grid under the grid, and the axis lines over both; x's over y's.
    const Lines *order[2 * LineKinds] = {&m_yLines[MinorGrid], &m_xLines[MinorGrid], &m_yLines[Grid],
                                         &m_xLines[Grid],      &m_yLines[AxisLines], &m_xLines[AxisLines]};
    // The total across all six lists, so the geometry is allocated once at its final size.
    size_t count = 0;
    for (const Lines *lines : order)
        count += lines->vertices.size();
    QSGGeometry *geometry = node->geometry();
    geometry->allocate(int(count));
    QSGGeometry::ColoredPoint2D *out = geometry->vertexDataAsColoredPoint2D();
    for (const Lines *lines : order) {
        // The material takes colours premultiplied by their alpha.
        const int alpha = lines->color.alpha();
        // For example, red 255 at alpha 128 becomes 128.
        const auto premultiplied = [alpha](int channel) { return uchar(channel * alpha / 255); };
        const uchar red = premultiplied(lines->color.red());
        const uchar green = premultiplied(lines->color.green());
        const uchar blue = premultiplied(lines->color.blue());
        for (const QSGGeometry::Point2D &vertex : lines->vertices)
            (out++)->set(vertex.x, vertex.y, red, green, blue, uchar(alpha));
    }
    // Without this the renderer keeps drawing the old vertex buffer.
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}
