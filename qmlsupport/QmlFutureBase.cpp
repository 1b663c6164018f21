/*
 * Makes the JavaScript Promise for a future's wrapper by evaluating an arrow function whose
 * executor hands resolve and reject to registerFutureCallback.
 */
#include "QmlFutureBase.h"

#include <QJSEngine>

QJSValue QmlFutureBase::promiseFor(QJSEngine *engine, const QJSValue &self)
{
    QJSValue bridge = engine->evaluate(QStringLiteral("(future) => new Promise((resolveFunc, rejectFunc) => {"
                                                      "    future.registerFutureCallback(resolveFunc, rejectFunc);"
                                                      "})"),
                                       QString(), 1);
    return bridge.call({self});
}
