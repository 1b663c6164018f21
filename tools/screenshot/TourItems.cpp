/*
 * Helpers the tours share on the main thread: one report stream, a wait that keeps events flowing,
 * depth-first searches of the visible item tree, and a click sent straight to the window as
 * pointer events.
 */
#include "TourItems.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

namespace tour {

QTextStream &out()
{
    // One stream on standard output, made on first use and shared by every caller.
    static QTextStream stream(stdout);
    return stream;
}

void spin(int milliseconds)
{
    // A nested event loop, so timers and queued signals go on during the wait, and code they reach
    // runs inside this call.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QQuickItem *findVisible(QQuickItem *under, const QString &name)
{
    // A hidden item hides its whole subtree from the search; the first match in child order wins.
    if (!under || !under->isVisible())
        return nullptr;
    if (under->objectName() == name)
        return under;
    for (QQuickItem *child : under->childItems())
        if (QQuickItem *found = findVisible(child, name))
            return found;
    return nullptr;
}

QQuickItem *findLogRow(QQuickItem *under, const QObject *log)
{
    if (!under || !under->isVisible())
        return nullptr;
    // A row is told by having an exportButton property, even one holding null.
    if (under->property("exportButton").isValid() && under->property("entry").value<QObject *>() == log)
        return under;
    for (QQuickItem *child : under->childItems())
        if (QQuickItem *found = findLogRow(child, log))
            return found;
    return nullptr;
}

QStringList logRowsWithoutContents(QQuickItem *under)
{
    if (!under || !under->isVisible())
        return {};
    // A log row has its tools once it has made what it shows.
    if (const QVariant tool = under->property("exportButton"); tool.isValid()) {
        if (tool.value<QQuickItem *>())
            return {};
        const auto *log = under->property("entry").value<QObject *>();
        return {log ? log->property("fileName").toString() : QStringLiteral("a row without its log")};
    }
    QStringList names;
    for (QQuickItem *child : under->childItems())
        names << logRowsWithoutContents(child);
    return names;
}

QString click(QQuickWindow *window, QQuickItem *item)
{
    if (!window || !item)
        return QStringLiteral("nothing to click");
    if (!item->isVisible() || !item->isEnabled() || item->width() <= 0 || item->height() <= 0)
        return QStringLiteral("%1 is hidden or disabled").arg(item->objectName());
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = window->mapToGlobal(middle);
    // The move comes before the press so that hover handlers see the pointer on the item;
    // sendEvent delivers each event before returning.
    QMouseEvent move(QEvent::MouseMove, middle, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QMouseEvent press(QEvent::MouseButtonPress, middle, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
    return QString();
}

} // namespace tour
