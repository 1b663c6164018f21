#include "AxisTicks.h"
#include "ChartAxesItem.h"
#include "NumberReader.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QApplication>
#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScopeGuard>
#include <QTest>
#include <QValueAxis>

#include <cmath>
#include <limits>
#include <set>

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

    // Neighbouring ticks never share a label: each label shows as many digits as tell
    // its tick from the next, starting from the format's; the time axis of a board that
    // has run for days, and a value axis zoomed around 1.
    void labelsTellTicksApart_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<Values>("ticks");
        QTest::addColumn<QStringList>("texts");

        QTest::newRow("around 1, four digits") << "%.4g" << AxisTicks::fixedTicks(0.9999996, 1.0000004, 5)
                                               << QStringList{"0.9999996", "0.9999998", "1", "1.0000002", "1.0000004"};
        QTest::newRow("seconds after 11.6 days")
            << "%g" << AxisTicks::dynamicTicks(1000000, 1000002, 0, 1) << QStringList{"1000000", "1000001", "1000002"};
        QTest::newRow("tenths after 28 hours") << "%g" << AxisTicks::dynamicTicks(100800, 100800.25, 0, 0.1)
                                               << QStringList{"100800", "100800.1", "100800.2"};
        QTest::newRow("digits enough already") << "%.4g" << Values{0, 0.5, 1} << QStringList{"0", "0.5", "1"};
        QTest::newRow("a unit after the number")
            << "%g s" << AxisTicks::dynamicTicks(1000000, 1000001, 0, 1) << QStringList{"1000000 s", "1000001 s"};
        QTest::newRow("fixed decimals") << "%.1f" << Values{1.21, 1.22, 1.23} << QStringList{"1.21", "1.22", "1.23"};
    }

    void labelsTellTicksApart()
    {
        QFETCH(QString, format);
        QFETCH(Values, ticks);
        QFETCH(QStringList, texts);
        QCOMPARE(AxisTicks::labels(format, ticks), texts);
    }

    // Over generated axes (the x axis's tenth of its range, a value axis's step) far
    // from zero and close to it: the labels of neighbouring ticks differ, and each
    // reads back as its tick, give or take half a step.
    void labelsTellTicksApartOverGeneratedAxes()
    {
        HALVORA_CHECK_RULE("each tick's label reads as that tick, and no two neighbours share one", [] {
            const QString format = *rc::gen::elementOf(std::vector<QString>{"%g", "%.4g", "%.2f"});
            const int stepPower = *rc::gen::inRange(-7, 4);
            const double step = std::pow(10.0, stepPower) * *rc::gen::elementOf(std::vector<double>{1, 2, 2.5, 5});
            // Start from 0 up to 10^12 steps on.
            const int farPower = *rc::gen::inRange(0, 13);
            const double from = std::floor(std::pow(10.0, farPower) * *rc::gen::inRange(1, 10)) * step
                                * (*rc::gen::arbitrary<bool>() ? 1 : -1);
            const Values ticks = AxisTicks::dynamicTicks(from, from + 10 * step, 0, step);
            RC_PRE(ticks.size() >= 2);
            RC_TAG(farPower >= 6 ? "past six digits" : farPower >= 4 ? "past four digits" : "within four digits");
            const QStringList texts = AxisTicks::labels(format, ticks);
            RC_ASSERT(texts.size() == ticks.size());
            const NumberReader reader(QLocale::c());
            for (qsizetype i = 0; i < ticks.size(); ++i) {
                RC_LOG() << ticks[i] << ": " << texts[i].toStdString() << std::endl;
                const NumberReader::Reading reading = reader.read(texts[i]);
                RC_ASSERT(reading.isNumber());
                RC_ASSERT(std::abs(reading.value - ticks[i]) <= step / 2);
                if (i > 0)
                    RC_ASSERT(texts[i] != texts[i - 1]);
            }
        });
    }

    // The labels are written in the user's number locale.
    void labelsInTheNumberLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        QCOMPARE(AxisTicks::labels(QStringLiteral("%.4g"), {-38.3233, 76.6466}),
                 (QStringList{QStringLiteral("-38,32"), QStringLiteral("76,65")}));
        QCOMPARE(AxisTicks::labels(QStringLiteral("%g s"), {1.5, 1e6, 1000001}),
                 (QStringList{QStringLiteral("1,5 s"), QStringLiteral("1000000 s"), QStringLiteral("1000001 s")}));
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
