#include "RegisteredTest.h"
#include "UpdateRig.h"

#include "AppBinaryManager.h"
#include "CloseGuard.h"

#include "support/BinaryListRig.h"
#include "support/Readelf.h"

#include <QTest>

namespace {

using State = DeviceUpdateEntry::UpdateState;

// The firmware update and the binary list of the program beside one simulated board
// that needs a firmware update.
struct SharedBoardRig
{
    FirmwareStorage storage;
    std::unique_ptr<UpdateRig> updates;
    BinaryListRig binaries;
    BoardSimulator *board = nullptr;
    DeviceUpdateEntry *entry = nullptr;

    bool start()
    {
        if (!publishNewerOs(storage))
            return false;
        updates = std::make_unique<UpdateRig>(storage);
        if (!updates->start())
            return false;
        updates->updates->setVisibility(true);
        QObject::connect(&updates->factory, &OstFactory::ActiveDeviceChanged, binaries.manager.get(),
                         &AppBinaryManager::setDevice);
        board = updates->addBoard("SN-SHARED", "1.2.0", "2.0.0");
        entry = updates->connect(board, State::UpdateAvailable);
        return entry && QTest::qWaitFor([this] { return binaries.manager->boardFirmwareVerified(); }, 10000);
    }
    ~SharedBoardRig()
    {
        binaries.manager.reset();
        updates.reset();
    }

    BoardUpdateService *service() const { return UpdateRig::updateService(board); }
    // The program's update service of the board is in the middle of an upload.
    bool uploading() const
    {
        const Zelto *zelto = updates->zelto(QStringLiteral("SN-SHARED"));
        return zelto && zelto->updateService() && zelto->updateService()->isUploading();
    }
    QList<State> states() const { return updates->states["SN-SHARED"]; }
    QList<float> progress() const { return updates->progress["SN-SHARED"]; }
    // Pushes a model as an upload link does, to be uploaded at once.
    bool pushModel()
    {
        binaries.manager->pushElfBinaryFromUri(elfFixture(QStringLiteral("appinfo.elf")), QStringLiteral("1.0"),
                                               QStringLiteral("b1"), QString());
        return binaries.importsDone() && binaries.count() == 1;
    }
    static bool anyMessage(const QString &title, const QString &part)
    {
        for (const auto &[t, message] : UpdateRig::notifications())
            if (t == title && message.contains(part))
                return true;
        return false;
    }
};

} // namespace

// A model upload and a firmware update share the board's one update service: while one
// of them holds it the other is refused and says which holds the board, the one under
// way goes on untouched, and each screen shows the outcome of its own upload only.
class tst_OneUploadPerBoard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    }

    // A model pushed while the firmware is being uploaded does not reach the board.
    void modelWaitsForNoFirmwareUpdate()
    {
        SharedBoardRig rig;
        QVERIFY(rig.start());
        // The board takes two chunks of the firmware and then stops answering.
        rig.service()->setFault(BoardUpdateService::Fault::Silent, 2);
        rig.entry->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(rig.entry->updateState() == State::UploadingFirmware && rig.uploading(), 20000);

        QVERIFY(rig.pushModel());
        QTRY_VERIFY_WITH_TIMEOUT(rig.service()->seedRequests() > 0
                                     || SharedBoardRig::anyMessage(QStringLiteral("Model not uploaded"), {}),
                                 10000);
        QCOMPARE(rig.service()->seedRequests(), 0);
        QVERIFY2(SharedBoardRig::anyMessage(
                     QStringLiteral("Model not uploaded"),
                     QStringLiteral("a firmware update of the Zelto Exploration (SN-SHARED) is under way")),
                 qPrintable(BinaryListRig::titles().join(QLatin1String(", "))));
        QCOMPARE(rig.entry->updateState(), State::UploadingFirmware);
        QVERIFY(!rig.binaries.manager->isUploading());
        // The close question names the firmware update alone.
        const CloseGuard guard(nullptr, rig.updates->updates.get(), &rig.updates->factory,
                               rig.binaries.manager->uploadFlow());
        const QStringList work = guard.runningWork();
        QCOMPARE(work.size(), 1);
        QVERIFY2(work.constFirst().startsWith(QStringLiteral("Firmware update of ")), qPrintable(work.constFirst()));
    }

    // While a model is being uploaded, the firmware update is not offered, and asked for
    // all the same it does not start.
    void firmwareUpdateWaitsForNoModelUpload()
    {
        SharedBoardRig rig;
        QVERIFY(rig.start());
        rig.service()->setFault(BoardUpdateService::Fault::Silent, 1);
        QVERIFY(rig.pushModel());
        QTRY_VERIFY_WITH_TIMEOUT(rig.uploading() && rig.binaries.manager->isUploading(), 20000);

        rig.entry->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(rig.entry->updateState() != State::UpdateAvailable
                                     || SharedBoardRig::anyMessage(QStringLiteral("Firmware update not started"),
                                                                   QStringLiteral("A model upload to the ")),
                                 10000);
        QCOMPARE(rig.entry->updateState(), State::UpdateAvailable);
        QVERIFY(rig.binaries.manager->isUploading());
        QCOMPARE(rig.service()->uploads().size(), 0);
        // The screen offers no update meanwhile, and says which upload holds the board.
        QCOMPARE(rig.entry->property("serviceTakenBy").toInt(), 1);
    }

    // A model's upload alone never shows on the board's firmware entry: no progress, no
    // restart, and the entry still offers its update afterwards.
    void modelUploadIsNotTheFirmwares()
    {
        SharedBoardRig rig;
        QVERIFY(rig.start());
        const qsizetype statesBefore = rig.states().size();
        QVERIFY(rig.pushModel());
        QTRY_VERIFY_WITH_TIMEOUT(rig.service()->uploads().size() == 1 && !rig.binaries.manager->isUploading(), 20000);
        QCOMPARE(rig.service()->uploads().first().kind, uint32_t(BoardUpdateService::ApplicationMessage));

        QCOMPARE(rig.states().mid(statesBefore), QList<State>());
        for (const float progress : rig.progress())
            QVERIFY2(progress <= 0.0f, qPrintable(QString::number(progress)));
        QCOMPARE(rig.entry->updateState(), State::UpdateAvailable);
        QCOMPARE(rig.entry->property("serviceTakenBy").toInt(), 0);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_OneUploadPerBoard)
#include "tst_OneUploadPerBoard.moc"
