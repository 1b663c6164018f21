#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"
#include "SceneTeardown.h"

#include <QApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace {

void collectItems(QQuickItem *item, QList<QPointer<QQuickItem>> &items)
{
    items.append(item);
    for (QQuickItem *child : item->childItems())
        collectItems(child, items);
}

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

int delegateCount(const QList<QPointer<QQuickItem>> &items)
{
    return int(std::count_if(items.begin(), items.end(), [](const QPointer<QQuickItem> &item) {
        return item && item->objectName() == QLatin1String("delegate");
    }));
}

} // namespace

class tst_SceneTeardown : public QObject
{
    Q_OBJECT

private slots:
    // Once the scene was taken apart and the window is gone, no item of it is left for
    // the application object to delete at the program's end, after the window: those
    // items would read the freed window. A view whose model was emptied just before
    // the close (as the workspace's charts are when their board goes) has handed its
    // delegates to the application object to be deleted later.
    void noItemOutlivesTheWindow_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("emptied");
        const QString window = QStringLiteral("GridWithEffects.qml");
        const QString applicationWindow = QStringLiteral("ApplicationWindowWithEffects.qml");
        QTest::newRow("window") << window << false;
        QTest::newRow("window, view emptied") << window << true;
        QTest::newRow("application window, view emptied") << applicationWindow << true;
    }

    void noItemOutlivesTheWindow()
    {
        QFETCH(QString, scene);
        QFETCH(bool, emptied);
        auto engine = std::make_unique<QQmlApplicationEngine>();
        engine->load(QUrl::fromLocalFile(HALVORA_TEST_SCENES + QLatin1Char('/') + scene));
        QCOMPARE(engine->rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The view belongs to its repeater, not to the window: it is found among the items.
        QQuickItem *grid = nullptr;
        QTRY_VERIFY((grid = findItem(window->contentItem(), QStringLiteral("grid"))) != nullptr);
        // The view has made the delegates in its cache too, and dropped some on the way.
        QTRY_VERIFY(grid->property("count").toInt() == 60);
        QMetaObject::invokeMethod(grid, "positionViewAtEnd");
        QTest::qWait(50);

        QList<QPointer<QQuickItem>> items;
        collectItems(window->contentItem(), items);
        QVERIFY(delegateCount(items) > 10);
        if (emptied)
            grid->setProperty("model", 0); // no event loop runs between this and the close

        halvora::startup::takeApartScene(window);
        QVERIFY(window->contentItem()); // the window's own items stay with it
        QCOMPARE(delegateCount(items), 0);
        engine.reset();

        const auto left = std::count_if(items.begin(), items.end(),
                                        [](const QPointer<QQuickItem> &item) { return !item.isNull(); });
        QCOMPARE(left, 0);
        QVERIFY(qApp->findChildren<QQuickItem *>().isEmpty());
    }
};

HALVORA_TEST_MAIN(tst_SceneTeardown)
#include "tst_SceneTeardown.moc"
