#include "BoardControlChannel.h"
#include "BoardUpdateService.h"
#include "DownloadStorage.h"
#include "ErrorHandler.h"
#include "FakeUsbBackend.h"
#include "FirmwareFileManager.h"
#include "HardwareUpdate.h"
#include "NetworkBoard.h"
#include "OstFactory.h"
#include "StoragePeer.h"
#include "VersionControl.h"
#include "WifiTestCertificates.h"
#include "Zelto.h"
#include "support/FirmwareStorage.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The whole road over loopback sockets: a simulated Wi-Fi board with TLS, the
// storage peer serving the version information and encrypted firmware files, and the
// program's device factory and firmware update. The board takes its operating system,
// restarts, is found again over Wi-Fi, takes its Wi-Fi module firmware, restarts
// again and comes back reporting the new versions.
class tst_HardwareUpdateWithBoards : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    WifiTestCertificates m_certificates;

    // The storage with the operating system 1.3.0 (encrypted with osKey, the
    // firmware key when empty) and the Wi-Fi module 2.1.0, a Wi-Fi board that runs
    // 1.2.0 and 2.0.0, and the program's factory and firmware update that find it;
    // brought up until the update is offered.
    struct WifiUpdateRig
    {
        const QString os = QStringLiteral("ZeltoOS"), wireless = QStringLiteral("ZeltoWireless");
        FirmwareStorage storage;
        QByteArray osImage;
        QByteArray wirelessImage;
        std::unique_ptr<StoragePeer> peer;
        VersionControl versions;
        FirmwareFileManager files{&versions};
        std::unique_ptr<NetworkBoard> board;
        FakeUsbBackend bus;
        std::unique_ptr<OstFactory> factory;
        std::unique_ptr<HardwareUpdate> updates;

        DeviceUpdateEntry *entry() const { return updates->entryFor(QStringLiteral("SN-WIFI")); }

        void bringUp(const WifiTestCertificates &certificates, const QByteArray &osKey = {})
        {
            osImage = storage.publish(os, QStringLiteral("1.3.0"), {}, osKey);
            wirelessImage = storage.publish(wireless, QStringLiteral("2.1.0"));
            storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.0"),
                                     {{os, QStringLiteral("1.2.0")}, {wireless, QStringLiteral("2.0.0")}});
            storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.2"),
                                     {{os, QStringLiteral("1.3.0")}, {wireless, QStringLiteral("2.1.0")}});
            QVERIFY(storage.writeVersionInfo());
            peer = std::make_unique<StoragePeer>(storage.root());
            QVERIFY(peer->start());
            qputenv(DownloadStorage::kBaseVariable, peer->baseUrl().toString().toUtf8());
            QSignalSpy loaded(&versions, &VersionControl::VersionControlUpdated);
            QCOMPARE(versions.refresh(), 0);
            QVERIFY(loaded.wait(20000));

            BoardSettings settings;
            settings.serialNumber = "SN-WIFI";
            settings.extendedDeviceType = 0;
            settings.heartbeatInterval = 50ms;
            settings.restartAfterUpdate = 500ms;
            board = std::make_unique<NetworkBoard>(settings, NetworkBoard::networkSettings(certificates, true));
            QString error;
            QVERIFY2(board->transport.start(&error), qPrintable(error));
            BoardControlState &state = static_cast<BoardControlChannel *>(board->simulator.channel(1))->state();
            state.firmwareVersion = "1.2.0";
            state.espVersion = "2.0.0";
            state.wifiAddress = BoardControlState::wifiAddressRecord(board->address().toIPv4Address());

            OstFactorySettings factorySettings;
            factorySettings.linkTimings.heartbeatInterval = 50ms;
            factorySettings.linkTimings.heartbeatWatchdog = 2000ms;
            factorySettings.linkTimings.deviceInfoLimit = 2000ms;
            factorySettings.board.statusPollInterval = 100ms;
            factorySettings.board.externalModePort = 0;
            factorySettings.board.wifiLink = board->linkSettings(certificates);
            factorySettings.board.wifiLink.fallbackBoardAddress = board->address().toString();
            factorySettings.reconnectInterval = 200ms;
            factorySettings.usbBackend = &bus;
            factory = std::make_unique<OstFactory>(nullptr, factorySettings);
            updates = std::make_unique<HardwareUpdate>(nullptr, FirmwareUpdateSettings{&versions, &files, 30s});
            connect(factory.get(), &OstFactory::ostDeviceConnected, updates.get(), &HardwareUpdate::ostDeviceConnected);
            connect(factory.get(), &OstFactory::ActiveDeviceChanged, updates.get(), &HardwareUpdate::setSelectedDevice);
            updates->setVisibility(true);
            ErrorHandler::instance()->clearNotifications();

            factory->insertNetworkOstDevice(board->address().toString());
            QTRY_VERIFY_WITH_TIMEOUT(entry() && entry()->updateState() == DeviceUpdateEntry::UpdateAvailable, 20000);
        }

        ~WifiUpdateRig() { qunsetenv(DownloadStorage::kBaseVariable); }
    };

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
        QVERIFY(m_folder.isValid());
        QString error;
        QVERIFY2(m_certificates.create(m_folder.path(), &error), qPrintable(error));
    }

    void boardUpdatedOverWifi()
    {
        WifiUpdateRig rig;
        rig.bringUp(m_certificates);
        if (QTest::currentTestFailed())
            return;
        const auto entry = [&rig] { return rig.entry(); };
        const QString os = rig.os, wireless = rig.wireless;
        const QByteArray osImage = rig.osImage, wirelessImage = rig.wirelessImage;
        NetworkBoard &board = *rig.board;
        HardwareUpdate &updates = *rig.updates;
        QCOMPARE(entry()->currentFwVersion(), QStringLiteral("1.0"));
        QCOMPARE(updates.property("availableUpdates").toInt(), 1);

        QSignalSpy restarts(&board.simulator, &BoardSimulator::restarted);
        entry()->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(
            restarts.size() == 2 && entry() && entry()->updateState() == DeviceUpdateEntry::NoUpdateAvailable, 90000);
        auto *service = static_cast<BoardUpdateService *>(board.simulator.channel(BoardUpdateService::Number));
        QCOMPARE(service->uploads().size(), 2);
        QCOMPARE(service->uploads().at(0).kind, 2u);
        QCOMPARE(service->uploads().at(0).image, osImage);
        QCOMPARE(service->uploads().at(1).kind, 4u);
        QCOMPARE(service->uploads().at(1).image, wirelessImage);
        QCOMPARE(entry()->currentFwVersion(), QStringLiteral("1.2"));
        QCOMPARE(entry()->componentVersions().value(os).toString(), QStringLiteral("1.3.0"));
        QCOMPARE(entry()->componentVersions().value(wireless).toString(), QStringLiteral("2.1.0"));
        QCOMPARE(updates.property("availableUpdates").toInt(), 0);
        QVERIFY(updates.updatingSerials().isEmpty());
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 0u);
    }

    // A firmware file that passes its digest but does not decrypt (another key) fails
    // the update, and nothing else: the board's TLS connection, on the same thread as
    // the decryption, stays up and keeps answering.
    void boardStaysConnectedAfterAFirmwareThatDoesNotDecrypt()
    {
        WifiUpdateRig rig;
        rig.bringUp(m_certificates, QByteArray(32, 'w'));
        if (QTest::currentTestFailed())
            return;
        QPointer<Zelto> board = rig.factory->deviceList().value(0);
        QVERIFY(board);
        QSignalSpy connections(rig.factory.get(), &OstFactory::ostDeviceConnected);

        rig.entry()->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.updates->updatingSerials().isEmpty() && ErrorHandler::instance()->getNotificationCount() > 0, 30000);
        // Longer than the heartbeat watchdog: a link that went down would have shown.
        QTest::qWait(3000);
        QVERIFY(board);
        QVERIFY(board->isConnected());
        QCOMPARE(connections.count(), 0);
        auto *service = static_cast<BoardUpdateService *>(rig.board->simulator.channel(BoardUpdateService::Number));
        QVERIFY(service->uploads().isEmpty());
        // And it still answers over the same connection.
        BoardControlState &state = static_cast<BoardControlChannel *>(rig.board->simulator.channel(1))->state();
        state.appStatus = ControlChannel::Running;
        QTRY_VERIFY(board->appRunning());
    }
};

QTEST_MAIN(tst_HardwareUpdateWithBoards)
#include "tst_HardwareUpdateWithBoards.moc"
