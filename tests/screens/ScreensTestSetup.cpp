// The runner of the screens' QML tests: an engine that sees what the program's
// screens see, with stand-ins for the managers the tests drive themselves and a real
// notification list.
#include "AbstractNotification.h"
#include "AnimationProbe.h"
#include "TextAudit.h"
#include "HurriedHand.h"
#include "ErrorHandler.h"
#include "Halvora.h"
#include "NotificationMessage.h"
#include "NotificationMsgProgress.h"
#include "NotificationMsgProgressButton.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include "HalvoraTestPaths.h"

// Posts notifications of every kind to the list the screens show, as the program's
// managers do.
class NotificationPoster : public QObject
{
    Q_OBJECT

public:
    // The handler becomes the poster's QObject parent, so the poster is deleted along with it, and
    // every post goes to that one handler.
    explicit NotificationPoster(ErrorHandler *handler)
        : QObject(handler)
        , m_handler(handler)
    {
    }

    // A text notification; its key in the list.
    Q_INVOKABLE int post(int level, int source, const QString &title, const QString &message, const QString &origin,
                         const QDateTime &time, bool modal)
    {
        // Level and source arrive from QML as plain ints and are cast to the enums. The
        // notification is built without a parent and handed to addNotification, whose key goes
        // back to the test unchanged.
        auto *notification = new NotificationMessage(nullptr, halvora::ErrorLevel(level),
                                                     AbstractNotification::ErrorSource(source), title, message, origin,
                                                     time);
        notification->setModal(modal);
        return m_handler->addNotification(notification);
    }

    // A text message as the program posts one: a repeat of a listed one takes the new
    // time. Its key in the list.
    Q_INVOKABLE int postMessage(const QString &title, const QDateTime &time)
    {
        // The message and origin are derived from the title alone. For example, postMessage("A",
        // t1) followed by postMessage("A", t2) both produce "message of A", which is how a test
        // makes a repeat.
        return m_handler->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, title,
                                     QStringLiteral("message of ") + title, QStringLiteral("Binary list"), time);
    }

    // A notification with a progress bar.
    Q_INVOKABLE QObject *postProgress(const QString &title, bool progressEnabled, double progress)
    {
        // Level, source, message and origin are fixed and the time is the current UTC time, so
        // only the title and the progress state vary between posts.
        auto *notification = new NotificationMsgProgress(nullptr, halvora::ErrorLevel::Info,
                                                         AbstractNotification::HalvoraLab, title, QStringLiteral("m"),
                                                         QStringLiteral("Device updater"),
                                                         QDateTime::currentDateTimeUtc());
        notification->enableProgress(progressEnabled);
        // QML numbers arrive as double, but the notification stores a float.
        notification->updateProgress(float(progress));
        // The object is returned only when the handler gave it a key; a NoNotification result
        // gives QML null instead.
        return m_handler->addNotification(notification) == NoNotification ? nullptr : notification;
    }

    // A notification with a button and a progress bar; its presses are counted.
    Q_INVOKABLE QObject *postButton(const QString &title, const QString &buttonName, bool buttonEnabled)
    {
        auto *notification = new NotificationMsgProgressButton(
            nullptr, halvora::ErrorLevel::Info, AbstractNotification::HalvoraLab, title, QStringLiteral("m"),
            buttonName, QStringLiteral("Binary list"), QDateTime::currentDateTimeUtc());
        notification->enableButton(buttonEnabled);
        // The lambda is bound to this poster, so it stops counting once the poster is gone.
        // Presses from every button posted are added into the one counter.
        connect(notification, &NotificationMsgProgressButton::FireButton, this, [this] { ++m_buttonPresses; });
        return m_handler->addNotification(notification) == NoNotification ? nullptr : notification;
    }

    // A running total across all posted buttons since the poster was made; nothing resets it.
    Q_INVOKABLE int buttonPresses() const { return m_buttonPresses; }
    Q_INVOKABLE void setButtonEnabled(QObject *notification, bool enabled)
    {
        // qobject_cast yields null for a null argument or any other type, so such a call does
        // nothing.
        if (auto *button = qobject_cast<NotificationMsgProgressButton *>(notification))
            button->enableButton(enabled);
    }
    Q_INVOKABLE void setProgressEnabled(QObject *notification, bool enabled)
    {
        // Same guard as setButtonEnabled: a non-progress object or null is ignored.
        if (auto *progress = qobject_cast<NotificationMsgProgress *>(notification))
            progress->enableProgress(enabled);
    }
    // Lets a test read what a copy action left on the application's clipboard.
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }

private:
    // Not owned: the handler is this object's parent, not the other way round.
    ErrorHandler *m_handler;
    int m_buttonPresses = 0;
};

namespace {

// A stand-in object made from QML, so that a test can set its properties.
QObject *makeStub(QQmlEngine *engine, const char *qml)
{
    // The URL only names the source for error messages and relative imports; setData does not read
    // anything from it.
    QQmlComponent component(engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/stub.qml")));
    QObject *stub = component.create();
    // A stub that fails to compile stops the whole run with the component's errors, instead of
    // letting tests run against a missing context property.
    if (!stub)
        qFatal("stub: %s", qPrintable(component.errorString()));
    // create() leaves ownership with the caller, so the engine is made the parent and the stub
    // dies with that engine.
    stub->setParent(engine);
    return stub;
}

} // namespace

// The quick test runner calls qmlEngineAvailable on this object for each engine it creates, before
// that engine loads the test files.
class ScreensTestSetup : public QObject
{
    Q_OBJECT

public slots:
    // Each engine gets its own handler, poster and stubs, so its tests start with an empty list
    // and stub properties at their defaults.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImportPath(HALVORA_QML_IMPORT_DIR);

        // Type registrations are process-wide, but this slot runs once per engine; the static flag
        // limits them to the first call.
        static bool registered = false;
        if (!registered) {
            registered = true;
            // Uncreatable means QML can use the type and its enums but cannot instantiate it; the
            // empty string is the refusal message.
            qmlRegisterUncreatableType<ErrorHandler>("com.ostrel", 1, 0, "ErrorHandler", QString());
            qmlRegisterUncreatableType<AbstractNotification>("com.ostrel", 1, 0, "AbstractNotification", QString());
            qmlRegisterUncreatableMetaObject(halvora::staticMetaObject, "com.ostrel", 1, 0, "Halvora", QString());
        }

        // Parented to the engine, so each engine's handler is freed along with it.
        auto *handler = new ErrorHandler(engine);
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("Notifications"), handler);
        context->setContextProperty(QStringLiteral("notificationPoster"), new NotificationPoster(handler));
        context->setContextProperty(QStringLiteral("animationProbe"), new AnimationProbe(engine));
        context->setContextProperty(QStringLiteral("textAudit"), new TextAudit(engine));
        context->setContextProperty(QStringLiteral("hurriedHand"), new HurriedHand(engine));
        // insertNetworkOstDevice assigns a new array built with concat, so bindings on addresses
        // see the change. cancelConnectionAttempt both counts the call and clears the attempt
        // flag.
        context->setContextProperty(QStringLiteral("ostFactory"), makeStub(engine, R"(
            import QtQml
            QtObject {
                property var selectedDevice: null
                property bool connectionAttempt: false
                property string connectionAttemptAddress: ""
                property int cancelled: 0
                function cancelConnectionAttempt() { cancelled++; connectionAttempt = false }
                property var addresses: []
                function insertNetworkOstDevice(address) { addresses = addresses.concat([address]) }
            })"));
        context->setContextProperty(QStringLiteral("LogDownloader"), makeStub(engine, R"(
            import QtQml
            QtObject { property var selectedDevice: null })"));
        context->setContextProperty(QStringLiteral("HardwareUpdate"), makeStub(engine, R"(
            import QtQml
            QtObject { property var selectedDevice: null; property int availableUpdates: 0 })"));
        context->setContextProperty(QStringLiteral("HardwareSettings"), makeStub(engine, R"(
            import QtQml
            QtObject {
                property var settingsTabs: []
                property bool shown: false
                function setVisibility(visible) { shown = visible }
            })"));
        context->setContextProperty(QStringLiteral("versionControl"), makeStub(engine, R"(
            import QtQml
            QtObject { property bool halvoraUpdateAvailable: false })"));
        // workOfBoard matches the serial only inside parentheses. For example, serial "X1" matches
        // the line "Flash (X1)" but not "Flash X1".
        context->setContextProperty(QStringLiteral("closeGuard"), makeStub(engine, R"(
            import QtQml
            QtObject {
                property var work: []
                function runningWork() { return work }
                // The lines of work that name the board's serial number.
                function workOfBoard(serial) { return work.filter(line => line.indexOf('(' + serial + ')') >= 0) }
            })"));
        // 3 is the mode for which tst_Watermark expects no mark over the window.
        context->setContextProperty(QStringLiteral("RELEASE_MODE"), 3);
        context->setContextProperty(QStringLiteral("APPLICATION_VERSION"), QStringLiteral("1.0.0.0"));
    }
};

// The main window's tray icon needs the widgets application, as in the program.
int main(int argc, char *argv[])
{
    // The application object must exist before the runner creates any engine or window.
    QApplication application(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    ScreensTestSetup setup;
    // Passing setup lets the runner call its slot for every engine it makes.
    return quick_test_main_with_setup(argc, argv, "halvora_screens", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "ScreensTestSetup.moc"
