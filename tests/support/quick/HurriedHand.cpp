#include "HurriedHand.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

void HurriedHand::firstClick(QQuickItem *item, qreal x, qreal y)
{
    m_window = item ? item->window() : nullptr;
    if (!m_window)
        return;
    m_place = item->mapToScene(QPointF(x, y));
    // On QtTest's clock, well after its last click, so that only the two clicks here
    // make a double click.
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    send(true);
    send(false);
    QCoreApplication::processEvents();
}

void HurriedHand::secondClick()
{
    if (!m_window)
        return;
    send(true);
    send(false);
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    QCoreApplication::processEvents();
    m_window = nullptr;
}

void HurriedHand::send(bool press)
{
    // One millisecond apart on the events' clock, however long the test waited.
    ++QTest::lastMouseTimestamp;
    qt_handleMouseEvent(m_window, m_place, m_window->mapToGlobal(m_place), press ? Qt::LeftButton : Qt::NoButton,
                        Qt::LeftButton, press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, Qt::NoModifier,
                        QTest::lastMouseTimestamp);
}
