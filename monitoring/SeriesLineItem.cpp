#include "SeriesLineItem.h"

#include <QSGFlatColorMaterial>
#include <QSGGeometry>
#include <QSGGeometryNode>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Far outside any window, and still exact enough in a float: a line to a point
// beyond it keeps its direction closely enough for the few pixels that show.
constexpr double PixelLimit = 1e6;

} // namespace

SeriesLineItem::SeriesLineItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    // Lines to points beyond the axis limits end at the plot's edge.
    setClip(true);
}

void SeriesLineItem::setPoints(int line, const QList<QPointF> &points)
{
    if (line < 0 || line >= LineCount)
        return;
    m_points[size_t(line)] = points;
    m_changed[size_t(line)] = true;
    update();
}

QList<QPointF> SeriesLineItem::points(int line) const
{
    return line >= 0 && line < LineCount ? m_points[size_t(line)] : QList<QPointF>();
}

void SeriesLineItem::setColors(const QList<QColor> &colors)
{
    if (colors == m_colors)
        return;
    m_colors = colors;
    emit colorsChanged();
    update();
}

void SeriesLineItem::setRange(double &limit, double value)
{
    if (limit == value)
        return;
    limit = value;
    emit rangeChanged();
    redrawAll();
}

void SeriesLineItem::setLineWidth(double width)
{
    if (width == m_lineWidth)
        return;
    m_lineWidth = width;
    emit lineWidthChanged();
    redrawAll();
}

void SeriesLineItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        redrawAll();
}

void SeriesLineItem::redrawAll()
{
    m_changed.fill(true);
    update();
}

void SeriesLineItem::toPixels(const QList<QPointF> &points, QList<QPointF> &pixels) const
{
    pixels.clear();
    const double xSpan = m_xMax - m_xMin;
    const double ySpan = m_yMax - m_yMin;
    if (!(xSpan > 0) || !(ySpan > 0) || !std::isfinite(xSpan) || !std::isfinite(ySpan))
        return;
    const double xScale = width() / xSpan;
    const double yScale = height() / ySpan;
    pixels.reserve(points.size());
    // A value far beyond the limits may overflow on its way to pixels: it is still a
    // point, past the edge on its side (on an item of no size, anywhere).
    const auto toPixel = [](double pixel) {
        return std::isnan(pixel) ? 0 : std::clamp(pixel, -PixelLimit, PixelLimit);
    };
    for (const QPointF &point : points) {
        // Not a finite number: it stays one and breaks the line.
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
            pixels.append(point);
            continue;
        }
        pixels.append({toPixel((point.x() - m_xMin) * xScale), toPixel(height() - (point.y() - m_yMin) * yScale)});
    }
}

void SeriesLineItem::lineTriangles(const QList<QPointF> &points, double width, std::vector<QSGGeometry::Point2D> &out)
{
    out.clear();
    if (points.size() < 2 || !(width > 0))
        return;
    out.reserve(size_t(points.size() - 1) * 6);
    const double half = width / 2;
    const auto finite = [](const QPointF &point) { return std::isfinite(point.x()) && std::isfinite(point.y()); };
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF &from = points[i - 1];
        const QPointF &to = points[i];
        if (!finite(from) || !finite(to))
            continue;
        double dx = to.x() - from.x();
        double dy = to.y() - from.y();
        const double length = std::sqrt(dx * dx + dy * dy);
        // A segment of no length still shows its point, as a square.
        if (length > 0) {
            dx *= half / length;
            dy *= half / length;
        } else {
            dx = half;
            dy = 0;
        }
        // Along the segment (dx, dy) and across it (-dy, dx), each half the width.
        const double startX = from.x() - dx;
        const double startY = from.y() - dy;
        const double endX = to.x() + dx;
        const double endY = to.y() + dy;
        const QSGGeometry::Point2D corners[4] = {
            {float(startX - dy), float(startY + dx)},
            {float(startX + dy), float(startY - dx)},
            {float(endX - dy), float(endY + dx)},
            {float(endX + dy), float(endY - dx)},
        };
        for (int corner : {0, 1, 2, 2, 1, 3})
            out.push_back(corners[corner]);
    }
}

QSGNode *SeriesLineItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QSGNode *root = oldNode;
    if (!root) {
        // New nodes (the first frame, or a scene graph made anew) need every line.
        m_changed.fill(true);
        root = new QSGNode;
        for (int i = 0; i < LineCount; ++i) {
            auto *node = new QSGGeometryNode;
            auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
            geometry->setDrawingMode(QSGGeometry::DrawTriangles);
            node->setGeometry(geometry);
            node->setFlag(QSGNode::OwnsGeometry);
            node->setMaterial(new QSGFlatColorMaterial);
            node->setFlag(QSGNode::OwnsMaterial);
            root->appendChildNode(node);
        }
    }
    QSGNode *child = root->firstChild();
    for (size_t i = 0; i < LineCount && child; ++i, child = child->nextSibling()) {
        auto *node = static_cast<QSGGeometryNode *>(child);
        if (std::exchange(m_changed[i], false)) {
            toPixels(m_points[i], m_pixels);
            lineTriangles(m_pixels, m_lineWidth, m_vertices);
            QSGGeometry *geometry = node->geometry();
            geometry->allocate(int(m_vertices.size()));
            std::copy(m_vertices.cbegin(), m_vertices.cend(), geometry->vertexDataAsPoint2D());
            node->markDirty(QSGNode::DirtyGeometry);
        }
        auto *material = static_cast<QSGFlatColorMaterial *>(node->material());
        const QColor color = m_colors.value(qsizetype(i), Qt::black);
        if (material->color() != color) {
            material->setColor(color);
            node->markDirty(QSGNode::DirtyMaterial);
        }
    }
    return root;
}
