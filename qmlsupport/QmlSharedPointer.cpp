/*
 * Keeps one share of a shared QObject alive for as long as QML holds its holder.
 */
#include "QmlSharedPointer.h"

#include <QJSEngine>

QmlSharedPointer::QmlSharedPointer(std::shared_ptr<QObject> object, QObject *parent)
    : QObject(parent)
    , m_object(std::move(object))
{
}

QmlSharedPointer::~QmlSharedPointer() = default;

QObject *QmlSharedPointer::create(QJSEngine *engine, std::shared_ptr<QObject> object)
{
    auto *holder = new QmlSharedPointer(std::move(object));
    if (engine)
        QJSEngine::setObjectOwnership(holder, QJSEngine::JavaScriptOwnership);
    return holder;
}

QObject *QmlSharedPointer::getObject() const
{
    // The object is marked as C++-owned before QML sees it, so the engine's collector never
    // deletes what the shared pointer owns.
    if (m_object)
        QJSEngine::setObjectOwnership(m_object.get(), QJSEngine::CppOwnership);
    return m_object.get();
}
