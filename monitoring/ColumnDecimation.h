#pragma once

#include <QList>
#include <QPointF>

// What a line through a chart's points shows at a width of `columns` pixel columns
// between x0 and x1: in each column only its lowest and its highest point, in time
// order, so that every peak stays while a series holds at most two points a column
// (three with a NaN, which breaks the line and is kept once a column). The point just
// before x0 and the one just after x1 stay too, so that the line runs to the edges.
// points are in time order; the result replaces what out held.
void decimateToColumns(const QList<QPointF> &points, double x0, double x1, int columns, QList<QPointF> &out);
