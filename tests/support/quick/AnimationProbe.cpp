/*
 * Lists what keeps a scene moving by walking the item tree. walk visits an item and, recursively,
 * all its child items. collect searches that item's QObject children that are not items, and
 * records running animations and timers that both run and repeat, each as a described string.
 */
#include "AnimationProbe.h"

#include <QQuickItem>

namespace {

QString describe(const QObject *object)
{
    const QString name = object->objectName();
    // An object without a name is shown by its class name.
    return name.isEmpty() ? QString::fromLatin1(object->metaObject()->className()) : name;
}

// Animations hold the animations they group as children: the group's running is
// what counts, so the walk stops at an animation.
void collect(const QObject *owner, const QQuickItem *item, QStringList *found)
{
    for (const QObject *child : owner->children()) {
        if (qobject_cast<const QQuickItem *>(child))
            continue; // reached through childItems()
        if (child->inherits("QQuickAbstractAnimation")) {
            if (child->property("running").toBool())
                found->append(describe(child) + QStringLiteral(" in ") + describe(item));
            continue;
        }
        if (child->inherits("QQmlTimer")) {
            // A timer that runs once stops by itself, so only a repeating one is counted.
            if (child->property("running").toBool() && child->property("repeat").toBool())
                found->append(describe(child) + QStringLiteral(" in ") + describe(item));
            continue;
        }
        collect(child, item, found);
    }
}

void walk(const QQuickItem *item, QStringList *found)
{
    collect(item, item, found);
    for (const QQuickItem *child : item->childItems())
        walk(child, found);
}

} // namespace

QStringList AnimationProbe::running(QQuickItem *root)
{
    QStringList found;
    if (root)
        walk(root, &found);
    return found;
}
