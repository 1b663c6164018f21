#include "SceneTeardown.h"

#include <private/qqmldata_p.h>

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace halvora::startup {

void takeApartScene(QQuickWindow *window)
{
    if (!window)
        return;
    // As Qt does for a QML object it is about to delete: the scene's destruction handlers
    // run now, and its bindings stop following the items that go next (they would
    // only find them gone).
    QQmlData::markAsDeleted(window);
    // Only what the QML made: the window's own items (its root, overlay and content
    // holders), made by Qt without a QML context, stay for the window to take apart.
    QList<QPointer<QQuickItem>> declared;
    for (QObject *child : window->children()) {
        auto *item = qobject_cast<QQuickItem *>(child);
        if (item && item != window->contentItem() && qmlContext(item))
            declared.append(item);
    }
    // Newest first: what the QML declared later refers to what came before it (anchors
    // to a menu bar, say), not the other way round.
    for (auto item = declared.crbegin(); item != declared.crend(); ++item)
        delete item->data(); // an item deleted before may have taken it along
    // Dropped delegates delete views of their own, whose delegates are dropped in turn:
    // a few rounds reach the bottom.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace halvora::startup
