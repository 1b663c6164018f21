/*
 * Checks QmlSharedPointer, the holder that gives JavaScript a share of an object held by
 * std::shared_ptr, and QObjectDeleter, which ends objects by deferred deletion. The tests cover
 * registration of the pointer metatypes on module import, deletion deferred by the deleter, the
 * object outliving a holder that JavaScript released, and a holder made without an engine. collect
 * runs garbage collection and then delivers deferred deletions, the two steps a JavaScript-owned
 * holder needs to be destroyed.
 */
#include "QObjectDeleter.h"
#include "QmlSharedPointer.h"
#include "RegisteredTest.h"

#include <QJSEngine>
#include <QMetaType>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

class tst_QmlSharedPointer : public QObject
{
    Q_OBJECT

private:
    static void collect(QJSEngine &engine)
    {
        engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    // The plugin of ostrel.Util registers the pointer types when a QML engine first
    // imports it; nothing here has asked for them before.
    void importingTheModuleRegistersThePointerTypes()
    {
        // Proves the type is unknown beforehand, so its validity later shows the import registered
        // it.
        QVERIFY(!QMetaType::fromName("ostrel::unique_qptr<QObject>").isValid());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport ostrel.Util\nItem {}", QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));

        const QMetaType unique = QMetaType::fromName("ostrel::unique_qptr<QObject>");
        QVERIFY(unique.isValid());
        // Looking up the alias name yields the full unique_ptr type with the deleter.
        QCOMPARE(QByteArray(unique.name()), QByteArray("std::unique_ptr<QObject,ostrel::QObjectDeleter>"));
        QVERIFY(QMetaType::fromName("std::shared_ptr<QObject>").isValid());
    }

    void theDeleterDefersDeletion()
    {
        QPointer<QObject> object = new QObject;
        // A null pointer must be accepted without effect.
        ostrel::QObjectDeleter()(nullptr); // nothing to release
        {
            // Leaving the scope hands the object to the deleter, which only schedules deletion: it
            // still exists until deferred deletions are delivered.
            ostrel::unique_qptr<QObject> owner(object.data());
        }
        QVERIFY(object);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!object);
    }

    // QML may drop its holders and its references to the object: the object lives
    // as long as a share of it does, and goes by deferred deletion with the last.
    void theObjectLivesAsLongAsItsShares()
    {
        QJSEngine engine;
        QPointer<QObject> object = new QObject;
        object->setObjectName(QStringLiteral("robot"));
        ostrel::shared_qptr<QObject> share(object.data(), ostrel::QObjectDeleter());

        // The holder takes a second share (count 2) and belongs to JavaScript, so the garbage
        // collector may destroy it.
        QPointer<QObject> holder = QmlSharedPointer::create(&engine, share);
        QCOMPARE(QJSEngine::objectOwnership(holder), QJSEngine::JavaScriptOwnership);
        QCOMPARE(share.use_count(), 2);

        engine.globalObject().setProperty(QStringLiteral("holder"), engine.newQObject(holder));
        QJSValue name = engine.evaluate(QStringLiteral("var o = holder.getObject(); o.objectName"));
        QCOMPARE(name.toString(), QStringLiteral("robot"));
        // The object itself stays owned by C++, so collecting its JavaScript wrapper cannot delete
        // it.
        QCOMPARE(QJSEngine::objectOwnership(object), QJSEngine::CppOwnership);

        engine.evaluate(QStringLiteral("o = null; holder = null;"));
        engine.globalObject().deleteProperty(QStringLiteral("holder"));
        engine.globalObject().deleteProperty(QStringLiteral("o"));
        // Up to three rounds, stopping as soon as the holder is gone.
        for (int i = 0; i < 3 && holder; ++i)
            collect(engine);
        QVERIFY(!holder);
        QVERIFY(object);
        // Destroying the holder released its share, leaving only the test's.
        QCOMPARE(share.use_count(), 1);

        // The last share goes; the deleter defers, so the object survives until deferred deletions
        // are delivered.
        share.reset();
        QVERIFY(object);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!object);
    }

    void aHolderWithoutEngineIsNotHandedToJavaScript()
    {
        auto object = std::make_shared<QObject>();
        // Without an engine the holder stays owned by C++, so the unique_ptr may delete it and
        // thereby release its share (count 2 back to 1).
        std::unique_ptr<QObject> holder(QmlSharedPointer::create(nullptr, object));
        QCOMPARE(QJSEngine::objectOwnership(holder.get()), QJSEngine::CppOwnership);
        QCOMPARE(static_cast<QmlSharedPointer *>(holder.get())->sharedObject(), object);
        QCOMPARE(object.use_count(), 2);
        holder.reset();
        QCOMPARE(object.use_count(), 1);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_QmlSharedPointer)
#include "tst_QmlSharedPointer.moc"
