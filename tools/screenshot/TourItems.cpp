#include "TourItems.h"

#include <QEventLoop>
#include <QQuickItem>
#include <QTextStream>
#include <QTimer>

namespace tour {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QQuickItem *findVisible(QQuickItem *under, const QString &name)
{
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
    if (under->property("exportButton").isValid() && under->property("entry").value<QObject *>() == log)
        return under;
    for (QQuickItem *child : under->childItems())
        if (QQuickItem *found = findLogRow(child, log))
            return found;
    return nullptr;
}

} // namespace tour
