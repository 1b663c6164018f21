#include "AxisTicks.h"
#include "ChartAxesItem.h"
#include "RegisteredTest.h"

#include <QApplication>
#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QValueAxis>

#include <cmath>
#include <limits>

namespace {

using Stretches = QList<QPair<double, double>>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Values = QList<double>;

bool sameValues(const Values &a, const Values &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > 1e-9 * std::max(1.0, std::abs(b[i])))
            return false;
    }
    return true;
}

QString listed(const Values &values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'g', 12);
    return texts.join(QLatin1Char(' '));
}

// The [begin, end) stretches along a line that the triangles of straightLine() cover.
Stretches dashes(const std::vector<QSGGeometry::Point2D> &vertices, bool vertical)
{
    Stretches stretches;
    for (size_t i = 0; i + 6 <= vertices.size(); i += 6) {
        double begin = 1e300;
        double end = -1e300;
        for (size_t v = i; v < i + 6; ++v) {
            const double along = vertical ? vertices[v].y : vertices[v].x;
            begin = std::min(begin, along);
            end = std::max(end, along);
        }
        stretches.append({begin, end});
    }
    return stretches;
}

} // namespace

class tst_ChartAxesItem : public QObject
{
    Q_OBJECT

private slots:
    void majorTicks_data()
    {
        QTest::addColumn<bool>("dynamic");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("anchor");
        QTest::addColumn<double>("interval");
        QTest::addColumn<Values>("ticks");

        QTest::newRow("five over the range")
            << false << -38.3233 << 114.9699 << 5 << 0.0 << 0.0 << Values{-38.3233, 0, 38.3233, 76.6466, 114.9699};
        QTest::newRow("a range of no width") << false << 3.0 << 3.0 << 3 << 0.0 << 0.0 << Values{3, 3, 3};
        QTest::newRow("one tick is none") << false << 0.0 << 1.0 << 1 << 0.0 << 0.0 << Values{};
        QTest::newRow("backwards") << false << 1.0 << 0.0 << 5 << 0.0 << 0.0 << Values{};
        QTest::newRow("not a number") << false << NaN << 1.0 << 5 << 0.0 << 0.0 << Values{};
        QTest::newRow("too wide for a number") << false << -1e308 << 1e308 << 5 << 0.0 << 0.0 << Values{};
        QTest::newRow("too wide, dynamic") << true << -1e308 << 1e308 << 0 << 0.0 << 1e300 << Values{};
        QTest::newRow("every second from zero")
            << true << 60.0 << 70.0 << 0 << 0.0 << 1.0 << Values{60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70};
        QTest::newRow("from an anchor inside") << true << 0.0 << 3.0 << 0 << 0.5 << 1.0 << Values{0.5, 1.5, 2.5};
        QTest::newRow("an anchor far out")
            << true << -0.25 << 0.25 << 0 << -1000.0 << 0.1 << Values{-0.2, -0.1, 0, 0.1, 0.2};
        QTest::newRow("no interval") << true << 0.0 << 10.0 << 0 << 0.0 << 0.0 << Values{};
        QTest::newRow("an interval that is not a number") << true << 0.0 << 10.0 << 0 << 0.0 << NaN << Values{};
        // A millionth of a second on an hour's range would be billions of grid lines.
        QTest::newRow("too fine an interval") << true << 0.0 << 3600.0 << 0 << 0.0 << 1e-6 << Values{};
    }

    void majorTicks()
    {
        QFETCH(bool, dynamic);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, count);
        QFETCH(double, anchor);
        QFETCH(double, interval);
        QFETCH(Values, ticks);
        const Values found = dynamic ? AxisTicks::dynamicTicks(min, max, anchor, interval)
                                     : AxisTicks::fixedTicks(min, max, count);
        QVERIFY2(sameValues(found, ticks), qPrintable(listed(found)));
    }

    void minorTicks_data()
    {
        QTest::addColumn<Values>("majors");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("interval");
        QTest::addColumn<Values>("ticks");

        QTest::newRow("one between") << Values{0, 2, 4} << 0.0 << 4.0 << 1 << 0.0 << Values{1, 3};
        QTest::newRow("three between") << Values{0, 4} << 0.0 << 4.0 << 3 << 0.0 << Values{1, 2, 3};
        QTest::newRow("none asked") << Values{0, 2, 4} << 0.0 << 4.0 << 0 << 0.0 << Values{};
        // With an interval, the stretches before the first and after the last major tick
        // have theirs as far as the range goes.
        QTest::newRow("at the ends too") << Values{1, 2} << 0.2 << 2.8 << 1 << 1.0 << Values{0.5, 1.5, 2.5};
        QTest::newRow("not beyond the range") << Values{1, 2} << 0.7 << 2.2 << 1 << 1.0 << Values{1.5};
    }

    void minorTicks()
    {
        QFETCH(Values, majors);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, count);
        QFETCH(double, interval);
        QFETCH(Values, ticks);
        const Values found = AxisTicks::minorTicks(majors, min, max, count, interval);
        QVERIFY2(sameValues(found, ticks), qPrintable(listed(found)));
    }

    // The axis' printf format for a floating-point value; any other format (an integer
    // or string conversion would read the value as something it is not) gives the
    // plain number.
    void labels_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");

        QTest::newRow("four digits") << "%.4g" << 76.6466 << "76.65";
        QTest::newRow("four digits, negative") << "%.4g" << -38.3233 << "-38.32";
        QTest::newRow("whole") << "%.4g" << 115.0 << "115";
        QTest::newRow("shortest") << "%g" << 61.0 << "61";
        QTest::newRow("with a unit") << "%.2f V" << 1.5 << "1.50 V";
        QTest::newRow("an integer conversion") << "%d" << 2.5 << "2.5";
        QTest::newRow("a string conversion") << "%s" << 2.5 << "2.5";
        QTest::newRow("two conversions") << "%g %g" << 2.5 << "2.5";
        QTest::newRow("no conversion") << "" << 2.5 << "2.5";
    }

    void labels()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(AxisTicks::label(format, value), text);
    }

    // A tick one rounding error away from zero is labelled zero.
    void roundingErrorsAtZero()
    {
        const Values ticks = AxisTicks::fixedTicks(-0.3, 0.6, 4);
        QCOMPARE(ticks.size(), 4);
        QCOMPARE(AxisTicks::label(QStringLiteral("%.4g"), ticks[1]), QStringLiteral("0"));
        const Values dynamicTicks = AxisTicks::dynamicTicks(-0.3, 0.3, 0.1, 0.1);
        QVERIFY(dynamicTicks.contains(0.0));
    }

    void dashedLines_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<qreal>>("pattern");
        QTest::addColumn<Stretches>("stretches");

        QTest::newRow("solid") << QPointF(0, 5) << QPointF(10, 5) << 1.0 << QList<qreal>{} << Stretches{{0, 10}};
        QTest::newRow("dashes of 4 and gaps of 2")
            << QPointF(0, 5) << QPointF(10, 5) << 1.0 << QList<qreal>{4, 2} << Stretches{{0, 4}, {6, 10}};
        QTest::newRow("in line widths") << QPointF(0, 5) << QPointF(20, 5) << 2.0 << QList<qreal>{4, 2}
                                        << Stretches{{0, 8}, {12, 20}};
        QTest::newRow("upwards") << QPointF(3, 10) << QPointF(3, 0) << 1.0 << QList<qreal>{3, 2}
                                 << Stretches{{0, 3}, {5, 8}};
        QTest::newRow("a pattern of no length")
            << QPointF(0, 5) << QPointF(10, 5) << 1.0 << QList<qreal>{0, 0} << Stretches{{0, 10}};
        QTest::newRow("no length") << QPointF(4, 5) << QPointF(4, 5) << 1.0 << QList<qreal>{} << Stretches{};
        QTest::newRow("not a number") << QPointF(0, 5) << QPointF(NaN, 5) << 1.0 << QList<qreal>{} << Stretches{};
    }

    void dashedLines()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(double, width);
        QFETCH(QList<qreal>, pattern);
        QFETCH(Stretches, stretches);
        std::vector<QSGGeometry::Point2D> vertices;
        ChartAxesItem::straightLine(from, to, width, pattern, vertices);
        QCOMPARE(dashes(vertices, from.x() == to.x()), stretches);
        // The line is `width` across, centred on it.
        for (const QSGGeometry::Point2D &vertex : vertices) {
            const double across = from.x() == to.x() ? vertex.x - from.x() : vertex.y - from.y();
            QCOMPARE(std::abs(across), width / 2);
        }
    }

    // A line of a million dashes is drawn whole.
    void tooManyDashes()
    {
        std::vector<QSGGeometry::Point2D> vertices;
        ChartAxesItem::straightLine({0, 0}, {6e6, 0}, 1, {4, 2}, vertices);
        QCOMPARE(vertices.size(), size_t(6));
    }

    // Drawn in a window: the grid of each axis in its colour at its ticks, the tick
    // marks outside the plot, and the labels' places and texts; a new range moves them.
    void axesOnScreen()
    {
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(240, 160);
        QValueAxis xAxis;
        xAxis.setRange(0, 10);
        xAxis.setTickType(QValueAxis::TicksDynamic);
        xAxis.setTickAnchor(0);
        xAxis.setTickInterval(5);
        xAxis.setMinorTickCount(0);
        xAxis.setLabelFormat(QStringLiteral("%g"));
        xAxis.setGridLineColor(Qt::red);
        xAxis.setLineVisible(false);
        QValueAxis yAxis;
        yAxis.setRange(0, 100);
        yAxis.setTickCount(3);
        yAxis.setMinorTickCount(1);
        yAxis.setLabelFormat(QStringLiteral("%.1f"));
        yAxis.setGridLineColor(Qt::blue);
        yAxis.setMinorGridLineColor(Qt::green);
        yAxis.setLinePenColor(Qt::black);
        yAxis.setLineVisible(true);

        ChartAxesItem axes(window.contentItem());
        axes.setPosition({40, 30});
        axes.setSize({100, 80});
        axes.setXAxis(&xAxis);
        axes.setYAxis(&yAxis);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The labels' places along the item: x from the left, y from the top.
        const auto places = [](const QVariantList &labels) {
            QList<QPair<double, QString>> found;
            for (const QVariant &label : labels) {
                const QVariantMap map = label.toMap();
                found.append({map.value(QStringLiteral("position")).toDouble(),
                              map.value(QStringLiteral("text")).toString()});
            }
            return found;
        };
        using Places = QList<QPair<double, QString>>;
        QTRY_COMPARE(places(axes.xLabels()),
                     (Places{{0, QStringLiteral("0")}, {50, QStringLiteral("5")}, {100, QStringLiteral("10")}}));
        QCOMPARE(places(axes.yLabels()),
                 (Places{{80, QStringLiteral("0.0")}, {40, QStringLiteral("50.0")}, {0, QStringLiteral("100.0")}}));

        // A new range is in the very next frame, however soon it is drawn: the lines
        // over the axes take the range at once, and a frame drawn before the axes have
        // it shows lines against axes that do not fit them.
        yAxis.setRange(0, 200);
        window.grabWindow();
        QCOMPARE(places(axes.yLabels()),
                 (Places{{80, QStringLiteral("0.0")}, {40, QStringLiteral("100.0")}, {0, QStringLiteral("200.0")}}));
        yAxis.setRange(0, 100);

        if (window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
            QSKIP("Qt Quick's software renderer draws no geometry of its own");
        QImage picture;
        QTRY_VERIFY((picture = window.grabWindow()).pixelColor(90, 50) == QColor(Qt::red));
        // x's grid at 5 (window x 90), over y's grid at 50 (window y 70) where they cross.
        QCOMPARE(picture.pixelColor(90, 90), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(60, 70), QColor(Qt::blue));
        QCOMPARE(picture.pixelColor(90, 70), QColor(Qt::red));
        // y's minor grid (dashed) at 25 and 75: window y 90 and 50.
        QVERIFY(picture.pixelColor(60, 90) == QColor(Qt::green) || picture.pixelColor(62, 90) == QColor(Qt::green));
        QCOMPARE(picture.pixelColor(60, 80), QColor(Qt::white));
        // y's axis line on the plot's left edge, and its tick mark reaching out of the plot.
        QCOMPARE(picture.pixelColor(40, 100), QColor(Qt::black));
        QCOMPARE(picture.pixelColor(37, 70), QColor(Qt::black));
        QCOMPARE(picture.pixelColor(37, 80), QColor(Qt::white));
        // No x axis line: the bottom is the grid's.
        QCOMPARE(picture.pixelColor(60, 112), QColor(Qt::white));

        // A new range moves the grid and the labels.
        xAxis.setRange(2.5, 12.5);
        QTRY_COMPARE(places(axes.xLabels()), (Places{{25, QStringLiteral("5")}, {75, QStringLiteral("10")}}));
        QTRY_VERIFY((picture = window.grabWindow()).pixelColor(65, 50) == QColor(Qt::red));
        QCOMPARE(picture.pixelColor(90, 60), QColor(Qt::white));
    }
};

HALVORA_TEST_MAIN(tst_ChartAxesItem)
#include "tst_ChartAxesItem.moc"
