#include "RegisteredTest.h"
#include "SeriesLineItem.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using Vertices = std::vector<QSGGeometry::Point2D>;

// The smallest rectangle around some vertices.
QRectF bounds(const Vertices &vertices, size_t from, size_t count)
{
    float left = vertices[from].x;
    float right = left;
    float top = vertices[from].y;
    float bottom = top;
    for (size_t i = from; i < from + count; ++i) {
        left = std::min(left, vertices[i].x);
        right = std::max(right, vertices[i].x);
        top = std::min(top, vertices[i].y);
        bottom = std::max(bottom, vertices[i].y);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace

class tst_SeriesLineItem : public QObject
{
    Q_OBJECT

private slots:
    // Two triangles for each segment between finite points, lengthened by half the
    // width at both ends; a point that is not a finite number breaks the line.
    void trianglesOfALine_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<double>("width");
        // The rectangle around each segment's two triangles, in order.
        QTest::addColumn<QList<QRectF>>("segments");

        QTest::newRow("no point") << QList<QPointF>{} << 2.0 << QList<QRectF>{};
        QTest::newRow("one point") << QList<QPointF>{{1, 1}} << 2.0 << QList<QRectF>{};
        QTest::newRow("no width") << QList<QPointF>{{0, 0}, {10, 0}} << 0.0 << QList<QRectF>{};
        QTest::newRow("across") << QList<QPointF>{{10, 10}, {20, 10}} << 2.0 << QList<QRectF>{{9, 9, 12, 2}};
        QTest::newRow("down and across") << QList<QPointF>{{5, 0}, {5, 10}, {15, 10}} << 4.0
                                         << QList<QRectF>{{3, -2, 4, 14}, {3, 8, 14, 4}};
        QTest::newRow("a point twice: a square")
            << QList<QPointF>{{5, 5}, {5, 5}} << 2.0 << QList<QRectF>{{4, 4, 2, 2}};
        QTest::newRow("NaN breaks the line") << QList<QPointF>{{0, 0}, {10, 0}, {NaN, 0}, {20, 0}, {30, 0}} << 2.0
                                             << QList<QRectF>{{-1, -1, 12, 2}, {19, -1, 12, 2}};
        QTest::newRow("infinity breaks the line")
            << QList<QPointF>{{0, 0}, {Inf, Inf}, {20, 0}} << 2.0 << QList<QRectF>{};
    }

    void trianglesOfALine()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(double, width);
        QFETCH(QList<QRectF>, segments);
        Vertices vertices{{1, 2}};
        SeriesLineItem::lineTriangles(points, width, vertices);
        QCOMPARE(vertices.size(), size_t(segments.size()) * 6);
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const QRectF box = bounds(vertices, size_t(i) * 6, 6);
            QVERIFY2(std::abs(box.left() - segments[i].left()) < 1e-4 && std::abs(box.top() - segments[i].top()) < 1e-4
                         && std::abs(box.width() - segments[i].width()) < 1e-4
                         && std::abs(box.height() - segments[i].height()) < 1e-4,
                     qPrintable(QStringLiteral("segment %1: %2,%3 %4x%5")
                                    .arg(i)
                                    .arg(box.left())
                                    .arg(box.top())
                                    .arg(box.width())
                                    .arg(box.height())));
        }
    }

    // Drawn in a window: each line in its colour at its axis values, broken where a
    // value is missing, and cut at the plot's edge where it runs past the limits.
    void linesOnScreen()
    {
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(200, 100);
        SeriesLineItem lines(window.contentItem());
        lines.setPosition({50, 25});
        lines.setSize({100, 50});
        lines.setXMin(0);
        lines.setXMax(10);
        lines.setYMin(0);
        lines.setYMax(10);
        lines.setLineWidth(3);
        lines.setColors({QColor(Qt::red), QColor(Qt::blue)});
        // The red one at 2 with a gap from 4 to 6, the blue one from 5 far above the top.
        lines.setPoints(0, {{0, 2}, {4, 2}, {NaN, 2}, {6, 2}, {10, 2}});
        lines.setPoints(1, {{0, 5}, {10, 5}, {10, 1e308}});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
            QSKIP("Qt Quick's software renderer draws no geometry of its own");
        QImage picture;
        QTRY_VERIFY((picture = window.grabWindow()).pixelColor(100, 50) == QColor(Qt::blue));

        // Values to window pixels: x 50 + 10 a unit, y 75 - 5 a unit.
        QCOMPARE(picture.pixelColor(60, 65), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(60, 66), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(140, 64), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(100, 65), QColor(Qt::white)); // the gap
        QCOMPARE(picture.pixelColor(60, 60), QColor(Qt::white));
        QCOMPARE(picture.pixelColor(60, 50), QColor(Qt::blue));
        // The blue line's last segment runs up the right edge and stops at the plot's top.
        QCOMPARE(picture.pixelColor(149, 30), QColor(Qt::blue));
        QCOMPARE(picture.pixelColor(149, 20), QColor(Qt::white));
        QCOMPARE(picture.pixelColor(151, 30), QColor(Qt::white));

        // New points and a new range are drawn in the next frame.
        lines.setPoints(0, {});
        lines.setYMax(20);
        QTRY_VERIFY((picture = window.grabWindow()).pixelColor(60, 65) == QColor(Qt::white));
        QCOMPARE(picture.pixelColor(60, 62), QColor(Qt::blue));
    }
};

HALVORA_TEST_MAIN(tst_SeriesLineItem)
#include "tst_SeriesLineItem.moc"
