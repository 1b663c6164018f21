/*
 * Checks decimateToColumns in two ways. A table of cases pins exact output for edge inputs: no
 * points, no columns, an empty range, NaN and infinite values, and points outside the range. A
 * seeded random run compares the output with a brute-force lowest and highest value for each
 * column. Both go through decimated(), which hands the function an output list that is not empty.
 */
#include "ColumnDecimation.h"
#include "RegisteredTest.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>
#include <map>

// A chart's points reduced to what its pixel columns show: every column keeps its
// lowest and highest point, in time order, and nothing more; the points on either
// side of the visible range stay for the line's ends.
class tst_ColumnDecimation : public QObject
{
    Q_OBJECT

    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    // Runs decimateToColumns and returns what it leaves in the output list.
    static QList<QPointF> decimated(const QList<QPointF> &points, double x0, double x1, int columns)
    {
        // The {99, 99} already in the list shows up in every expected result unless
        // decimateToColumns replaces the list's contents rather than appending to them.
        QList<QPointF> out{{99, 99}}; // whatever was there goes
        decimateToColumns(points, x0, x1, columns, out);
        return out;
    }

    static bool samePoints(const QList<QPointF> &a, const QList<QPointF> &b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            // Points compare exactly, except that two NaN y values count as equal, since NaN never
            // equals itself.
            const bool bothNaN = std::isnan(a[i].y()) && std::isnan(b[i].y());
            if (a[i].x() != b[i].x() || (!bothNaN && a[i].y() != b[i].y()))
                return false;
        }
        return true;
    }

private slots:
    void cases_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<double>("x0");
        QTest::addColumn<double>("x1");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QList<QPointF>>("expected");

        QTest::newRow("no points") << QList<QPointF>() << 0.0 << 10.0 << 10 << QList<QPointF>();
        QTest::newRow("no columns") << QList<QPointF>{{1, 1}} << 0.0 << 10.0 << 0 << QList<QPointF>();
        QTest::newRow("an empty range") << QList<QPointF>{{1, 1}} << 5.0 << 5.0 << 10 << QList<QPointF>();
        QTest::newRow("one point a column stays") << QList<QPointF>{{0.5, 1}, {1.5, 2}, {2.5, 3}} << 0.0 << 10.0 << 10
                                                  << QList<QPointF>{{0.5, 1}, {1.5, 2}, {2.5, 3}};
        // Ten columns over 0 to 10 are each 1 wide. Points 0.1 to 0.4 share column 0, whose
        // highest is 9 at 0.2 and lowest 1 at 0.3, kept in that x order. The point at 1.1 is alone
        // in column 1.
        QTest::newRow("a column keeps its extremes in time order")
            << QList<QPointF>{{0.1, 5}, {0.2, 9}, {0.3, 1}, {0.4, 4}, {1.1, 2}} << 0.0 << 10.0 << 10
            << QList<QPointF>{{0.2, 9}, {0.3, 1}, {1.1, 2}};
        QTest::newRow("a falling column: its high point first")
            << QList<QPointF>{{0.1, 9}, {0.2, 5}, {0.3, 1}} << 0.0 << 10.0 << 10 << QList<QPointF>{{0.1, 9}, {0.3, 1}};
        // Only the nearest point on each side of the range (-1 and 11) is kept for the line's
        // ends; -3 and 12 are dropped.
        QTest::newRow("the points beside the range stay, those further out go")
            << QList<QPointF>{{-3, 7}, {-1, 8}, {0.5, 1}, {9.5, 2}, {11, 3}, {12, 4}} << 0.0 << 10.0 << 10
            << QList<QPointF>{{-1, 8}, {0.5, 1}, {9.5, 2}, {11, 3}};
        // Column 0 keeps the NaN at 0.2, the first one in that column, and drops the one at 0.4.
        QTest::newRow("a NaN stays once a column, in its place")
            << QList<QPointF>{{0.1, 1}, {0.2, NaN}, {0.3, 5}, {0.4, NaN}, {1.5, 2}} << 0.0 << 10.0 << 10
            << QList<QPointF>{{0.1, 1}, {0.2, NaN}, {0.3, 5}, {1.5, 2}};
        // Infinities win the column's extremes, so the finite 1 and 0 are dropped.
        QTest::newRow("infinities are extremes") << QList<QPointF>{{0.1, 1}, {0.2, qInf()}, {0.3, -qInf()}, {0.4, 0}}
                                                 << 0.0 << 10.0 << 10 << QList<QPointF>{{0.2, qInf()}, {0.3, -qInf()}};
    }
    void cases()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(double, x0);
        QFETCH(double, x1);
        QFETCH(int, columns);
        QFETCH(QList<QPointF>, expected);
        const QList<QPointF> out = decimated(points, x0, x1, columns);
        QVERIFY2(samePoints(out, expected), qPrintable(QDebug::toString(out)));
    }

    // Random series against a column-by-column search: each column's lowest and highest
    // value, nothing out of time order, at most two points a column.
    void randomSeries()
    {
        // A fixed seed makes every failing round repeat on the next run.
        QRandomGenerator random(43);
        for (int round = 0; round < 200; ++round) {
            QList<QPointF> points;
            double x = random.bounded(5.0) - 2;
            const int count = random.bounded(1, 3000);
            for (int i = 0; i < count; ++i) {
                // bounded(0.02) can return 0, and the extra 1e-9 keeps x strictly increasing so
                // that time order is well defined.
                x += random.bounded(0.02) + 1e-9;
                points << QPointF(x, random.bounded(200.0) - 100);
            }
            const double x0 = random.bounded(10.0);
            // The range is at least 0.5 wide, so the division in column() never divides by zero.
            const double x1 = x0 + 0.5 + random.bounded(19.5);
            const int columns = random.bounded(1, 1200);
            const QList<QPointF> out = decimated(points, x0, x1, columns);

            const auto column = [&](double px) { return std::floor((px - x0) * columns / (x1 - x0)); };
            std::map<double, std::pair<double, double>> wanted; // column: lowest, highest
            std::map<double, int> kept;
            for (const QPointF &p : points) {
                // Points outside the range are left out of the brute-force extremes; the
                // neighbours kept for the line's ends are not checked as extremes.
                if (p.x() < x0 || p.x() > x1)
                    continue;
                auto [it, added] = wanted.try_emplace(column(p.x()), p.y(), p.y());
                it->second = {std::min(it->second.first, p.y()), std::max(it->second.second, p.y())};
            }
            for (qsizetype i = 0; i < out.size(); ++i) {
                // Each output point must be an input point, and x must strictly increase through
                // the output.
                QVERIFY(points.contains(out[i]));
                if (i > 0)
                    QVERIFY(out[i - 1].x() < out[i].x());
                ++kept[column(out[i].x())];
            }
            for (const auto &[c, extremes] : wanted) {
                QVERIFY(kept[c] <= 2);
                bool low = false;
                bool high = false;
                for (const QPointF &p : out) {
                    if (column(p.x()) == c) {
                        low |= p.y() == extremes.first;
                        high |= p.y() == extremes.second;
                    }
                }
                QVERIFY2(low && high, qPrintable(QStringLiteral("round %1, column %2").arg(round).arg(c)));
            }
            // At most two points for each occupied column, plus one neighbour on each side of the
            // range.
            QVERIFY(out.size() <= 2 * qsizetype(wanted.size()) + 2);
        }
    }
};

// The test draws nothing, so it runs without an application object.
HALVORA_TEST_APPLESS_MAIN(tst_ColumnDecimation)
#include "tst_ColumnDecimation.moc"
