/*
 * Loads small QML documents into an engine holding the downloader as the context property
 * LogDownloader, as the log screen does. It checks that the queue and list types under com.ostrel
 * can be created and used, that the producer list of one connected board is reachable, and that
 * the producer and entry types are registered but cannot be created from QML.
 */
#include "LogDownloader.h"
#include "OstDevice.h"
#include "RegisteredTest.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// What QML sees of the board logs: the types registered under com.ostrel and the log
// downloader as a context property, as the log screen uses them.
class tst_LogQmlTypes : public QObject
{
    Q_OBJECT

    std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &body, QString *errors = nullptr)
    {
        QQmlComponent component(&engine);
        // Adds both imports, so each body is a bare object declaration; the qrc URL only names the
        // document.
        component.setData("import QtQml 2.15\nimport com.ostrel 1.0\n" + body, QUrl("qrc:/test.qml"));
        std::unique_ptr<QObject> object(component.create());
        // Errors are read whether or not creation worked; on failure the returned pointer is null.
        if (errors)
            *errors = component.errorString();
        return object;
    }

private slots:
    void initTestCase() { QDir(QDir::homePath() + "/HalvoraStudio/LogData").removeRecursively(); }

    void typesUnderComOstrel()
    {
        LogDownloader downloader;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("LogDownloader", &downloader);
        OstDevice board(nullptr);
        board.setSerialNumber("SN-0001");
        // One connected board gives the list one producer with no logs.
        downloader.ostDeviceConnected(&board, true);

        QString errors;
        const auto object = create(engine, R"(
            QtObject {
                property LogCommandQueue queue: LogCommandQueue {}
                property QtObjectList objects: QtObjectList {}
                property OstDeviceLogProducerList producers: OstDeviceLogProducerList {}
                property int producerCount: LogDownloader.ostDeviceLogList.count
                property string serial: LogDownloader.ostDeviceLogList.get(0).serialNumber
                property int entryCount: LogDownloader.ostDeviceLogList.get(0).ostDeviceLogEntryList.rowCount()
                property bool queueWorks: { queue.clearSchedule(); return !queue.unschedule(null) }
            })",
                                   &errors);
        QVERIFY2(object, qPrintable(errors));
        QCOMPARE(object->property("producerCount").toInt(), 1);
        QCOMPARE(object->property("serial").toString(), "SN-0001");
        QCOMPARE(object->property("entryCount").toInt(), 0);
        QVERIFY(object->property("queueWorks").toBool());

        QVERIFY(!create(engine, "OstDeviceLogProducer {}", &errors));
        // A type registered as private fails to be created, with this error text.
        QVERIFY2(errors.contains("type is private"), qPrintable(errors));
        QVERIFY(!create(engine, "OstDeviceLogEntry {}", &errors));
        QVERIFY2(errors.contains("type is private"), qPrintable(errors));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_LogQmlTypes)
#include "tst_LogQmlTypes.moc"
