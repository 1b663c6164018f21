#pragma once

#include <QList>
#include <QPen>
#include <QPointer>
#include <QQuickItem>
#include <QSGGeometry>
#include <QVariantList>

#include <vector>

#include <QValueAxis>

// Draws a chart's axes in the window's scene graph, over its plot area: the axis lines
// with their tick marks, the grid and the minor grid, with the ticks and pens of the
// chart's two value axes. It also says where each tick's label goes, for the labels
// beside it. The chart itself then need not draw its axes into a picture of its own,
// which would be blended into every frame of the window.
class ChartAxesItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QValueAxis *xAxis READ xAxis WRITE setXAxis NOTIFY axesChanged)
    Q_PROPERTY(QValueAxis *yAxis READ yAxis WRITE setYAxis NOTIFY axesChanged)
    // How far the tick marks reach out of the plot area.
    Q_PROPERTY(double tickLength READ tickLength WRITE setTickLength NOTIFY tickLengthChanged)
    // The labels of the major ticks, each {position, text}: the position in pixels from
    // the item's left (x axis) or top (y axis).
    Q_PROPERTY(QVariantList xLabels READ xLabels NOTIFY labelsChanged)
    Q_PROPERTY(QVariantList yLabels READ yLabels NOTIFY labelsChanged)

public:
    explicit ChartAxesItem(QQuickItem *parent = nullptr);

    QValueAxis *xAxis() const { return m_xAxis; }
    void setXAxis(QValueAxis *axis) { setAxis(m_xAxis, axis); }
    QValueAxis *yAxis() const { return m_yAxis; }
    void setYAxis(QValueAxis *axis) { setAxis(m_yAxis, axis); }
    double tickLength() const { return m_tickLength; }
    void setTickLength(double length);
    QVariantList xLabels() const { return m_xLabels; }
    QVariantList yLabels() const { return m_yLabels; }

    // The rectangles (two triangles each) of a line from `from` to `to` along one axis
    // of the item, `width` across, drawn in the dashes of the pattern (dash and gap
    // lengths in line widths, as a pen's pattern) or whole for an empty pattern.
    static void straightLine(QPointF from, QPointF to, double width, const QList<qreal> &pattern,
                             std::vector<QSGGeometry::Point2D> &out);

signals:
    void axesChanged();
    void tickLengthChanged();
    void labelsChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    // One kind of line: its pen and the triangles that draw it.
    struct Lines
    {
        QColor color;
        std::vector<QSGGeometry::Point2D> vertices;
    };
    enum LineKind { AxisLines, Grid, MinorGrid, LineKinds };

    void setAxis(QPointer<QValueAxis> &slot, QValueAxis *axis);
    // Ticks, labels and lines are made anew before the next frame, once for all the
    // changes until then (one change of the range moves the minimum, the maximum and
    // the range, one signal each), and never later than that frame: the lines drawn
    // over the axes take a new range at once.
    void scheduleLayout();
    void layout();
    void layoutAxis(const QValueAxis *axis, bool horizontal, Lines (&lines)[LineKinds], QVariantList &labels);

    QPointer<QValueAxis> m_xAxis;
    QPointer<QValueAxis> m_yAxis;
    double m_tickLength = 5;
    QVariantList m_xLabels;
    QVariantList m_yLabels;
    // Each axis draws its own lines, in its own pens.
    Lines m_xLines[LineKinds];
    Lines m_yLines[LineKinds];
    bool m_linesChanged = true;
};
