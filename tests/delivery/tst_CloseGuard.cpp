#include "RegisteredTest.h"
#include "UpdateRig.h"

#include "CloseGuard.h"
#include "SoftwareUpdate.h"

#include <QBuffer>
#include <QTest>

namespace {

using State = DeviceUpdateEntry::UpdateState;

} // namespace

// What closing the program would abandon, against simulated boards: a firmware update
// from its start until the board is back and done, and an upload a board's update
// service is in the middle of; nothing once they have ended or their board is gone.
class tst_CloseGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    }

    void firmwareUpdateFromStartToEnd()
    {
        FirmwareStorage storage;
        QVERIFY(publishNewerOs(storage));
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        rig.updates->setVisibility(true);
        BoardSimulator *board = rig.addBoard("SN-GUARD", "1.2.0", "2.0.0");
        DeviceUpdateEntry *entry = rig.connect(board, State::UpdateAvailable);
        QVERIFY(entry);
        const CloseGuard guard(nullptr, rig.updates.get(), &rig.factory, nullptr);
        QCOMPARE(guard.runningWork(), QStringList());

        // What closing would abandon, asked as the update goes through its steps.
        QStringList whileUploading;
        QStringList whileRestarting;
        QObject::connect(entry, &DeviceUpdateEntry::UpdateProgressChanged, entry, [&](float progress) {
            if (entry->updateState() == State::UploadingFirmware && progress > 0.0f && whileUploading.isEmpty())
                whileUploading = guard.runningWork();
        });
        QObject::connect(entry, &DeviceUpdateEntry::UpdateStateChanged, entry, [&](State state) {
            if (state == State::Restarting)
                whileRestarting = guard.runningWork();
        });
        entry->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(rig.entry("SN-GUARD")
                                     && rig.entry("SN-GUARD")->updateState() == State::NoUpdateAvailable
                                     && rig.states["SN-GUARD"].contains(State::VerifyingUpdate),
                                 30000);

        // One line for the update, though the board's service uploads for it.
        QCOMPARE(whileUploading.size(), 1);
        QVERIFY2(whileUploading.constFirst().startsWith(QStringLiteral("Firmware update of ")),
                 qPrintable(whileUploading.constFirst()));
        QVERIFY2(whileUploading.constFirst().contains(QStringLiteral("(SN-GUARD): uploading, ")),
                 qPrintable(whileUploading.constFirst()));
        QVERIFY2(whileUploading.constFirst().endsWith(QLatin1Char('%')), qPrintable(whileUploading.constFirst()));
        // The upload is over, but the board restarts to be checked and go on.
        QCOMPARE(whileRestarting.size(), 1);
        QVERIFY2(whileRestarting.constFirst().contains(QStringLiteral("(SN-GUARD): the board restarts")),
                 qPrintable(whileRestarting.constFirst()));
        // Back with the new firmware, checked: nothing is left to abandon.
        QCOMPARE(guard.runningWork(), QStringList());
    }

    // A firmware file chosen by hand goes through the board's update service alone.
    void uploadOfAFirmwareFile()
    {
        FirmwareStorage storage;
        QVERIFY(publishNewerOs(storage));
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        rig.updates->setVisibility(true);
        BoardSimulator *board = rig.addBoard("SN-FILE", "1.3.0", "2.0.0");
        UpdateRig::updateService(board)->setFault(BoardUpdateService::Fault::Silent, 2);
        QVERIFY(rig.connect(board, State::NoUpdateAvailable));
        QTRY_VERIFY_WITH_TIMEOUT(rig.zelto("SN-FILE") && rig.zelto("SN-FILE")->updateService(), 10000);
        SoftwareUpdate *service = rig.zelto("SN-FILE")->updateService();
        const CloseGuard guard(nullptr, rig.updates.get(), &rig.factory, nullptr);
        QCOMPARE(guard.runningWork(), QStringList());

        auto image = QSharedPointer<QBuffer>::create();
        QVERIFY(image->open(QIODevice::ReadWrite));
        image->write(QByteArray(5000, 'f'));
        service->startUpdateFromMemory(image, SoftwareUpdate::BoardFirmware);
        QTRY_VERIFY_WITH_TIMEOUT(
            service->state() == SoftwareUpdate::SendBinaryData && service->progressPercentage() > 0, 10000);
        const QStringList work = guard.runningWork();
        QCOMPARE(work.size(), 1);
        QVERIFY2(work.constFirst().startsWith(QStringLiteral("Firmware upload to ")), qPrintable(work.constFirst()));
        QVERIFY2(work.constFirst().endsWith(QStringLiteral("(SN-FILE): %1%").arg(service->progressPercentage())),
                 qPrintable(work.constFirst()));
        QCOMPARE(guard.workOfBoard(QStringLiteral("SN-FILE")), work);
        QCOMPARE(guard.workOfBoard(QStringLiteral("SN-OTHER")), QStringList());

        // The board goes away: what it took is gone with it.
        board->restart(std::chrono::hours(1));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.zelto("SN-FILE"), 20000);
        QCOMPARE(guard.runningWork(), QStringList());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_CloseGuard)
#include "tst_CloseGuard.moc"
