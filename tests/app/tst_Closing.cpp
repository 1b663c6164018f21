#include "RegisteredTest.h"
#include "RenderingSetup.h"
#include "main_Application.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

namespace {

void click(QQuickWindow *window, QQuickItem *item)
{
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
}

// What stood in the way when a close request did not end the program: the close events
// the window got, whether the last window was seen closed, and every top-level window
// still shown.
class CloseTrace : public QObject
{
public:
    int closeEvents = 0;
    bool lastWindowClosed = false;
    bool aboutToQuit = false;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++closeEvents;
        return false;
    }

    QString describe(QQuickWindow *window) const
    {
        QStringList shown;
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (QWindow *each : windows) {
            if (each->isVisible())
                shown << QStringLiteral("%1 \"%2\" (type %3, transient for %4)")
                             .arg(QString::fromLatin1(each->metaObject()->className()), each->title())
                             .arg(int(each->type()))
                             .arg(each->transientParent() ? QStringLiteral("a window") : QStringLiteral("none"));
        }
        return QStringLiteral("close events %1; last window closed %2; about to quit %3; "
                              "window visible %4, has a platform window %5; windows shown: %6")
            .arg(closeEvents)
            .arg(lastWindowClosed ? QStringLiteral("yes") : QStringLiteral("no"))
            .arg(aboutToQuit ? QStringLiteral("yes") : QStringLiteral("no"))
            .arg(window->isVisible() ? QStringLiteral("yes") : QStringLiteral("no"))
            .arg(window->handle() ? QStringLiteral("yes") : QStringLiteral("no"))
            .arg(shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral("; ")));
    }
};

// Asks the window to close as a window manager does (the platform's close event),
// runs the program's event loop as main does and returns its exit code: 0 when the
// program quit, 99 when it still ran 60 s later (a loaded sanitized run takes seconds),
// with what stood in the way said in the test's output.
int closeFromOutside(QQuickWindow *window)
{
    CloseTrace trace;
    window->installEventFilter(&trace);
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &trace, [&trace] { trace.lastWindowClosed = true; });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &trace, [&trace] { trace.aboutToQuit = true; });
    QTimer::singleShot(0, window, [window] { QWindowSystemInterface::handleCloseEvent(window); });
    QTimer::singleShot(60000, &trace, [&trace, window] {
        qWarning().noquote() << "The program still ran 60 s after the close request:" << trace.describe(window);
        QCoreApplication::exit(99);
    });
    return QCoreApplication::exec();
}

} // namespace

class tst_Closing : public QObject
{
    Q_OBJECT

private slots:
    // One close request ends the program, whatever the window went through: before its
    // first frame, once shown, and after every screen of the home tiles was opened and
    // left again.
    void oneRequestEndsTheProgram_data()
    {
        QTest::addColumn<bool>("exposed");
        QTest::addColumn<bool>("everyScreen");
        QTest::newRow("not yet exposed") << false << false;
        QTest::newRow("shown") << true << false;
        QTest::newRow("every screen visited") << true << true;
    }

    void oneRequestEndsTheProgram()
    {
        QFETCH(bool, exposed);
        QFETCH(bool, everyScreen);
        auto app = std::make_unique<main_Application>(nullptr, qobject_cast<QApplication *>(qApp));
        QVERIFY(app->load(main_Application::mainWindowUrl()));
        auto *window = qobject_cast<QQuickWindow *>(app->engine().rootObjects().constFirst());
        QVERIFY(window);
        if (exposed)
            QVERIFY(QTest::qWaitForWindowExposed(window));
        if (everyScreen) {
            QObject *viewStack = window->findChild<QObject *>(QStringLiteral("viewStack"));
            QVERIFY(viewStack);
            auto *home = viewStack->property("currentPage").value<QQuickItem *>();
            QVERIFY(home);
            auto *tiles = home->property("tiles").value<QQuickItem *>();
            QVERIFY(tiles);
            const int count = tiles->property("count").toInt();
            QVERIFY(count > 3);
            for (int index = 0; index < count; ++index) {
                QQuickItem *tile = nullptr;
                QMetaObject::invokeMethod(tiles, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, tile), Q_ARG(int, index));
                QVERIFY(tile);
                // Robot discovery asks the network for robots: not from a test.
                if (!tile->property("module").toString().isEmpty())
                    continue;
                click(window, tile);
                QTRY_VERIFY(viewStack->property("currentPage").value<QQuickItem *>() != home);
                QTest::qWait(300);
                // Home again as the Tab key leads there.
                viewStack->setProperty("moduleURI", QString());
                viewStack->setProperty("source", viewStack->property("homeSource"));
                QTRY_COMPARE(viewStack->property("currentPage").value<QQuickItem *>(), home);
            }
        }
        QCOMPARE(closeFromOutside(window), 0);
        QVERIFY(!window->isVisible());
    }
};

// Set up as the program is.
int main(int argc, char *argv[])
{
    halvora::startup::prepareRendering();
    QApplication application(argc, argv);
    tst_Closing test;
    return halvora::test::execTest(&test, argc, argv);
}

#include "tst_Closing.moc"
