#include "BoardControlChannel.h"
#include "BoardUpdateService.h"
#include "DownloadStorage.h"
#include "ErrorHandler.h"
#include "FakeUsbBackend.h"
#include "FirmwareFileManager.h"
#include "HardwareUpdate.h"
#include "NetworkBoard.h"
#include "NetworkFactorySettings.h"
#include "OstFactory.h"
#include "RegisteredTest.h"
#include "StoragePeer.h"
#include "VersionControl.h"
#include "WifiTestCertificates.h"
#include "Zelto.h"
#include "support/FirmwareStorage.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

using namespace std::chrono_literals;

namespace {

const QString os = QStringLiteral("ZeltoOS");
const QString wireless = QStringLiteral("ZeltoWireless");

// Device version 1.2 over a board's 1.0: the operating system 1.3.0 (encrypted with
// osKey, the firmware key when empty) and the Wi-Fi module 2.1.0. Returns both images.
std::pair<QByteArray, QByteArray> publishBothComponents(FirmwareStorage &storage, const QByteArray &osKey = {})
{
    const QByteArray osImage = storage.publish(os, QStringLiteral("1.3.0"), {}, osKey);
    const QByteArray wirelessImage = storage.publish(wireless, QStringLiteral("2.1.0"));
    storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.0"),
                             {{os, QStringLiteral("1.2.0")}, {wireless, QStringLiteral("2.0.0")}});
    storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.2"),
                             {{os, QStringLiteral("1.3.0")}, {wireless, QStringLiteral("2.1.0")}});
    return {osImage, wirelessImage};
}

// The storage peer serving the published firmware, a simulated Wi-Fi board with TLS,
// and the program's device factory and firmware update following it: the whole road
// over loopback sockets.
struct WifiUpdateRig
{
    FirmwareStorage &storage;
    StoragePeer peer{storage.root()};
    VersionControl versions;
    FirmwareFileManager files{&versions};
    NetworkBoard board;
    FakeUsbBackend bus;
    std::unique_ptr<OstFactory> factory;
    std::unique_ptr<HardwareUpdate> updates;

    static BoardSettings boardSettings()
    {
        BoardSettings settings;
        settings.serialNumber = "SN-WIFI";
        settings.extendedDeviceType = 0;
        settings.heartbeatInterval = 50ms;
        settings.restartAfterUpdate = 500ms;
        return settings;
    }

    WifiUpdateRig(FirmwareStorage &published, const WifiTestCertificates &certificates)
        : storage(published)
        , board(boardSettings(), NetworkBoard::networkSettings(certificates, true))
    {
    }

    ~WifiUpdateRig()
    {
        updates.reset();
        factory.reset();
        qunsetenv(DownloadStorage::kBaseVariable);
    }

    BoardControlState &control() { return static_cast<BoardControlChannel *>(board.simulator.channel(1))->state(); }
    BoardUpdateService *boardUpdates()
    {
        return static_cast<BoardUpdateService *>(board.simulator.channel(BoardUpdateService::Number));
    }
    DeviceUpdateEntry *entry() const { return updates->entryFor(QStringLiteral("SN-WIFI")); }

    // Loads the version information, starts the board with these versions, and lets
    // the factory find it; true once its entry offers the update. A board that leaves
    // an upload message unanswered for `replyLimit` has dropped the upload.
    bool start(const WifiTestCertificates &certificates, const QByteArray &osVersion, const QByteArray &wirelessVersion,
               std::chrono::milliseconds replyLimit = SoftwareUpdate::DefaultReplyLimit)
    {
        if (!peer.start())
            return false;
        qputenv(DownloadStorage::kBaseVariable, peer.baseUrl().toString().toUtf8());
        QSignalSpy loaded(&versions, &VersionControl::VersionControlUpdated);
        if (versions.refresh() != 0 || !loaded.wait(20000))
            return false;

        QString error;
        if (!board.transport.start(&error)) {
            qWarning() << error;
            return false;
        }
        control().firmwareVersion = osVersion;
        control().espVersion = wirelessVersion;
        control().wifiAddress = BoardControlState::wifiAddressRecord(board.address().toIPv4Address());

        OstFactorySettings settings = networkFactorySettings(board, certificates, &bus);
        settings.board.updateReplyLimit = replyLimit;
        factory = std::make_unique<OstFactory>(nullptr, settings);
        updates = std::make_unique<HardwareUpdate>(nullptr, FirmwareUpdateSettings{&versions, &files, 30s});
        QObject::connect(factory.get(), &OstFactory::ostDeviceConnected, updates.get(),
                         &HardwareUpdate::ostDeviceConnected);
        QObject::connect(factory.get(), &OstFactory::ActiveDeviceChanged, updates.get(),
                         &HardwareUpdate::setSelectedDevice);
        updates->setVisibility(true);
        ErrorHandler::instance()->clearNotifications();

        factory->insertNetworkOstDevice(board.address().toString());
        return QTest::qWaitFor(
            [this] { return entry() && entry()->updateState() == DeviceUpdateEntry::UpdateAvailable; }, 20000);
    }

    static QList<std::pair<QString, QString>> notifications()
    {
        QList<std::pair<QString, QString>> list;
        for (AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
            list.append({notification->getTitle(), notification->getMessage()});
        return list;
    }
};

} // namespace

// The firmware update of a simulated Wi-Fi board, found and reconnected over loopback
// sockets after each restart, with the firmware served by the storage peer.
class tst_HardwareUpdateWithBoards : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    WifiTestCertificates m_certificates;

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
        QVERIFY(m_folder.isValid());
        QString error;
        QVERIFY2(m_certificates.create(m_folder.path(), &error), qPrintable(error));
    }

    // The board takes its operating system, restarts, is found again over Wi-Fi, takes
    // its Wi-Fi module firmware, restarts again and comes back reporting the new versions.
    void boardUpdatedOverWifi()
    {
        FirmwareStorage storage;
        const auto [osImage, wirelessImage] = publishBothComponents(storage);
        QVERIFY(storage.writeVersionInfo());
        WifiUpdateRig rig(storage, m_certificates);
        QVERIFY(rig.start(m_certificates, "1.2.0", "2.0.0"));
        QCOMPARE(rig.entry()->currentFwVersion(), QStringLiteral("1.0"));
        QCOMPARE(rig.updates->property("availableUpdates").toInt(), 1);

        QSignalSpy restarts(&rig.board.simulator, &BoardSimulator::restarted);
        rig.entry()->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(restarts.size() == 2 && rig.entry()
                                     && rig.entry()->updateState() == DeviceUpdateEntry::NoUpdateAvailable,
                                 90000);
        BoardUpdateService *service = rig.boardUpdates();
        QCOMPARE(service->uploads().size(), 2);
        QCOMPARE(service->uploads().at(0).kind, 2u);
        QCOMPARE(service->uploads().at(0).image, osImage);
        QCOMPARE(service->uploads().at(1).kind, 4u);
        QCOMPARE(service->uploads().at(1).image, wirelessImage);
        QCOMPARE(rig.entry()->currentFwVersion(), QStringLiteral("1.2"));
        QCOMPARE(rig.entry()->componentVersions().value(os).toString(), QStringLiteral("1.3.0"));
        QCOMPARE(rig.entry()->componentVersions().value(wireless).toString(), QStringLiteral("2.1.0"));
        QCOMPARE(rig.updates->property("availableUpdates").toInt(), 0);
        QVERIFY(rig.updates->updatingSerials().isEmpty());
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 0u);
    }

    // A board that stops acknowledging the chunks of its firmware: once it has been
    // silent for the reply limit, the update fails with one notification, offers
    // itself again, and the next click updates the board.
    void boardStopsAcknowledging()
    {
        QList<DeviceUpdateEntry::UpdateState> states; // outlives the entries
        FirmwareStorage storage;
        const QByteArray osImage = storage.publish(os, QStringLiteral("1.3.0"));
        storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.0"),
                                 {{os, QStringLiteral("1.2.0")}, {wireless, QStringLiteral("2.0.0")}});
        storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.1"),
                                 {{os, QStringLiteral("1.3.0")}, {wireless, QStringLiteral("2.0.0")}});
        QVERIFY(storage.writeVersionInfo());
        WifiUpdateRig rig(storage, m_certificates);
        QVERIFY(rig.start(m_certificates, "1.2.0", "2.0.0", 1500ms));
        rig.boardUpdates()->setFault(BoardUpdateService::Fault::Silent, 2);
        connect(rig.entry(), &DeviceUpdateEntry::UpdateStateChanged, rig.entry(),
                [&states](DeviceUpdateEntry::UpdateState state) { states.append(state); });

        rig.entry()->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(states.contains(DeviceUpdateEntry::UploadingFirmware), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.entry()->updateState() == DeviceUpdateEntry::UpdateAvailable, 20000);
        QCOMPARE(states.mid(states.indexOf(DeviceUpdateEntry::UploadingFirmware)),
                 (QList<DeviceUpdateEntry::UpdateState>{DeviceUpdateEntry::UploadingFirmware,
                                                        DeviceUpdateEntry::ErrorWhileUpdating,
                                                        DeviceUpdateEntry::UpdateAvailable}));
        QVERIFY(rig.entry()->updateAvailable());
        QVERIFY(rig.boardUpdates()->uploads().isEmpty());
        QVERIFY(rig.updates->updatingSerials().isEmpty());
        const QList<std::pair<QString, QString>> failed = WifiUpdateRig::notifications();
        QCOMPARE(failed.count({"Firmware update failed",
                               "Zelto Exploration (SN-WIFI): Could not upload firmware to Zelto"}),
                 1);
        QVERIFY2(failed.contains({"Upload firmware failed",
                                  "Uploading ZeltoOS 1.3.0 to the Zelto Exploration (SN-WIFI) "
                                  "failed due to a timeout. Try again."}),
                 "the update service says why, and of which board");
        QCOMPARE(failed.size(), 2);

        // The board answers again: the user's next click updates it.
        rig.boardUpdates()->setFault(BoardUpdateService::Fault::None);
        ErrorHandler::instance()->clearNotifications();
        rig.entry()->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(rig.boardUpdates()->uploads().size() == 1 && rig.entry()
                                     && rig.entry()->updateState() == DeviceUpdateEntry::NoUpdateAvailable,
                                 60000);
        QVERIFY(rig.boardUpdates()->uploads().constFirst().accepted);
        QCOMPARE(rig.boardUpdates()->uploads().constFirst().image, osImage);
        QCOMPARE(rig.entry()->currentFwVersion(), QStringLiteral("1.1"));
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 0u);
    }

    // A firmware file that passes its digest but does not decrypt (another key) fails
    // the update, and nothing else: the board's TLS connection, on the same thread as
    // the decryption, stays up and keeps answering.
    void boardStaysConnectedAfterAFirmwareThatDoesNotDecrypt()
    {
        FirmwareStorage storage;
        publishBothComponents(storage, QByteArray(32, 'w'));
        QVERIFY(storage.writeVersionInfo());
        WifiUpdateRig rig(storage, m_certificates);
        QVERIFY(rig.start(m_certificates, "1.2.0", "2.0.0"));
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
        QVERIFY(rig.boardUpdates()->uploads().isEmpty());
        // And it still answers over the same connection.
        rig.control().appStatus = ControlChannel::Running;
        QTRY_VERIFY(board->appRunning());
    }
};

HALVORA_TEST_MAIN(tst_HardwareUpdateWithBoards)
#include "tst_HardwareUpdateWithBoards.moc"
