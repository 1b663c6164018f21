// The runner of the device updates screen's QML tests: stand-ins for the update list,
// its entries, the device factory with its selected board and the binary manager,
// which the tests drive themselves.
#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQuickTest>
#include "HalvoraTestPaths.h"
#include "TestFolders.h"

// One board's update entry as the screen reads it.
class FakeUpdateEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int extendedDeviceType MEMBER extendedDeviceType NOTIFY changed)
    Q_PROPERTY(bool updateAvailable MEMBER updateAvailable NOTIFY changed)
    Q_PROPERTY(QString latestFwVersion MEMBER latestFwVersion NOTIFY changed)
    Q_PROPERTY(bool latestVersionKnown MEMBER latestVersionKnown NOTIFY changed)
    Q_PROPERTY(QString currentFwVersion MEMBER currentFwVersion NOTIFY changed)
    Q_PROPERTY(QString progressText MEMBER progressText NOTIFY changed)
    Q_PROPERTY(float updateProgress MEMBER updateProgress NOTIFY changed)
    Q_PROPERTY(QVariantMap componentVersions MEMBER componentVersions NOTIFY changed)
    Q_PROPERTY(int updateState MEMBER updateState NOTIFY changed)
    Q_PROPERTY(int starts MEMBER starts NOTIFY changed)
    Q_PROPERTY(int serviceTakenBy MEMBER serviceTakenBy NOTIFY changed)
    Q_PROPERTY(QString serial MEMBER serial NOTIFY changed)
    Q_PROPERTY(QObject *board MEMBER board NOTIFY changed)
    Q_PROPERTY(QVariantList uncomparedVersions MEMBER uncomparedVersions NOTIFY changed)

public:
    using QObject::QObject;

    int extendedDeviceType = 0;
    bool updateAvailable = false;
    QString latestFwVersion = QStringLiteral("1.1");
    bool latestVersionKnown = true;
    QString currentFwVersion = QStringLiteral("1.0");
    QString progressText = QStringLiteral("Device up-to-date");
    float updateProgress = -1;
    QVariantMap componentVersions;
    int updateState = 0;
    int starts = 0;
    int serviceTakenBy = 0;
    QString serial;
    // The board the entry is of.
    QObject *board = nullptr;
    QVariantList uncomparedVersions;

public slots:
    void startUpdate()
    {
        ++starts;
        emit changed();
    }
    void cancelDownload() {}

signals:
    void changed();
};

class FakeHardwareUpdate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QObject *> deviceList MEMBER deviceList NOTIFY DeviceListChanged)
    Q_PROPERTY(QVariantList visibilityCalls MEMBER visibilityCalls NOTIFY changed)
    Q_PROPERTY(QStringList boardsWithoutUpdates MEMBER boardsWithoutUpdates NOTIFY DeviceListChanged)

public:
    using QObject::QObject;

    QList<QObject *> deviceList;
    QStringList boardsWithoutUpdates;
    QObject *defaultBoard = nullptr;
    QVariantList visibilityCalls;

    // An entry of the board given, or of the selected board.
    Q_INVOKABLE QObject *add(int extendedDeviceType, QObject *board = nullptr)
    {
        auto *entry = new FakeUpdateEntry(this);
        entry->extendedDeviceType = extendedDeviceType;
        entry->board = board ? board : defaultBoard;
        deviceList.append(entry);
        emit DeviceListChanged();
        return entry;
    }
    Q_INVOKABLE void addBoardWithoutUpdates(const QString &name)
    {
        boardsWithoutUpdates.append(name);
        emit DeviceListChanged();
    }
    Q_INVOKABLE void clear()
    {
        qDeleteAll(std::exchange(deviceList, {}));
        visibilityCalls.clear();
        boardsWithoutUpdates.clear();
        emit DeviceListChanged();
    }

public slots:
    void setVisibility(bool isVisible)
    {
        visibilityCalls.append(isVisible);
        emit changed();
    }

signals:
    void DeviceListChanged();
    void changed();
};

// A board as the screen reads it: what it last said of its application (the board's
// status codes: 2 stopped, 3 running, 5 paused, 7 stopping, 8 loading, 255 not said yet)
// and what the board object makes of it.
class FakeBoard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int appStatus MEMBER appStatus NOTIFY changed)
    Q_PROPERTY(bool appRunning READ appRunning WRITE setAppRunning NOTIFY changed)
    Q_PROPERTY(bool appBlocksFirmware READ appBlocksFirmware NOTIFY changed)
    Q_PROPERTY(QUrl flashed MEMBER flashed NOTIFY changed)

public:
    using QObject::QObject;
    int appStatus = 2;
    bool appRunning() const { return appStatus == 3; }
    void setAppRunning(bool running)
    {
        appStatus = running ? 3 : 2;
        emit changed();
    }
    // Running, paused, stopping, loading.
    bool appBlocksFirmware() const { return appStatus == 3 || appStatus == 5 || appStatus == 7 || appStatus == 8; }
    // The firmware file the screen handed over last.
    QUrl flashed;

public slots:
    void tempUploadFirmware(QUrl file)
    {
        flashed = file;
        emit changed();
    }

signals:
    void changed();
};

class FakeFactory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *selectedDevice MEMBER selectedDevice NOTIFY changed)

public:
    using QObject::QObject;
    QObject *selectedDevice = nullptr;

    // Another board beside the one selected at start.
    Q_INVOKABLE QObject *addBoard() { return new FakeBoard(this); }

signals:
    void changed();
};

// Knows one application by its build ID.
class FakeBinaryManager : public QObject
{
    Q_OBJECT
    // While the binaries folder is read, no binary is listed yet.
    Q_PROPERTY(bool listing MEMBER m_listing NOTIFY listingChanged)

public:
    using QObject::QObject;

    Q_INVOKABLE QString getBinaryNameByBuildID(const QByteArray &buildID) const
    {
        return buildID == "5a17" && !m_listing ? QStringLiteral("blink") : QString();
    }

signals:
    void listingChanged();

private:
    bool m_listing = false;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImportPath(HALVORA_QML_IMPORT_DIR);
        auto *updates = new FakeHardwareUpdate(engine);
        auto *factory = new FakeFactory(engine);
        factory->selectedDevice = new FakeBoard(factory);
        updates->defaultBoard = factory->selectedDevice;
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("HardwareUpdate"), updates);
        context->setContextProperty(QStringLiteral("ostFactory"), factory);
        context->setContextProperty(QStringLiteral("binManager"), new FakeBinaryManager(engine));
        context->setContextProperty(QStringLiteral("uScale"), 1.0);
        context->setContextProperty(QStringLiteral("testFolders"), new TestFolders(engine));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_HardwareUpdates", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "HardwareUpdatesTestSetup.moc"
