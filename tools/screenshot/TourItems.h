#pragma once

#include <QString>
#include <QStringList>

class QObject;
class QQuickItem;
class QQuickWindow;
class QTextStream;

// What the window's tours (idle, repeat, soak) share: their report stream, a wait that
// keeps the event loop turning, and the shown items they look for. Main thread only.
namespace tour {

QTextStream &out();

// Turns the event loop for the given time.
void spin(int milliseconds);

// The visible item of that object name among the shown items.
QQuickItem *findVisible(QQuickItem *under, const QString &name);

// The shown row of the log screen's list that stands for this log.
QQuickItem *findLogRow(QQuickItem *under, const QObject *log);

// The shown rows of the log screen's list that have not yet made what they show (their
// tools, the log's name and details), by their logs' file names.
QStringList logRowsWithoutContents(QQuickItem *under);

// A click of the left button in the middle of the item, as the window gets it from the
// pointer; an empty text, or why the item cannot be clicked.
QString click(QQuickWindow *window, QQuickItem *item);

} // namespace tour
