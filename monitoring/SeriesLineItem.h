#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSGGeometry>

#include <array>
#include <vector>

class QSGNode;

// Draws the four lines of a chart in the window's scene graph, over the chart's plot
// area, between the axis limits it is given: new points cost a few thousand vertices
// instead of a picture of the whole plot drawn off screen and blended in each frame.
// A point that is not a finite number breaks its line, as it does in a chart series.
class SeriesLineItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QList<QColor> colors READ colors WRITE setColors NOTIFY colorsChanged)
    Q_PROPERTY(double xMin READ xMin WRITE setXMin NOTIFY rangeChanged)
    Q_PROPERTY(double xMax READ xMax WRITE setXMax NOTIFY rangeChanged)
    Q_PROPERTY(double yMin READ yMin WRITE setYMin NOTIFY rangeChanged)
    Q_PROPERTY(double yMax READ yMax WRITE setYMax NOTIFY rangeChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)

public:
    static constexpr int LineCount = 4;

    explicit SeriesLineItem(QQuickItem *parent = nullptr);

    // Line `line` (0 to 3) through points, in axis values and in x order.
    void setPoints(int line, const QList<QPointF> &points);
    Q_INVOKABLE QList<QPointF> points(int line) const;
    QList<QColor> colors() const { return m_colors; }
    void setColors(const QList<QColor> &colors);
    double xMin() const { return m_xMin; }
    void setXMin(double value) { setRange(m_xMin, value); }
    double xMax() const { return m_xMax; }
    void setXMax(double value) { setRange(m_xMax, value); }
    double yMin() const { return m_yMin; }
    void setYMin(double value) { setRange(m_yMin, value); }
    double yMax() const { return m_yMax; }
    void setYMax(double value) { setRange(m_yMax, value); }
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);

    // The triangles that draw a line through points (x and y in item pixels) of the
    // given width, in place of what out held: two for each segment between finite
    // neighbours, each segment lengthened by half the width at both ends so that the
    // corners close.
    static void lineTriangles(const QList<QPointF> &points, double width, std::vector<QSGGeometry::Point2D> &out);

signals:
    void colorsChanged();
    void rangeChanged();
    void lineWidthChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void setRange(double &limit, double value);
    // Every line is drawn anew in the next frame (its points in pixels changed).
    void redrawAll();
    // Points in axis values to item pixels, in place of what pixels held.
    void toPixels(const QList<QPointF> &points, QList<QPointF> &pixels) const;

    std::array<QList<QPointF>, LineCount> m_points;
    // The lines whose triangles the next frame makes anew; the others keep theirs.
    std::array<bool, LineCount> m_changed{true, true, true, true};
    QList<QColor> m_colors;
    double m_xMin = 0;
    double m_xMax = 1;
    double m_yMin = 0;
    double m_yMax = 1;
    double m_lineWidth = 1;
    // Reused by each frame, so that drawing allocates nothing once they are large enough.
    QList<QPointF> m_pixels;
    std::vector<QSGGeometry::Point2D> m_vertices;
};
