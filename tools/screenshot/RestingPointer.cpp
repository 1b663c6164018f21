#include "RestingPointer.h"

#include <QCursor>
#include <QEventLoop>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace RestingPointer {

void moveOffContent(QQuickWindow *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect shown = window->frameGeometry();
    const QRect whole = screen->geometry();
    QPoint rest = whole.bottomRight();
    if (shown.contains(rest))
        rest = window->geometry().bottomRight();
    QCursor::setPos(screen, rest);
    // The window hears of the move from the display server; a little while lets it
    // leave every hovered item before anything else happens.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace RestingPointer
