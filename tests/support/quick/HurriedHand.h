#pragma once

#include <QObject>
#include <QPointF>

class QQuickItem;

// A double click as a person makes it: the two clicks close enough in time and place
// to be one double click, with the program's event loop running between them, so that
// a list can move under the resting pointer. QtTest's double click sends its four
// events at once, before anything moves. QML tests reach it as a context property:
// firstClick, then whatever the test waits for, then secondClick.
class HurriedHand : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The first click at (x, y) of the item; the pointer stays at that point of the
    // window.
    Q_INVOKABLE void firstClick(QQuickItem *item, qreal x, qreal y);
    // The second click where the first one was, within the double-click interval as
    // the events' times say.
    Q_INVOKABLE void secondClick();

private:
    void send(bool press);

    class QQuickWindow *m_window = nullptr;
    QPointF m_place;
};
