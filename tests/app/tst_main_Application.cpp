/*
 * Tests main_Application, which builds the QML engine, the managers it parents and the context
 * properties the screens read. Each test builds its own main_Application on qApp and checks one
 * path through it: context properties and registered QML types; links and file-dialog URLs routed
 * to their managers; the order in which the window and managers are destroyed; board addresses
 * taken from the environment; load failures; notices for settings that cannot be written; and the
 * network access manager factory's disk cache. Several tests load the main window and reach into
 * its QML tree by object name and property.
 */
#include "AbstractNotification.h"
#include "ErrorHandler.h"
#include "HardwareUpdate.h"
#include "LogDownloader.h"
#include "FileDialogHandler.h"
#include "HardwareSettings.h"
#include "HwSettingsGUI.h"
#include "LogParser.h"
#include "NetworkDeviceManager.h"
#include "OstFactory.h"
#include "QMLNetworkAccesManagerFactory.h"
#include "RegisteredTest.h"
#include "ToolchainHandlerGUI.h"
#include "UriDistributor.h"
#include "VersionControl.h"
#include "main_Application.h"

#include <QAbstractNetworkCache>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <unistd.h>

class tst_main_Application : public QObject
{
    Q_OBJECT

private slots:
    void contextPropertiesAndMainWindow()
    {
        // The context properties are checked before any QML is loaded, so they must be set during
        // construction.
        main_Application app(nullptr, qApp);
        QCOMPARE(app.engine().rootContext()->contextProperty(QStringLiteral("RELEASE_MODE")).toInt(), 3);
        QCOMPARE(app.engine().rootContext()->contextProperty(QStringLiteral("APPLICATION_VERSION")).toString(),
                 QStringLiteral("1.0.0.0"));
        QVERIFY(app.ostFactory());
        QCOMPARE(app.engine().rootContext()->contextProperty(QStringLiteral("ostFactory")).value<QObject *>(),
                 app.ostFactory());
        auto *logParser = app.engine().rootContext()->contextProperty(QStringLiteral("logParser")).value<LogParser *>();
        QVERIFY(logParser);
        // The parser is a child of the application object and is therefore destroyed with it.
        QCOMPARE(logParser->parent(), &app);
        // load returns true on success. The first root object is the main window.
        QVERIFY(app.load(main_Application::mainWindowUrl()));
        QCOMPARE(app.engine().rootObjects().first()->property("title").toString(), QStringLiteral("Halvora Lab"));
    }

    // What QML sees: every manager that exists, under its name.
    void contextProperties()
    {
        main_Application app(nullptr, qApp);
        const QQmlContext *context = app.engine().rootContext();
        // Each pair is the name QML uses and the object it must see. Hardware settings are exposed
        // through their GUI wrapper. The notifications and version control entries are
        // process-wide instances rather than members of app.
        const QList<std::pair<QString, QObject *>> expected{
            {"ostFactory", app.ostFactory()},
            {"logParser", app.logParser()},
            {"HardwareSettings", app.hardwareSettings()->gui()},
            {"Notifications", ErrorHandler::instance()},
            {"toolchainInstall", app.toolchainInstall()},
            {"versionControl", VersionControl::instance()},
            {"HardwareUpdate", app.hardwareUpdate()},
            {"LogDownloader", app.logDownloader()},
        };
        for (const auto &[name, object] : expected) {
            // An unset property reads back as a null object, so a null expected object would pass
            // the comparison silently. Each object must therefore exist first.
            QVERIFY2(object, qPrintable(name));
            QCOMPARE(context->contextProperty(name).value<QObject *>(), object);
        }
        // The dispatchers are not for QML.
        QVERIFY(!context->contextProperty("uriDistributor").isValid());
        QVERIFY(!context->contextProperty("fileDialogHandler").isValid());
        // Every object returned by managers() must have app as its parent, so deleting app deletes
        // them.
        for (QObject *manager : app.managers())
            QCOMPARE(manager->parent(), &app);
    }

    void coreTypesInQml()
    {
        main_Application app(nullptr, qApp);
        QQmlComponent component(&app.engine());
        // Inline QML reads enum values and a singleton property from the com.ostrel 1.0 module.
        // Creation fails, with an error string, if any type or value is not registered.
        component.setData("import QtQml\nimport com.ostrel 1.0\nQtObject {\n"
                          "    property int mode: Halvora.Release\n"
                          "    property int critical: Halvora.CriticalError\n"
                          "    property int notConnected: OstDevice.NotConnected\n"
                          "    property int wifi: AbstractDataLink.WiFi\n"
                          "    property int count: Notifications.notificationCount\n"
                          "    property bool sameMode: RELEASE_MODE === Halvora.Release\n"
                          "}\n",
                          QUrl("qrc:/coreTypes.qml"));
        // Declared after app, so the created object is deleted before the engine that made it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // The expected integers are the enum values of the registered types. sameMode checks that
        // the RELEASE_MODE context property equals the Release enum value.
        QCOMPARE(object->property("mode").toInt(), 3);
        QCOMPARE(object->property("critical").toInt(), 1);
        QCOMPARE(object->property("notConnected").toInt(), 0);
        QCOMPARE(object->property("wifi").toInt(), 2);
        QVERIFY(object->property("sameMode").toBool());
    }

    void uncreatableTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("error");
        QTest::newRow("Zelto") << "Zelto"
                               << "This is an internal object";
        // Every type in this list must be refused with the generic message, while Zelto gives its
        // own reason.
        for (const char *type : {"OstDevice", "ControlChannel", "DatalinkManager", "AbstractDataLink", "ErrorHandler",
                                 "AbstractNotification", "Halvora", "HwSetting"})
            QTest::newRow(type) << type << "Element is not creatable.";
    }
    void uncreatableTypes()
    {
        QFETCH(QString, type);
        QFETCH(QString, error);
        main_Application app(nullptr, qApp);
        QQmlComponent component(&app.engine());
        component.setData(QStringLiteral("import QtQml\nimport com.ostrel 1.0\nQtObject { property var made: %1 {} }\n")
                              .arg(type)
                              .toUtf8(),
                          QUrl("qrc:/uncreatable.qml"));
        // Instantiating any of these types makes the component fail with exactly one error, whose
        // text is the reason given when the type was registered.
        QVERIFY(component.isError());
        QCOMPARE(component.errors().size(), 1);
        QCOMPARE(component.errors().first().description(), error);
    }

    // A link from the single-instance guard reaches the commands.
    void linksReachTheDistributor()
    {
        main_Application app(nullptr, qApp);
        // The percent-encoded file query must arrive decoded, so %2Ftmp%2Fa.hapbf becomes
        // /tmp/a.hapbf.
        QSignalSpy upload(app.uriDistributor(), &UriDistributor::AppBinManagerUriReceived);
        QTest::ignoreMessage(QtDebugMsg, "uri Succesfully passed to mainApplication");
        app.uriReceived(QUrl("halvora:upload_app?file=%2Ftmp%2Fa.hapbf"));
        // The count is checked straight after the call, so the upload signal is emitted
        // synchronously inside uriReceived.
        QCOMPARE(upload.size(), 1);
        QCOMPARE(upload.first().first().toString(), QString("/tmp/a.hapbf"));

        // MATLAB's toolchain reports reach the installer on a later pass of the event loop.
        QSignalSpy progress(&app.toolchainInstall()->handler(), &ToolchainHandler::InstallProgressUpdated);
        QTest::ignoreMessage(QtDebugMsg, "uri Succesfully passed to mainApplication");
        app.uriReceived(QUrl("halvora:uninstall_tc?version=9.14&progress=100&flags=4&msg=No%20MATLAB"));
        // Zero right after the call shows that this report is queued rather than delivered inside
        // uriReceived. QTRY_COMPARE then runs the event loop until it arrives.
        QCOMPARE(progress.size(), 0);
        QTRY_COMPARE(progress.size(), 1);
        // The version and progress are passed through from the query. The message is a fixed
        // prefix followed by the decoded msg value.
        QCOMPARE(progress.first(),
                 (QVariantList{"9.14", "Removing the toolchain failed in MATLAB: No MATLAB", 100, true}));
    }

    // Firmware files from a file dialog go to the factory's firmware upload.
    void firmwareFilesReachTheFactory()
    {
        main_Application app(nullptr, qApp);
        QSignalSpy firmware(app.ostFactory(), &OstFactory::TempUploadFirmware);
        // The counts are checked right after the calls, so forwarding is synchronous. The .fwb
        // file and the upper-case .FEB file are forwarded; the .elf file emits nothing.
        app.fileDialogHandler()->fileDialogUrlReceived(QUrl::fromLocalFile("/tmp/a.fwb"));
        app.fileDialogHandler()->fileDialogUrlReceived(QUrl::fromLocalFile("/tmp/b.FEB"));
        app.fileDialogHandler()->fileDialogUrlReceived(QUrl::fromLocalFile("/tmp/c.elf"));
        QCOMPARE(firmware.size(), 2);
        QCOMPARE(firmware.at(0).first().toString(), QString("/tmp/a.fwb"));
        QCOMPARE(firmware.at(1).first().toString(), QString("/tmp/b.FEB"));
    }

    // The screens go first, then the managers newest first: the device factory,
    // which owns the boards the others hold, goes last.
    void teardownOrder()
    {
        // Names are recorded in destruction order through destroyed signals connected to this test
        // object, which outlives app.
        QStringList destroyed;
        auto app = std::make_unique<main_Application>(nullptr, qApp);
        QVERIFY(app->load(main_Application::mainWindowUrl()));
        QObject *window = app->engine().rootObjects().first();
        connect(window, &QObject::destroyed, this, [&] { destroyed << "window"; });
        QStringList made;
        for (QObject *manager : app->managers()) {
            // prepend reverses the order of managers(), so made holds the expected destruction
            // order, newest first.
            made.prepend(manager->metaObject()->className());
            // The class name is captured now, while the object is whole. Inside destroyed, only
            // the QObject part remains.
            connect(manager, &QObject::destroyed, this,
                    [&destroyed, name = QString(manager->metaObject()->className())] { destroyed << name; });
        }
        // Requiring more than one manager, with OstFactory last, keeps the order check meaningful
        // and pins the factory to the end.
        QVERIFY(made.size() > 1);
        QCOMPARE(made.last(), QString("OstFactory"));
        // Destroying app must delete the window first, then the managers in reverse order of
        // managers().
        app.reset();
        QCOMPARE(destroyed, QStringList{"window"} + made);
    }

    // A dialog that was opened leaves the focus inside its own scope, open or closed.
    // Taking the drawn window apart with it must not crash (Qt 6.4 does unless the
    // focus goes first).
    void teardownWithAFocusedDialogField_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("dialog open") << false;
        QTest::newRow("dialog opened and closed") << true;
    }

    void teardownWithAFocusedDialogField()
    {
        QFETCH(bool, closeFirst);
        auto app = std::make_unique<main_Application>(nullptr, qApp);
        QVERIFY(app->load(main_Application::mainWindowUrl()));
        QObject *window = app->engine().rootObjects().first();
        // The robot discovery screen's connect dialog, opened for a reported robot.
        QObject *viewStack = window->findChild<QObject *>(QStringLiteral("viewStack"));
        QVERIFY(viewStack);
        // Setting the module and source switches the view stack to the connect screen. The wait
        // below lasts until that page and its dialog exist.
        viewStack->setProperty("moduleURI", QStringLiteral("ostrel.RobotCommunication"));
        viewStack->setProperty("source", QStringLiteral("Ssh"));
        QObject *screen = nullptr;
        QTRY_VERIFY((screen = viewStack->property("currentPage").value<QObject *>())
                    && screen->property("connectDialog").value<QObject *>());
        auto *manager = screen->property("networkDeviceManager").value<NetworkDeviceManager *>();
        QVERIFY(manager);
        ostrel::infra::NetworkDeviceInfo robot;
        robot.family = ostrel::infra::AddressFamily::IPv4;
        robot.servicename = "mower";
        robot.hostname = "mower.local";
        robot.port = 22;
        robot.address = "192.0.2.21";
        // The reported robot must reach the manager's list before it can be given to the dialog as
        // its device. The list may fill only after an event-loop pass, hence QTRY_COMPARE.
        manager->deviceFound(robot);
        auto *dialog = screen->property("connectDialog").value<QObject *>();
        auto *field = dialog->property("usernameField").value<QQuickItem *>();
        QVERIFY(field);
        QTRY_COMPARE(manager->deviceList().size(), 1);
        dialog->setProperty("device", QVariant::fromValue(manager->deviceList().constFirst()));
        // Text in the username field and an opened dialog move the focus into the dialog's own
        // scope before teardown.
        field->setProperty("text", QStringLiteral("operator"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        // The wait and the grab ensure the window has really been drawn, so teardown takes apart a
        // rendered scene.
        QTest::qWait(500);
        QVERIFY(!qobject_cast<QQuickWindow *>(window)->grabWindow().isNull());
        if (closeFirst) {
            QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }
        // The test passes if this reset returns without crashing.
        app.reset();
    }

    void boardAddressesFromTheEnvironment()
    {
        {
            // Without the variables, the built-in fallback address is used and no connection is
            // attempted at construction.
            main_Application app(nullptr, qApp);
            QCOMPARE(app.ostFactory()->settings().board.wifiLink.fallbackBoardAddress, QString("192.168.192.2"));
            QVERIFY(!app.ostFactory()->connectionAttempt());
        }
        // Loopback addresses where no board listens.
        qputenv("HALVORA_BOARD_ADDRESS", "127.0.0.9");
        qputenv("HALVORA_FALLBACK_BOARD_ADDRESS", "127.0.0.8");
        main_Application app(nullptr, qApp);
        // The variables are unset straight after construction and the checks still see their
        // values, so they are read only while constructing.
        qunsetenv("HALVORA_BOARD_ADDRESS");
        qunsetenv("HALVORA_FALLBACK_BOARD_ADDRESS");
        QCOMPARE(app.ostFactory()->settings().board.wifiLink.fallbackBoardAddress, QString("127.0.0.8"));

        // The board is connected to once there is a window to show it in, without
        // waiting for the window's first frame: the connection's network round trips
        // then run while that frame is built.
        QVERIFY(!app.ostFactory()->connectionAttempt());
        // Loading the window starts the connection attempt itself, using the HALVORA_BOARD_ADDRESS
        // value rather than the fallback.
        QVERIFY(app.load(main_Application::mainWindowUrl()));
        QVERIFY(app.ostFactory()->connectionAttempt());
        QCOMPARE(app.ostFactory()->connectionAttemptAddress(), QString("127.0.0.9"));
    }

    void failedLoadIsReported()
    {
        main_Application app(nullptr, qApp);
        // Both the engine's warning about the file and the application's critical message are
        // expected. The pattern accepts any of the engine's possible wordings.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such file|not found|Cannot open"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Could not load the main window"));
        QVERIFY(!app.load(QUrl(QStringLiteral("qrc:/Qml/Missing.qml"))));
        // A failed load leaves isLoaded false.
        QVERIFY(!app.isLoaded());
    }

    // A settings change that cannot be written is told once, at the first change, from
    // the screens' Settings as from the program's own QSettings.
    void unkeptSettingsAreToldOnce_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("notices");
        QTest::newRow("writable") << "writable" << 0;
        QTest::newRow("folder cannot be made") << "folder is a file" << 1;
        QTest::newRow("read-only file") << "read-only file" << 1;
        QTest::newRow("read-only folder") << "read-only folder" << 1;
    }
    void unkeptSettingsAreToldOnce()
    {
        QFETCH(QString, place);
        QFETCH(int, notices);
        // Root ignores file permissions, so the read-only rows could not produce a notice.
        if (place.startsWith(QLatin1String("read-only")) && ::geteuid() == 0)
            QSKIP("Every file can be written as root");
        const QString organization = QCoreApplication::organizationName();
        const QString name = QCoreApplication::applicationName();
        // The organization and application names decide the QSettings path, Ostrel/Halvora
        // Lab.conf under the generic config folder. The guard restores both names and removes the
        // folder at scope exit.
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
        const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        const QString folder = config.filePath(QStringLiteral("Ostrel"));
        const auto restore = qScopeGuard([&] {
            // Write access is restored first so a read-only folder can be deleted. QFile::remove
            // covers the row where the folder path is a plain file.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::remove(folder);
            QDir(folder).removeRecursively();
            QCoreApplication::setOrganizationName(organization);
            QCoreApplication::setApplicationName(name);
        });
        QVERIFY(config.mkpath(QStringLiteral(".")));
        const QString file = folder + QStringLiteral("/Halvora Lab.conf");
        if (place == QLatin1String("folder is a file")) {
            // A plain file at the folder's path makes creating the settings folder impossible.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(folder));
            QFile settingsFile(file);
            QVERIFY(settingsFile.open(QIODevice::WriteOnly));
            settingsFile.write("[Monitoring_Signal_Selections]\nsigName0=speed\n");
            settingsFile.close();
            if (place == QLatin1String("read-only file"))
                QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
            if (place == QLatin1String("read-only folder"))
                QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        // Counts notices titled "Settings not kept" in the global error handler. The handler is
        // cleared before and after, so notices from other tests do not count.
        const auto told = [] {
            int count = 0;
            for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
                count += notification->getTitle() == QLatin1String("Settings not kept");
            return count;
        };
        ErrorHandler::instance()->clearNotifications();

        main_Application app(nullptr, qApp);
        QQmlComponent component(&app.engine());
        // A Settings element on the same category as the prepared file, as the screens use it.
        component.setData("import Qt.labs.settings\nSettings { category: \"Monitoring_Signal_Selections\" }", {});
        std::unique_ptr<QObject> selections(component.create());
        QVERIFY2(selections, qPrintable(component.errorString()));
        // The plot slot's remove button forgets its signal so.
        QVERIFY(QMetaObject::invokeMethod(selections.get(), "setValue", Q_ARG(QString, "sigName0"),
                                          Q_ARG(QVariant, QString())));
        // The settings take their update event; the notice looks right after it.
        QCoreApplication::sendPostedEvents();
        // Two rounds of posted events: the first delivers the settings update, the second the
        // notice that follows it.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(told(), notices);

        // A second failing write, through a plain QSettings, must not add a notice: the count
        // stays at what the first change produced.
        QSettings().setValue(QStringLiteral("OstDeviceConnections/Wifi/lastConnectedIP"), QStringLiteral("10.0.0.2"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(told(), notices);
        if (notices > 0) {
            const NotificationList list = ErrorHandler::instance()->getNotificationList();
            const auto notice = std::find_if(list.begin(), list.end(), [](const AbstractNotification *n) {
                return n->getTitle() == QLatin1String("Settings not kept");
            });
            // The notice must name the settings file's path.
            QVERIFY2((*notice)->getMessage().contains(file), qPrintable((*notice)->getMessage()));
        }
        ErrorHandler::instance()->clearNotifications();
    }

    void networkAccessManagersCacheOnDisk()
    {
        // The factory is called on a worker thread, as the engine does. The manager it returns
        // must therefore live on that thread and have the given parent.
        QMLNetworkAccesManagerFactory factory;
        QThread worker;
        worker.start();
        auto *parent = new QObject; // deleted on the worker thread below
        parent->moveToThread(&worker);
        // The engine asks for a manager on the thread that will use it.
        QNetworkAccessManager *manager = nullptr;
        QMetaObject::invokeMethod(
            parent, [&] { manager = factory.create(parent); }, Qt::BlockingQueuedConnection);
        auto *cache = qobject_cast<QNetworkDiskCache *>(manager->cache());
        QVERIFY(cache);
        // The disk cache stores its directory with a trailing separator, which chopped(1) removes
        // before comparing with the cache location.
        QCOMPARE(cache->cacheDirectory().chopped(1), QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
        QCOMPARE(cache->maximumCacheSize(), qint64(1000000000));
        QCOMPARE(manager->thread(), &worker);
        QCOMPARE(manager->parent(), parent);
        // The parent, and the manager it owns, are deleted on their own thread before that thread
        // stops.
        QMetaObject::invokeMethod(
            parent, [parent] { delete parent; }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
    }
};

HALVORA_TEST_MAIN(tst_main_Application)
#include "tst_main_Application.moc"
