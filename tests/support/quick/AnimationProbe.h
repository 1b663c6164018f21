#pragma once

#include <QObject>
#include <QStringList>

class QQuickItem;

// What keeps a scene moving under an item: the animations (animators too) that run
// and the timers that run and repeat, among the objects declared in the item and in
// every item below it, shown or not. A screen that shows nothing new has none; a
// hidden one never has one. QML tests reach it as a context property.
class AnimationProbe : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Each one as "<class> in <item>": the item's object name, or its class.
    Q_INVOKABLE static QStringList running(QQuickItem *root);
};
