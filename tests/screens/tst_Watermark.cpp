// The running mode's mark over the main window, for each mode.
#include "AbstractNotification.h"
#include "ErrorHandler.h"
#include "Halvora.h"
#include "RegisteredTest.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

class tst_Watermark : public QObject
{
    Q_OBJECT

private slots:
    // Main.qml uses these types under com.ostrel; registering them once here covers every row.
    void initTestCase()
    {
        qmlRegisterUncreatableType<ErrorHandler>("com.ostrel", 1, 0, "ErrorHandler", QString());
        qmlRegisterUncreatableType<AbstractNotification>("com.ostrel", 1, 0, "AbstractNotification", QString());
        qmlRegisterUncreatableMetaObject(halvora::staticMetaObject, "com.ostrel", 1, 0, "Halvora", QString());
    }

    // Modes 1 and 2 each show exactly their own mark, and mode 3 shows none.
    void markByMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("develop") << 1 << QStringLiteral("Develop Mode");
        QTest::newRow("manufacturing") << 2 << QStringLiteral("Manufacturing Mode");
        QTest::newRow("release") << 3 << QString();
    }

    void markByMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, shown);
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // A fresh handler per row, so no notification carries over from an earlier mode.
        ErrorHandler notifications;
        engine.rootContext()->setContextProperty(QStringLiteral("Notifications"), &notifications);
        engine.rootContext()->setContextProperty(QStringLiteral("RELEASE_MODE"), mode);
        engine.load(QUrl(QStringLiteral("qrc:/Qml/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);

        QStringList visibleMarks;
        // A breadth-first walk: children are appended to the list being indexed and visited later.
        // Indexing rather than a range-for keeps the loop valid as append reallocates.
        QList<QQuickItem *> items{window->contentItem()};
        for (qsizetype i = 0; i < items.size(); ++i)
            items.append(items.at(i)->childItems());
        for (const QQuickItem *item : items) {
            // Items without a text property give an empty string, which matches neither mark.
            const QString text = item->property("text").toString();
            if ((text == QLatin1String("Develop Mode") || text == QLatin1String("Manufacturing Mode"))
                && item->isVisible())
                visibleMarks.append(text);
        }
        // The release row expects an empty list, meaning no visible item carries either mark.
        QCOMPARE(visibleMarks, shown.isEmpty() ? QStringList() : QStringList{shown});
        // Called by name on the window before the engine goes out of scope; invokeMethod's return
        // value is not checked.
        QMetaObject::invokeMethod(window, "releaseFocus");
    }
};

// The main window's tray icon needs the widgets application, as in the program.
HALVORA_TEST_MAIN(tst_Watermark)

#include "tst_Watermark.moc"
