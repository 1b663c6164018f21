/*
 * Runs the firmware update page end to end against simulated boards and a local storage peer. Each
 * test builds a FirmwareStorage of published component files and device versions, writes its
 * version information, and starts an UpdateRig that serves it and owns the update list under test.
 * Boards are added and connected until their entry reaches an expected state, then updated,
 * failed, restarted or unplugged. Results are read from the rig's per-serial histories of states
 * and progress, the uploads each board's update service received, the paths the storage peer was
 * asked for, and the notifications raised.
 */
#include "RegisteredTest.h"
#include "UpdateRig.h"

#include "ExtendedDeviceTypeName.h"
#include "FirmwareCipher.h"
#include "AppFile.h"
#include "DownloadManager.h"
#include "LogCapture.h"
#include "UploadFlow.h"
#include "ZeltoUpdateEntry.h"
#include "support/ExternalTools.h"

#include <QJSEngine>
#include <QScopeGuard>
#include <QTest>

namespace {

using State = DeviceUpdateEntry::UpdateState;

// Component names used both for the published files and as keys in each device version's component
// map; the entries report their versions under the same keys, as componentVersions() is read with
// them.
const QString zeltoOs = QStringLiteral("ZeltoOS");
const QString wireless = QStringLiteral("ZeltoWireless");

// Zelto 1.0 (ZeltoOS 1.2.0, ZeltoWireless 2.0.0) and 1.1 (ZeltoOS 1.3.0); with
// `wirelessToo` also 1.2 (ZeltoWireless 2.1.0), then the latest.
void publishZelto(FirmwareStorage &storage, bool wirelessToo)
{
    // publish gives a component version a file on the storage, and addDeviceVersion maps a release
    // to the component versions it bundles. A board reporting operating system 1.2.0 and wireless
    // 2.0.0 matches release 1.0, and one reporting 1.3.0 and 2.0.0 matches release 1.1, which is
    // the latest while wirelessToo is false.
    storage.publish(zeltoOs, QStringLiteral("1.3.0"));
    storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.0"),
                             {{zeltoOs, QStringLiteral("1.2.0")}, {wireless, QStringLiteral("2.0.0")}});
    storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.1"),
                             {{zeltoOs, QStringLiteral("1.3.0")}, {wireless, QStringLiteral("2.0.0")}});
    // With the wireless 2.1.0 file published, release 1.2 becomes the latest, so a board already
    // on operating system 1.3.0 still lacks only the wireless image, as board SN-B shows.
    if (wirelessToo) {
        storage.publish(wireless, QStringLiteral("2.1.0"));
        storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.2"),
                                 {{zeltoOs, QStringLiteral("1.3.0")}, {wireless, QStringLiteral("2.1.0")}});
    }
}

// `openssl enc -d` of a served file, with the program's firmware key.
QByteArray opensslDecrypt(const QString &path)
{
    // Decryption by the external tool and not by the program's own code, so the upload check
    // compares the board's image with an independent decryption; the caller treats an empty result
    // as the tool having failed.
    return ExternalTools::run(QStringLiteral("openssl"),
                              {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                               QStringLiteral("-K"), QString::fromLatin1(FirmwareCipher::key().toHex()),
                               QStringLiteral("-iv"), QString::fromLatin1(FirmwareCipher::iv().toHex())},
                              ExternalTools::readFile(path))
        .output;
}

// Counts requests whose path ends in a slash followed by the name, so "/fw/a.bin" counts for
// "a.bin" while "/fw/xa.bin" does not; the tests use it to prove a file was fetched exactly once,
// or never.
int requestsFor(const StoragePeer &peer, const QString &fileName)
{
    int count = 0;
    for (const QString &path : peer.requests())
        count += path.endsWith(QLatin1Char('/') + fileName);
    return count;
}

} // namespace

// The firmware update of simulated boards: the version information and encrypted
// firmware files come from the storage peer, the images go through the boards' update
// services, and the boards restart and come back with the new versions.
class tst_HardwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The organization and application names decide where Qt keeps settings and standard-path
        // data, so they are set once, before any test builds a rig.
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    }

    // One board that is one release behind goes the whole way: offered, downloaded, uploaded,
    // restarted, verified and settled, and then stays idle.
    void wholeRoadForOneBoard()
    {
        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        // Operating system 1.2.0 and wireless 2.0.0 match release 1.0, so only the operating
        // system differs from the latest release 1.1.
        BoardSimulator *board = rig.addBoard("SN-ROAD", "1.2.0", "2.0.0");

        // rig.connect waits for the entry to reach the given state; the pointer is checked before
        // use because a board whose entry never gets there yields nothing usable.
        DeviceUpdateEntry *entry = rig.connect(board, State::UpdateAvailable);
        QVERIFY(entry);
        QCOMPARE(entry->latestFwVersion(), QStringLiteral("1.1"));
        QCOMPARE(entry->currentFwVersion(), QStringLiteral("1.0"));
        QVERIFY(entry->updateAvailable());
        // availableUpdates is read through the property system, the same way the page's bindings
        // read it, and not through a C++ getter.
        QCOMPARE(rig.updates->property("availableUpdates").toInt(), 1);
        // What the screen reads of the list.
        QJSEngine js;
        // Without C++ ownership, the engine could treat the wrapped list as its own and delete it
        // on collection or when js is destroyed, while the rig still owns it.
        QJSEngine::setObjectOwnership(rig.updates.get(), QJSEngine::CppOwnership);
        js.globalObject().setProperty(QStringLiteral("updates"), js.newQObject(rig.updates.get()));
        // These evaluations check that deviceList and each entry's updateState and latestFwVersion
        // reach script through QObject properties with the same values the C++ side reports.
        QCOMPARE(js.evaluate(QStringLiteral("updates.deviceList.length")).toInt(), 1);
        QCOMPARE(js.evaluate(QStringLiteral("updates.deviceList[0].updateState")).toInt(), int(State::UpdateAvailable));
        QCOMPARE(js.evaluate(QStringLiteral("updates.deviceList[0].latestFwVersion")).toString(), QString("1.1"));

        // The screen is not shown: the update service is opened for the update.
        entry->startUpdate();
        // The entry for a serial is replaced when the board comes back, so the condition looks it
        // up again on each try; requiring more than five recorded states keeps the wait from
        // ending on the NoUpdateAvailable recorded at the start.
        QTRY_VERIFY_WITH_TIMEOUT(rig.entry("SN-ROAD") && rig.entry("SN-ROAD")->updateState() == State::NoUpdateAvailable
                                     && rig.states["SN-ROAD"].size() > 5,
                                 20000);
        // The full sequence fixes the order: offered, download, upload, restart, the restart after
        // upload and the board's verification, and only then back to NoUpdateAvailable.
        QCOMPARE(rig.states["SN-ROAD"],
                 (QList<State>{State::NoUpdateAvailable, State::UpdateAvailable, State::DownloadingFirmware,
                               State::UploadingFirmware, State::Restarting, State::RestartAfterUpload,
                               State::VerifyingUpdate, State::NoUpdateAvailable}));

        // The board took exactly the published image once, and reports it.
        QCOMPARE(UpdateRig::uploadKinds(board), QList<uint32_t>{2});
        // The storage serves the encrypted file, so its decryption is what the board must have
        // received byte for byte.
        const QByteArray expected = opensslDecrypt(storage.filePath(zeltoOs, QStringLiteral("1.3.0")));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(UpdateRig::updateService(board)->uploads().first().image, expected);
        // The operating-system file is fetched exactly once, and the wireless file never, because
        // the board already has wireless 2.0.0.
        QCOMPARE(requestsFor(rig.peer, FirmwareStorage::fileName(zeltoOs, QStringLiteral("1.3.0"))), 1);
        QCOMPARE(requestsFor(rig.peer, FirmwareStorage::fileName(wireless, QStringLiteral("2.0.0"))), 0);

        // Progress values are recorded for the serial over the whole update, across the entry's
        // replacement.
        const QList<float> progress = rig.progress["SN-ROAD"];
        QVERIFY2(progress.contains(1.0f), "the upload's progress reaches its end");
        QVERIFY2(progress.contains(0.5f), "the board's check of the new image shows its progress");
        // Looked up anew, because the entry seen before the restart may no longer exist.
        DeviceUpdateEntry *after = rig.entry("SN-ROAD");
        // Release 1.1 now matches both the board's current release and the latest one, so nothing
        // more is offered.
        QCOMPARE(after->currentFwVersion(), QStringLiteral("1.1"));
        QCOMPARE(after->componentVersions().value(zeltoOs).toString(), QStringLiteral("1.3.0"));
        QCOMPARE(rig.zelto("SN-ROAD")->getFirmwareVersion(), QStringLiteral("1.3.0"));
        // The serial leaves updatingSerials when the update ends, and the count of offered updates
        // falls from 1 to 0.
        QVERIFY(rig.updates->updatingSerials().isEmpty());
        QCOMPARE(rig.updates->property("availableUpdates").toInt(), 0);
        QCOMPARE(rig.updates->deviceList().size(), 1);

        // Nothing starts again by itself.
        QTest::qWait(500);
        // After half a second idle there is still exactly one upload, and the successful path
        // raised no notification at all.
        QCOMPARE(UpdateRig::uploadKinds(board), QList<uint32_t>{2});
        QCOMPARE(UpdateRig::notifications(), (QList<std::pair<QString, QString>>{}));
    }

    // A board behind in both components is updated one component at a time, each with its own
    // download, upload and restart.
    void bothComponentsOneAfterTheOther()
    {
        FirmwareStorage storage;
        publishZelto(storage, true);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        // The page is shown, so the upload raises no notification of its own; linkLostDuringUpload
        // shows that a hidden page does raise one.
        rig.updates->setVisibility(true);
        BoardSimulator *board = rig.addBoard("SN-BOTH", "1.2.0", "2.0.0");
        DeviceUpdateEntry *entry = rig.connect(board, State::UpdateAvailable);
        QVERIFY(entry);

        entry->startUpdate();
        // Both uploads and the settled state are required together, with a longer timeout because
        // the board restarts twice.
        QTRY_VERIFY_WITH_TIMEOUT(UpdateRig::uploadKinds(board).size() == 2 && rig.entry("SN-BOTH")
                                     && rig.entry("SN-BOTH")->updateState() == State::NoUpdateAvailable,
                                 30000);
        // The operating system first; the Wi-Fi module after the board came back.
        QCOMPARE(UpdateRig::uploadKinds(board), (QList<uint32_t>{2, 4}));
        // The second upload carries the wireless 2.1.0 image, checked against
        // FirmwareStorage::image for that component version.
        QCOMPARE(UpdateRig::updateService(board)->uploads().at(1).image,
                 FirmwareStorage::image(wireless, QStringLiteral("2.1.0")));
        // Two restarts and two downloads: the components are not bundled into one cycle.
        QCOMPARE(rig.states["SN-BOTH"].count(State::Restarting), 2);
        QCOMPARE(rig.states["SN-BOTH"].count(State::DownloadingFirmware), 2);
        // Release 1.2 now matches both operating system 1.3.0 and wireless 2.1.0.
        QCOMPARE(rig.entry("SN-BOTH")->currentFwVersion(), QStringLiteral("1.2"));
        // The connected device reports the new wireless version after the second restart.
        QCOMPARE(rig.zelto("SN-BOTH")->versionESP(), QStringLiteral("2.1.0"));
        QVERIFY(rig.updates->updatingSerials().isEmpty());
    }

    // Three boards update at once; two need the same file, one another: each takes
    // only what it needs, and every file is fetched once.
    void boardsUpdatingAtOnce()
    {
        FirmwareStorage storage;
        publishZelto(storage, true);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        rig.updates->setVisibility(true);
        // SN-A already has wireless 2.1.0 and needs only the operating system; SN-B has operating
        // system 1.3.0 and needs only the wireless image; SN-C needs what SN-A needs but has
        // extended type 15, another kind of the same device in entriesByBoardKind's rows.
        BoardSimulator *a = rig.addBoard("SN-A", "1.2.0", "2.1.0");
        BoardSimulator *b = rig.addBoard("SN-B", "1.3.0", "2.0.0");
        BoardSimulator *c = rig.addBoard("SN-C", "1.2.0", "2.1.0", 15);
        for (BoardSimulator *board : {a, b, c})
            QVERIFY(rig.connect(board, State::UpdateAvailable));
        // All three boards are behind release 1.2, so all three count as offered.
        QCOMPARE(rig.updates->property("availableUpdates").toInt(), 3);

        // All three updates start before any finishes, so their downloads overlap.
        for (const char *serial : {"SN-A", "SN-B", "SN-C"})
            rig.entry(QString::fromLatin1(serial))->startUpdate();
        // The size check is needed as well: while a board restarts its entry leaves the list, and
        // all_of over a shorter or empty list would pass without every board having settled.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(rig.updates->deviceList().cbegin(), rig.updates->deviceList().cend(),
                                             [](DeviceUpdateEntry *entry) {
                                                 return entry->updateState() == State::NoUpdateAvailable;
                                             })
                                     && rig.updates->deviceList().size() == 3,
                                 30000);
        // Each board got a single upload, of the component it lacked and nothing else.
        QCOMPARE(UpdateRig::uploadKinds(a), QList<uint32_t>{2});
        QCOMPARE(UpdateRig::uploadKinds(b), QList<uint32_t>{4});
        QCOMPARE(UpdateRig::uploadKinds(c), QList<uint32_t>{2});
        const QByteArray os = FirmwareStorage::image(zeltoOs, QStringLiteral("1.3.0"));
        QCOMPARE(UpdateRig::updateService(a)->uploads().first().image, os);
        QCOMPARE(UpdateRig::updateService(c)->uploads().first().image, os);
        QCOMPARE(UpdateRig::updateService(b)->uploads().first().image,
                 FirmwareStorage::image(wireless, QStringLiteral("2.1.0")));
        // SN-A and SN-C both needed the operating-system 1.3.0 file, yet the peer saw one request,
        // so the two updates share a single download.
        QCOMPARE(requestsFor(rig.peer, FirmwareStorage::fileName(zeltoOs, QStringLiteral("1.3.0"))), 1);
        // No board is left behind release 1.2 and nothing was reported, so no update stays
        // offered.
        QCOMPARE(rig.updates->property("availableUpdates").toInt(), 0);
        QCOMPARE(UpdateRig::notifications(), (QList<std::pair<QString, QString>>{}));
    }

    // Each row names a fault, the exact notification text it must raise, and the state the entry
    // must settle in; every row settles in UpdateAvailable, so each failed update is offered
    // again.
    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("settled");

        // A file that fails its checks is named with its fault: the log is not where
        // the user looks. Every notice of the update names the board it is of.
        const QString loading = QStringLiteral("Zelto Exploration (SN-FAIL): Could not load firmware: %1 %2. The file "
                                               "was removed; the next update downloads it again.")
                                    .arg(FirmwareStorage::fileName(zeltoOs, QStringLiteral("1.3.0")));
        // Download failures share one text, with the transfer's own reason filled in.
        const QString download =
            QStringLiteral("Zelto Exploration (SN-FAIL): Firmware file could not be downloaded: %1.");
        // Both board-side failures, refusal and time-out, end in this same upload text; their rows
        // differ only in how the service fails.
        const QString upload = QStringLiteral("Zelto Exploration (SN-FAIL): Could not upload firmware to Zelto");
        // A file that fails its checks never reaches the board: its firmware is not in error.
        QTest::newRow("published digest does not match")
            << "digest" << loading.arg(QStringLiteral("does not match its published checksum"))
            << int(State::UpdateAvailable);
        QTest::newRow("file does not decrypt")
            << "key" << loading.arg(QStringLiteral("cannot be decrypted")) << int(State::UpdateAvailable);
        QTest::newRow("storage unreachable")
            << "unreachable" << download.arg(QStringLiteral("Connection refused")) << int(State::UpdateAvailable);
        QTest::newRow("file missing on the storage")
            << "missing" << download.arg(QStringLiteral("The storage answered with the error BlobNotFound"))
            << int(State::UpdateAvailable);
        QTest::newRow("storage cuts the file short")
            << "cut" << download.arg(QStringLiteral("The storage closed the connection before the answer was complete"))
            << int(State::UpdateAvailable);
        QTest::newRow("storage sends a byte now and then")
            << "trickle" << download.arg(QStringLiteral("The storage sends too slowly: less than 1 KB/s over 2 s"))
            << int(State::UpdateAvailable);
        // refused and timeout both reach the board's update service, unlike the rows above, which
        // fail before anything is uploaded.
        QTest::newRow("board refuses the image") << "refused" << upload << int(State::UpdateAvailable);
        QTest::newRow("board times out") << "timeout" << upload << int(State::UpdateAvailable);
        QTest::newRow("application running")
            << "running"
            << QStringLiteral("Application is still running. Stop the application before uploading new binaries")
            << int(State::UpdateAvailable);
    }

    // A failed update stops with one clear notification, uploads nothing, leaves no
    // bad file behind and starts again only when the user asks.
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(int, settled);

        // The digest row publishes a checksum of its own instead of the file's; the key row passes
        // publish a 32-byte key of its own, making a file the program cannot decrypt, as the row
        // expects. The rest publish a correct file.
        FirmwareStorage storage;
        if (failure == QLatin1String("digest"))
            storage.publish(zeltoOs, QStringLiteral("1.3.0"), QByteArray(64, '0'));
        else if (failure == QLatin1String("key"))
            storage.publish(zeltoOs, QStringLiteral("1.3.0"), {}, QByteArray(32, '\x42'));
        else
            storage.publish(zeltoOs, QStringLiteral("1.3.0"));
        storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.1"),
                                 {{zeltoOs, QStringLiteral("1.3.0")}, {wireless, QStringLiteral("2.0.0")}});
        QVERIFY(storage.writeVersionInfo());
        // Removing the file after the version information is written leaves a listed file the
        // storage cannot serve, which is what gives the not-found answer.
        if (failure == QLatin1String("missing"))
            QVERIFY(QFile::remove(storage.filePath(zeltoOs, QStringLiteral("1.3.0"))));

        UpdateRig rig(storage);
        QUrl firmwareBase;
        if (failure == QLatin1String("unreachable")) {
            // The server is destroyed when this block ends, so the port it was handed no longer
            // listens when the download runs and the connection is refused.
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            firmwareBase = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
        } else if (failure == QLatin1String("cut") || failure == QLatin1String("trickle")) {
            QVERIFY(rig.peer.start());
            firmwareBase = rig.peer.faultUrl(failure);
        }
        // One byte every 100 ms stays far below 1 KB/s, and the transfer timeout shortened to 2000
        // ms is the 2 s window the expected message reports.
        rig.peer.setTrickleInterval(100ms);
        DownloadManager::instance()->setTransferTimeout(2000ms);
        // DownloadManager is a single process-wide instance, so the guard restores its default
        // timeout on every way out of the test, including an early return from a failed check, and
        // later tests see the default.
        const auto restore = qScopeGuard([] {
            DownloadManager::instance()->setTransferTimeout(DownloadManager::kDefaultTransferTimeout);
        });
        QVERIFY(rig.start(firmwareBase));
        rig.updates->setVisibility(true);
        BoardSimulator *board = rig.addBoard("SN-FAIL", "1.2.0", "2.0.0");
        BoardUpdateService *service = UpdateRig::updateService(board);
        // Board-side faults are set before connecting, so the very first upload meets them.
        if (failure == QLatin1String("refused"))
            service->setFault(BoardUpdateService::Fault::Fail, 2);
        else if (failure == QLatin1String("timeout"))
            service->setFault(BoardUpdateService::Fault::TimeOut, 1);
        else if (failure == QLatin1String("running"))
            service->setFault(BoardUpdateService::Fault::ApplicationRunning, 0);
        DeviceUpdateEntry *entry = rig.connect(board, State::UpdateAvailable);
        QVERIFY(entry);
        // Waits until the entry holds the board's update service, so the click below goes straight
        // to the download; noUpdateWithoutAClick covers a click made before the service is held.
        QVERIFY(QTest::qWaitFor([&] { return static_cast<ZeltoUpdateEntry *>(entry)->updateService(); }, 5000));

        // Only the texts are compared with the row's message; the titles are counted separately,
        // and at most one of them may announce a failed update.
        const auto messages = [] {
            QStringList list;
            for (const auto &[title, text] : UpdateRig::notifications())
                list << text;
            return list;
        };
        const auto failedUpdates = [] {
            int count = 0;
            for (const auto &[title, text] : UpdateRig::notifications())
                count += title == QLatin1String("Firmware update failed");
            return count;
        };
        entry->startUpdate();
        // On time-out, everything raised so far is printed, joined by bars, to show which message
        // came instead.
        QTRY_VERIFY2_WITH_TIMEOUT(messages().contains(message), qPrintable(messages().join(" | ")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(int(entry->updateState()), settled, 5000);
        // A short idle lets a late duplicate notice arrive before the count is taken.
        QTest::qWait(300);
        QCOMPARE(messages().count(message), 1);
        QVERIFY(failedUpdates() <= 1);
        // Only refused, timeout and running get as far as the board, so only they pass through
        // ErrorWhileUpdating; download and file-check failures return to UpdateAvailable without
        // it.
        const bool failedOnTheWay = failure != QLatin1String("unreachable") && failure != QLatin1String("missing")
                                    && failure != QLatin1String("cut") && failure != QLatin1String("trickle")
                                    && failure != QLatin1String("digest") && failure != QLatin1String("key");
        QCOMPARE(rig.states["SN-FAIL"].contains(State::ErrorWhileUpdating), failedOnTheWay);
        // No restart and exactly one download: the update stops at its first failure and nothing
        // retries by itself.
        QVERIFY(!rig.states["SN-FAIL"].contains(State::Restarting));
        QCOMPARE(rig.states["SN-FAIL"].count(State::DownloadingFirmware), 1);
        QVERIFY(UpdateRig::uploadKinds(board).isEmpty());
        QVERIFY(rig.updates->updatingSerials().isEmpty());
        // No file that failed its checks stays to be used again.
        const QString local = UpdateRig::updateData().filePath(FirmwareStorage::fileName(zeltoOs, "1.3.0"));
        // Upload failures and the running application leave the file in place, since it passed its
        // checks; every other row must have removed it.
        if (!message.endsWith(QLatin1String("Could not upload firmware to Zelto"))
            && failure != QLatin1String("running"))
            QVERIFY(!QFile::exists(local));

        // The user's next click fetches the file again.
        if (failure == QLatin1String("digest") || failure == QLatin1String("key")
            || failure == QLatin1String("trickle")) {
            // For a bad file or a stalled transfer, the next click must ask the storage again;
            // before is the count of requests for the file so far.
            const int before = requestsFor(rig.peer, FirmwareStorage::fileName(zeltoOs, QStringLiteral("1.3.0")));
            entry->startUpdate();
            QTRY_COMPARE_WITH_TIMEOUT(
                requestsFor(rig.peer, FirmwareStorage::fileName(zeltoOs, QStringLiteral("1.3.0"))), before + 1, 10000);
            // The second click passes through DownloadingFirmware a second time and settles back
            // in UpdateAvailable without anything uploaded.
            QTRY_COMPARE_WITH_TIMEOUT(rig.states["SN-FAIL"].count(State::DownloadingFirmware), 2, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(entry->updateState(), State::UpdateAvailable, 5000);
            QCOMPARE(messages().count(message), 1);
            QVERIFY(UpdateRig::uploadKinds(board).isEmpty());
        }
    }

    // A firmware download the storage is slow to send is cancelled by the user: the
    // update ends with that reason, and started again it fetches the file anew.
    void cancelledDownloadMayStartAgain()
    {
        // A trickling download stays in DownloadingFirmware long enough for the test to cancel it.
        FirmwareStorage storage;
        storage.publish(zeltoOs, QStringLiteral("1.3.0"));
        storage.addDeviceVersion(QStringLiteral("Zelto"), QStringLiteral("1.1"),
                                 {{zeltoOs, QStringLiteral("1.3.0")}, {wireless, QStringLiteral("2.0.0")}});
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.peer.start());
        rig.peer.setTrickleInterval(100ms);
        QVERIFY(rig.start(rig.peer.faultUrl(QStringLiteral("trickle"))));
        rig.updates->setVisibility(true);
        BoardSimulator *board = rig.addBoard("SN-CANCEL", "1.2.0", "2.0.0");
        auto *entry = static_cast<ZeltoUpdateEntry *>(rig.connect(board, State::UpdateAvailable));
        QVERIFY(entry);
        QVERIFY(QTest::qWaitFor([&] { return entry->updateService(); }, 5000));
        const QString file = FirmwareStorage::fileName(zeltoOs, QStringLiteral("1.3.0"));

        entry->startUpdate();
        // The peer having received the request proves the download is under way before the cancel.
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(rig.peer, file), 1, 10000);
        QCOMPARE(entry->updateState(), State::DownloadingFirmware);
        entry->cancelDownload();
        QTRY_COMPARE_WITH_TIMEOUT(entry->updateState(), State::UpdateAvailable, 10000);
        const QString cancelled = QStringLiteral(
            "Zelto Exploration (SN-CANCEL): Firmware file could not be downloaded: the download was cancelled.");
        // Searched for rather than compared whole, because the text only has to be among the
        // notices raised.
        bool told = false;
        for (const auto &[title, text] : UpdateRig::notifications())
            told = told || text == cancelled;
        QVERIFY(told);
        // The partly received file is not kept after the cancel.
        QVERIFY(!QFile::exists(UpdateRig::updateData().filePath(file)));

        // Pointing the storage base variable at the peer's plain URL moves the next fetch off the
        // trickle path, so the second click completes, one more request is seen, and the file
        // appears locally.
        qputenv(DownloadStorage::kBaseVariable, rig.peer.baseUrl().toString().toUtf8());
        entry->startUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(rig.peer, file), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(UpdateRig::updateData().filePath(file)), 20000);
    }

    // An update the user started while the board's update service was closed goes on
    // once the service opens; a later hand-over of the service starts nothing.
    void noUpdateWithoutAClick()
    {
        // A click made before the board's update service is held must go on once it opens, and
        // only once.
        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        BoardSimulator *board = rig.addBoard("SN-CLICK", "1.2.0", "2.0.0");
        // The first upload fails, so the clicked update ends in ErrorWhileUpdating and returns to
        // UpdateAvailable.
        UpdateRig::updateService(board)->setFault(BoardUpdateService::Fault::Fail, 1);
        auto *entry = static_cast<ZeltoUpdateEntry *>(rig.connect(board, State::UpdateAvailable));
        QVERIFY(entry);
        // The service is not yet held at the click, so startUpdate has to wait for it to open.
        QVERIFY(!entry->updateService());

        entry->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(rig.states["SN-CLICK"].contains(State::ErrorWhileUpdating)
                                     && entry->updateState() == State::UpdateAvailable,
                                 20000);
        // After the failed attempt the entry still holds the service.
        QVERIFY(entry->updateService());
        UpdateRig::updateService(board)->setFault(BoardUpdateService::Fault::None);
        // Someone else asks the board for its update service again.
        rig.zelto("SN-CLICK")->openCloseUpdateService(true);
        rig.updates->setVisibility(true);
        QTest::qWait(500);
        QCOMPARE(rig.states["SN-CLICK"].count(State::DownloadingFirmware), 1);
        QCOMPARE(entry->updateState(), State::UpdateAvailable);
        QVERIFY(UpdateRig::uploadKinds(board).isEmpty());
    }

    // Firmware is written only over an application that does not run, whenever it
    // started: from the menu bar while the firmware downloads, or by the board itself
    // as it comes back from the restart between the two components, before the program
    // has heard of it. Nothing more is written, the update is offered again, and the
    // user is told which board runs its application and that nothing was written.
    void noFirmwareOverARunningApplication_data()
    {
        // whileDownloading chooses when the application starts; written is the list of uploads the
        // board must have received, empty when it starts during the download and one upload when
        // it starts at the restart after the first component.
        QTest::addColumn<bool>("whileDownloading");
        QTest::addColumn<QList<uint32_t>>("written");
        QTest::newRow("started from the menu bar while the firmware downloads") << true << QList<uint32_t>{};
        QTest::newRow("started by the board as it restarts") << false << QList<uint32_t>{2};
    }
    void noFirmwareOverARunningApplication()
    {
        QFETCH(bool, whileDownloading);
        QFETCH(QList<uint32_t>, written);
        FirmwareStorage storage;
        publishZelto(storage, true);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        // The peer must run to provide the late URL, and the late delay of 3000 ms keeps the
        // download waiting while the application is started.
        QVERIFY(rig.peer.start());
        rig.peer.setLateDelay(3000ms);
        // With whileDownloading false the rig gets an empty URL and fetches normally, and the
        // application starts from the restart handler instead.
        QVERIFY(rig.start(whileDownloading ? rig.peer.faultUrl(QStringLiteral("late")) : QUrl()));
        rig.updates->setVisibility(true);
        BoardSimulator *board = rig.addBoard("SN-APP", "1.2.0", "2.0.0");
        BoardControlState &control = UpdateRig::control(board)->state();
        // On every restart the simulator's control state gets the application status checked at
        // the end, so the board already reports it when it comes back.
        if (!whileDownloading)
            connect(board, &BoardSimulator::restarted, board, [&control] { control.appStatus = 3; });
        auto *entry = static_cast<ZeltoUpdateEntry *>(rig.connect(board, State::UpdateAvailable));
        QVERIFY(entry);
        QVERIFY(QTest::qWaitFor([&] { return entry->updateService(); }, 5000));
        // Cleared so the final comparison sees only what the update itself raised.
        ErrorHandler::instance()->clearNotifications();

        entry->startUpdate();
        // The service is already held, so the click puts the entry straight into
        // DownloadingFirmware, which is checked before the application is started.
        if (whileDownloading) {
            // The storage answers only seconds later.
            QCOMPARE(entry->updateState(), State::DownloadingFirmware);
            rig.zelto("SN-APP")->toggleAppState();
            QTRY_VERIFY_WITH_TIMEOUT(rig.zelto("SN-APP")->appRunning(), 5000);
        }
        // A notice is required too, so the wait does not end on the UpdateAvailable the entry was
        // in before the click.
        const auto stopped = [&] {
            return rig.entry("SN-APP") && rig.entry("SN-APP")->updateState() == State::UpdateAvailable
                   && !UpdateRig::notifications().isEmpty();
        };
        // On time-out, the message shows how many uploads and recorded states there were.
        QVERIFY2(QTest::qWaitFor(stopped, 20000), qPrintable(QStringLiteral("written %1, states %2")
                                                                 .arg(UpdateRig::uploadKinds(board).size())
                                                                 .arg(rig.states["SN-APP"].size())));
        QTest::qWait(500);
        // Half a second later the uploads are still exactly those of the row: nothing more is
        // written after the stop.
        QCOMPARE(UpdateRig::uploadKinds(board), written);
        // The update leaves the application's status as it was.
        QCOMPARE(control.appStatus, uint8_t(3));
        DeviceUpdateEntry *offered = rig.entry("SN-APP");
        QVERIFY(offered->updateAvailable());
        // The stopped update holds nothing: no restart is pending and the update-service claim is
        // not held by the offered entry.
        QVERIFY(!offered->isRestartPending());
        QVERIFY(!rig.zelto("SN-APP")->updateServiceClaim()->isHeldBy(offered));
        QVERIFY(rig.updates->updatingSerials().isEmpty());
        QCOMPARE(UpdateRig::notifications(),
                 (QList<std::pair<QString, QString>>{
                     {"Firmware update stopped", "The application on the Zelto Exploration (SN-APP) is running, so no "
                                                 "firmware was written to it. Stop the application, then update the "
                                                 "firmware."}}));
    }

    // A board that does not return after the firmware update is waited for only for a limited
    // time, then its entry is dropped with a notice.
    void boardNotComingBackInTime()
    {
        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        // The rig is given a second argument of 1500 ms here; the test shows the waiting entry
        // going away within a few seconds while the board stays away.
        UpdateRig rig(storage, 1500ms);
        QVERIFY(rig.start());
        rig.updates->setVisibility(true);
        BoardSimulator *board = rig.addBoard("SN-GONE", "1.2.0", "2.0.0");
        // The restart after the update takes an hour, so the board never returns while the test
        // runs.
        board->settings().restartAfterUpdate = std::chrono::hours(1);
        DeviceUpdateEntry *entry = rig.connect(board, State::UpdateAvailable);
        QVERIFY(entry);
        // QPointer becomes null when the entry is deleted, which is how the test sees it being
        // given up.
        QPointer<DeviceUpdateEntry> waiting = entry;

        entry->startUpdate();
        // Restarting with no connected device for the serial is the moment the entry starts
        // waiting.
        QTRY_VERIFY_WITH_TIMEOUT(waiting && waiting->updateState() == State::Restarting && !rig.zelto("SN-GONE"),
                                 10000);
        // It waits for its board while the board is away...
        QCOMPARE(rig.updates->updatingSerials(), QStringList{"SN-GONE"});
        QTest::qWait(500);
        // Still alive after half a second, so the wait does not end on the board's disappearance
        // alone.
        QVERIFY(waiting);
        // ... but not for ever.
        QTRY_VERIFY_WITH_TIMEOUT(!waiting, 5000);
        QVERIFY(rig.updates->deviceList().isEmpty());
        QVERIFY(rig.updates->updatingSerials().isEmpty());
        QCOMPARE(UpdateRig::notifications(),
                 (QList<std::pair<QString, QString>>{
                     {"Firmware update failed",
                      "Zelto Exploration (SN-GONE): The board did not come back after the firmware update"}}));
    }

    // An upload that stalls and then loses its board ends with one notice, and the board, once
    // back, is offered the update without uploading anything by itself.
    void linkLostDuringUpload()
    {
        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        rig.updates->setVisibility(true);
        BoardSimulator *board = rig.addBoard("SN-CUT", "1.2.0", "2.0.0");
        // The silent fault leaves the upload without answers, so the entry stays in
        // UploadingFirmware.
        UpdateRig::updateService(board)->setFault(BoardUpdateService::Fault::Silent, 3);
        DeviceUpdateEntry *entry = rig.connect(board, State::UpdateAvailable);
        QVERIFY(entry);
        QPointer<DeviceUpdateEntry> uploading = entry;

        entry->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(uploading && uploading->updateState() == State::UploadingFirmware, 10000);
        // With the screen hidden, the upload shows itself as a notification.
        rig.updates->setVisibility(false);
        QCOMPARE(UpdateRig::notifications(),
                 (QList<std::pair<QString, QString>>{{"Uploading firmware", "Zelto Exploration (SN-CUT)"}}));
        rig.updates->setVisibility(true);
        QCOMPARE(UpdateRig::notifications(), (QList<std::pair<QString, QString>>{}));

        // With the fault cleared, a short restart drops the connection in the middle of the
        // upload, and the entry is deleted with a failure notice.
        UpdateRig::updateService(board)->setFault(BoardUpdateService::Fault::None);
        board->restart(200ms);
        QTRY_VERIFY_WITH_TIMEOUT(!uploading, 10000);
        QCOMPARE(UpdateRig::notifications(),
                 (QList<std::pair<QString, QString>>{
                     {"Firmware update failed",
                      "Zelto Exploration (SN-CUT): The connection to the board was lost during the "
                      "firmware update"}}));

        // Back again, the board offers the update; nothing uploads without a click.
        QTRY_VERIFY_WITH_TIMEOUT(rig.entry("SN-CUT") && rig.entry("SN-CUT")->updateState() == State::UpdateAvailable,
                                 10000);
        // Half a second after the board is back: still one download in total, no upload, and
        // nothing being updated.
        QTest::qWait(500);
        QCOMPARE(rig.entry("SN-CUT")->updateState(), State::UpdateAvailable);
        QCOMPARE(rig.states["SN-CUT"].count(State::DownloadingFirmware), 1);
        QVERIFY(UpdateRig::uploadKinds(board).isEmpty());
        QVERIFY(rig.updates->updatingSerials().isEmpty());
    }

    // A board that still runs the old image after its restart is not flashed again
    // and again: the update stops and says so.
    void boardKeepingTheOldImage()
    {
        // The board's firmware version is set back to the old one while it restarts, so it comes
        // back reporting 1.2.0.
        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        rig.updates->setVisibility(true);
        BoardSimulator *board = rig.addBoard("SN-OLD", "1.2.0", "2.0.0");
        // The board rolls back: after the restart it reports what it had.
        connect(board, &BoardSimulator::restarting, board,
                [board] { UpdateRig::control(board)->state().firmwareVersion = "1.2.0"; });
        DeviceUpdateEntry *entry = rig.connect(board, State::UpdateAvailable);
        QVERIFY(entry);

        entry->startUpdate();
        // Waits until the states have gone past RestartAfterUpload and are no longer in
        // verification, that is, until the update has settled after the restart.
        QTRY_VERIFY_WITH_TIMEOUT(rig.states["SN-OLD"].contains(State::RestartAfterUpload)
                                     && rig.states["SN-OLD"].last() != State::RestartAfterUpload
                                     && rig.states["SN-OLD"].last() != State::VerifyingUpdate,
                                 20000);
        const QList<State> states = rig.states["SN-OLD"];
        // From the restart on there must be an error and no new download, so the old image does
        // not trigger another flash.
        const QList<State> afterRestart = states.mid(states.indexOf(State::RestartAfterUpload));
        QVERIFY(afterRestart.contains(State::ErrorWhileUpdating));
        QVERIFY(!afterRestart.contains(State::DownloadingFirmware));
        QTest::qWait(500);
        // Half a second later there is still one upload and one download, and a single notice
        // names the version the board still reports.
        QCOMPARE(UpdateRig::uploadKinds(board), QList<uint32_t>{2});
        QCOMPARE(rig.states["SN-OLD"].count(State::DownloadingFirmware), 1);
        QCOMPARE(UpdateRig::notifications(),
                 (QList<std::pair<QString, QString>>{
                     {"Firmware update failed",
                      "Zelto Exploration (SN-OLD): The board still reports ZeltoOS 1.2.0 after the update"}}));
        QVERIFY(rig.updates->updatingSerials().isEmpty());
    }

    // Each row gives an extended type and the device and operating-system names the entry must
    // report; an empty device means no entry is made, and -1 stands for a type that could not be
    // read, per its row name. A device's operating-system component need not share its device's
    // name, as two rows show.
    void entriesByBoardKind_data()
    {
        QTest::addColumn<int>("extendedType");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("operatingSystem");

        QTest::newRow("exploration") << 0 << "Zelto"
                                     << "ZeltoOS";
        QTest::newRow("industrial") << 10 << "Zelto"
                                    << "ZeltoOS";
        QTest::newRow("rugged") << 15 << "Zelto"
                                << "ZeltoOS";
        QTest::newRow("Tavrin") << 13 << "Tavrin"
                                << "TavrinOS";
        QTest::newRow("Tavrin v1.3") << 18 << "Tavrin"
                                     << "TavrinOS";
        QTest::newRow("Tavrin v1.4") << 21 << "Tavrin"
                                     << "TavrinOS";
        QTest::newRow("Bexlin") << 16 << "Bexlin"
                                << "ZeltoOS";
        QTest::newRow("Kiro") << 22 << "Kiro"
                              << "TavrinOS";
        QTest::newRow("evaluation kit") << 11 << QString() << QString();
        QTest::newRow("development board") << 12 << QString() << QString();
        QTest::newRow("14") << 14 << QString() << QString();
        QTest::newRow("CES") << 17 << QString() << QString();
        QTest::newRow("23") << 23 << QString() << QString();
        QTest::newRow("read error") << -1 << QString() << QString();
    }

    // Boards of kinds without updates get no entry, and the page lists them by name and serial for
    // as long as they are connected.
    void entriesByBoardKind()
    {
        QFETCH(int, extendedType);
        QFETCH(QString, device);
        QFETCH(QString, operatingSystem);

        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        // The log capture is installed before the board is added, so the line logged for an
        // unknown kind is caught.
        LogCapture log("Delivery.HardwareUpdate");
        BoardSimulator *board = rig.addBoard("SN-KIND", "1.2.0", "2.0.0", extendedType);
        // plug rather than connect, since for some kinds there is no entry to wait for.
        rig.plug(board);
        QTRY_VERIFY_WITH_TIMEOUT(rig.zelto("SN-KIND") && rig.zelto("SN-KIND")->isConnected(), 10000);
        // A short wait after the connection lets the entry be made, or not, before it is looked
        // up.
        QTest::qWait(100);
        auto *entry = static_cast<ZeltoUpdateEntry *>(rig.entry("SN-KIND"));
        if (device.isEmpty()) {
            QVERIFY(!entry);
            // Exactly one log line, naming the extended type.
            QCOMPARE(log.lines(), QStringList{QStringLiteral("Unknown device type: %1").arg(extendedType)});
            // The page says why the board has no column, for as long as it is there.
            QCOMPARE(rig.updates->boardsWithoutUpdates(),
                     QStringList{QStringLiteral("%1 (SN-KIND)").arg(extendedDeviceTypeName(extendedType))});
            // Disconnecting the board removes it from the list of boards without updates.
            rig.updates->ostDeviceConnected(rig.zelto("SN-KIND"), false);
            QVERIFY(rig.updates->boardsWithoutUpdates().isEmpty());
            return;
        }
        QVERIFY(rig.updates->boardsWithoutUpdates().isEmpty());
        QVERIFY(entry);
        QCOMPARE(entry->deviceTypeString(), device);
        QCOMPARE(entry->operatingSystemComponent(), operatingSystem);
        QCOMPARE(int(entry->extendedDeviceType()), extendedType);
        // Known kinds log nothing.
        QCOMPARE(log.lines(), QStringList());
    }

    // What the screen is told of a board: up to date only when the latest version is
    // known, and the operating system's version where the board's own is not listed.
    void whatTheScreenIsTold_data()
    {
        // current is the release name when the board's operating-system version is listed in a
        // device version, and otherwise the component name followed by the version.
        QTest::addColumn<bool>("versionsFetched");
        QTest::addColumn<QByteArray>("os");
        QTest::addColumn<int>("settled");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("current");

        QTest::newRow("listed, up to date")
            << true << QByteArray("1.3.0") << int(State::NoUpdateAvailable) << "Device up-to-date"
            << "1.1";
        QTest::newRow("listed, behind") << true << QByteArray("1.2.0") << int(State::UpdateAvailable)
                                        << "New update available"
                                        << "1.0";
        // 1.2.5 matches no release but orders below 1.3.0, so the update is offered while the
        // current version shows in component form.
        QTest::newRow("not listed, behind")
            << true << QByteArray("1.2.5") << int(State::UpdateAvailable) << "New update available"
            << "ZeltoOS 1.2.5";
        // Without fetched versions the entry settles in NoUpdateAvailable and says it could not
        // check, and even a listed version shows in component form.
        QTest::newRow("versions not fetched")
            << false << QByteArray("1.3.0") << int(State::NoUpdateAvailable) << "Could not check for updates"
            << "ZeltoOS 1.3.0";
        // A release candidate orders below the release published after it.
        QTest::newRow("candidate of the latest")
            << true << QByteArray("1.3.0-rc1") << int(State::UpdateAvailable) << "New update available"
            << "ZeltoOS 1.3.0-rc1";
    }
    // The screen's text and current version for a board, with and without the version information.
    void whatTheScreenIsTold()
    {
        QFETCH(bool, versionsFetched);
        QFETCH(QByteArray, os);
        QFETCH(int, settled);
        QFETCH(QString, text);
        QFETCH(QString, current);

        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        // rig.start is what fetches the version information; skipping it leaves the latest version
        // unknown.
        if (versionsFetched)
            QVERIFY(rig.start());
        BoardSimulator *board = rig.addBoard("SN-TOLD", os, "2.0.0");
        // The state column is stored as int for the data table and converted back for rig.connect.
        DeviceUpdateEntry *entry = rig.connect(board, State(settled));
        QVERIFY(entry);
        QCOMPARE(entry->progressText(), text);
        QCOMPARE(entry->currentFwVersion(), current);
        QCOMPARE(entry->latestVersionKnown(), versionsFetched);
        if (versionsFetched)
            return;

        // The version information arrives later: the entry learns what it lacked.
        QVERIFY(rig.start());
        // Once the versions arrive, 1.3.0 matches release 1.1, the latest, so the same entry turns
        // up to date.
        QTRY_COMPARE(entry->progressText(), QStringLiteral("Device up-to-date"));
        QVERIFY(entry->latestVersionKnown());
        QTRY_COMPARE(entry->currentFwVersion(), QStringLiteral("1.1"));
    }

    // While the version information is still on its way the screen says so, and the
    // board's state follows what the fetch brings, or that it brought nothing.
    void checkingWhileTheVersionsCome()
    {
        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        // No copy of an earlier fetch to fall back on.
        QFile::remove(rig.versions.versionFilePath());
        QVERIFY(!QFile::exists(rig.versions.versionFilePath()));
        // A storage that sends the headers and then nothing, until it goes.
        auto stalling = std::make_unique<StoragePeer>(storage.root());
        QVERIFY(stalling->start());
        // The storage base variable sends the next fetch to the stall URL, which sends headers and
        // then nothing.
        qputenv(DownloadStorage::kBaseVariable, stalling->faultUrl(QStringLiteral("stall")).toString().toUtf8());
        QSignalSpy loaded(&rig.versions, &VersionControl::VersionControlUpdated);
        QCOMPARE(rig.versions.refresh(), 0);

        BoardSimulator *board = rig.addBoard("SN-SLOW", "1.2.0", "2.0.0");
        // The board connects while the fetch is still open, so its entry shows it is checking,
        // without a known latest version.
        DeviceUpdateEntry *entry = rig.connect(board, State::NoUpdateAvailable);
        QVERIFY(entry);
        QVERIFY(!entry->latestVersionKnown());
        QCOMPARE(entry->progressText(), QStringLiteral("Checking for updates"));

        // The fetch ends without the file: now it is known that nothing could be checked.
        QVERIFY(loaded.isEmpty());
        // Destroying the stalling peer closes its connections, which ends the fetch without a
        // file; the update signal still fires.
        stalling.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 20000);
        QTRY_COMPARE(entry->progressText(), QStringLiteral("Could not check for updates"));

        // A later fetch brings it.
        QVERIFY(rig.start());
        // 1.2.0 is behind release 1.1, so the successful fetch turns the entry to UpdateAvailable.
        QTRY_COMPARE(entry->updateState(), State::UpdateAvailable);
        QCOMPARE(entry->progressText(), QStringLiteral("New update available"));
    }

    // A board checking a new image shows how far it got.
    void verificationProgress()
    {
        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        // The board is already on 1.3.0, so after verification there is nothing to offer.
        BoardSimulator *board = rig.addBoard("SN-VERIFY", "1.3.0", "2.0.0");
        BoardControlState &state = UpdateRig::control(board)->state();
        // An unverified firmware with 15000 of 60000 ms left gives 1 - 15000/60000 = 0.75.
        state.firmwareVerified = false;
        state.bootTimeoutMs = 60000;
        state.remainingTimeMs = 15000;
        QVERIFY(rig.connect(board, State::NoUpdateAvailable));
        // The entry passes through VerifyingUpdate on its way to NoUpdateAvailable, and the 0.75
        // figure is recorded.
        QVERIFY(rig.states["SN-VERIFY"].contains(State::VerifyingUpdate));
        QVERIFY(rig.progress["SN-VERIFY"].contains(0.75f));
        QCOMPARE(rig.progress["SN-VERIFY"].last(), -1.0f);
    }

    // What a board checking its firmware reports, as the menu bar's status (the entry's
    // progress, -1 for no figure) and the binary list's firmware prompt (its progress
    // signal) see it: the same figure for the same report, short of 1 until the board
    // reports the firmware verified, and none where the report gives none.
    void verificationFigures_data()
    {
        // The figure is 1 - remaining/bootTimeout: 15000 of 60000 gives 0.75 and 1 of 60000 gives
        // 59999/60000, still short of 1; 45000 of 30000 would be negative and is held at 0.0; zero
        // or negative times give -1.
        QTest::addColumn<QByteArray>("osVersion");
        QTest::addColumn<bool>("osVerified");
        QTest::addColumn<int>("bootTimeout"); // ms, as the board reports them
        QTest::addColumn<int>("remaining");
        QTest::addColumn<bool>("wirelessVerified");
        QTest::addColumn<float>("figure"); // -1: none

        QTest::newRow("a quarter left") << QByteArray("1.3.0") << false << 60000 << 15000 << true << 0.75f;
        QTest::newRow("remaining time 0") << QByteArray("1.3.0") << false << 30000 << 0 << true << -1.0f;
        QTest::newRow("boot time-out 0") << QByteArray("1.3.0") << false << 0 << 20000 << true << -1.0f;
        QTest::newRow("both times 0") << QByteArray("1.3.0") << false << 0 << 0 << true << -1.0f;
        QTest::newRow("negative times") << QByteArray("1.3.0") << false << -5 << -1 << true << -1.0f;
        QTest::newRow("remaining beyond the time-out")
            << QByteArray("1.3.0") << false << 30000 << 45000 << true << 0.0f;
        QTest::newRow("a millisecond left")
            << QByteArray("1.3.0") << false << 60000 << 1 << true << float(59999.0 / 60000.0);
        // A verified firmware gives no figure, even while the wireless module's check still runs.
        QTest::newRow("firmware verified, Wi-Fi module not")
            << QByteArray("1.3.0") << true << 30000 << 0 << false << -1.0f;
        // Without a firmware version there is no figure either, whatever the times.
        QTest::newRow("no firmware version, Wi-Fi module unverified")
            << QByteArray() << false << 30000 << 0 << false << -1.0f;
    }
    void verificationFigures()
    {
        QFETCH(QByteArray, osVersion);
        QFETCH(bool, osVerified);
        QFETCH(int, bootTimeout);
        QFETCH(int, remaining);
        QFETCH(bool, wirelessVerified);
        QFETCH(float, figure);

        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        // The prompt follows the factory's active device, the way the binary list's firmware
        // prompt does.
        UploadFlow prompt;
        QObject::connect(&rig.factory, &OstFactory::ActiveDeviceChanged, &prompt, &UploadFlow::setDevice);
        QSignalSpy promptFigures(&prompt, &UploadFlow::DeviceVerifiedProgressUpdated);

        BoardSimulator *board = rig.addBoard("SN-CHECK", osVersion, "2.0.0");
        BoardControlState &state = UpdateRig::control(board)->state();
        state.firmwareVerified = osVerified;
        // The simulator reports a running check exactly when the firmware is not yet verified.
        state.verificationRunning = !osVerified;
        state.bootTimeoutMs = bootTimeout;
        state.remainingTimeMs = remaining;
        state.espVerified = wirelessVerified;
        // The module's check runs until the test ends it, however long the board takes.
        state.espVerificationRunning = !wirelessVerified;
        QSignalSpy promptReports(&prompt, &UploadFlow::DeviceFirmwareVerified);
        rig.plug(board);
        QTRY_VERIFY_WITH_TIMEOUT(rig.entry("SN-CHECK") && rig.zelto("SN-CHECK"), 10000);
        DeviceUpdateEntry *entry = rig.entry("SN-CHECK");
        QTRY_COMPARE_WITH_TIMEOUT(entry->updateState(), State::VerifyingUpdate, 10000);
        // Only a board with a firmware version and an unverified firmware has a figure for the
        // prompt to report.
        const bool osChecked = !osVerified && !osVersion.isEmpty();
        if (osChecked) {
            // Some more reports of the board, to see the figure does not stray; the
            // prompt takes each a turn later.
            QSignalSpy reports(rig.zelto("SN-CHECK"), &OstDevice::FirmwareStateReceived);
            // At least three reports on each side, since the prompt handles each report a turn
            // later; the state is still VerifyingUpdate afterwards.
            QTRY_VERIFY_WITH_TIMEOUT(reports.size() >= 3 && promptReports.size() >= 3, 10000);
            QCOMPARE(entry->updateState(), State::VerifyingUpdate);
        }
        // The entry's figure equals the row's, e.g. 0.75 for a quarter left.
        QCOMPARE(entry->updateProgress(), figure);
        // Nothing finished-looking, nor below 0 but the mark of no figure, while the check runs.
        for (float value : rig.progress["SN-CHECK"])
            QVERIFY2(value == -1.0f || (value >= 0.0f && value < 1.0f), qPrintable(QString::number(value)));
        if (!wirelessVerified) {
            // The module's check ends: only now does the board's state settle.
            QVERIFY(rig.states["SN-CHECK"].contains(State::VerifyingUpdate));
            // NoUpdateAvailable is counted once, from the start: the entry does not settle while
            // the wireless check runs.
            QCOMPARE(rig.states["SN-CHECK"].count(State::NoUpdateAvailable), 1); // the state it started in
            // Ending the wireless check lets the state settle.
            state.espVerificationRunning = false;
            state.espVerified = true;
            // With no firmware check running, the end of the wireless check alone must end the
            // verification.
            if (!osChecked)
                QTRY_VERIFY_WITH_TIMEOUT(entry->updateState() != State::VerifyingUpdate, 10000);
        }
        if (!osChecked)
            return; // the prompt waits for the firmware alone, or refuses a board without a version
        // The prompt must have reported a figure unless the row expects none, and every figure it
        // reported equals the entry's.
        QVERIFY(!promptFigures.isEmpty() || figure < 0.0f);
        for (const QList<QVariant> &emitted : promptFigures)
            QCOMPARE(emitted.constFirst().toFloat(), figure);
    }

    // Two boards of one kind: the one updated comes back to its own row's place, so that
    // the rows never swap under the user's eyes.
    void rowsKeepTheirPlacesWhenABoardComesBack()
    {
        // Two boards of one kind; SN-P1 is updated and replaced by a new entry when it comes back.
        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        BoardSimulator *first = rig.addBoard("SN-P1", "1.2.0", "2.0.0");
        BoardSimulator *second = rig.addBoard("SN-P2", "1.2.0", "2.0.0");
        DeviceUpdateEntry *entry = rig.connect(first, State::UpdateAvailable);
        QVERIFY(entry);
        QVERIFY(rig.connect(second, State::UpdateAvailable));
        const auto serials = [&rig] {
            QStringList list;
            for (const DeviceUpdateEntry *row : rig.updates->deviceList())
                list << row->serial();
            return list;
        };
        QCOMPARE(serials(), QStringList({"SN-P1", "SN-P2"}));

        // QPointer to the old entry, which becomes null when the entry is replaced after the
        // restart.
        const QPointer<DeviceUpdateEntry> before = entry;
        entry->startUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(
            !before && rig.entry("SN-P1") && rig.entry("SN-P1")->updateState() == State::NoUpdateAvailable, 20000);
        // The new entry takes the old one's place, so the order of the rows is unchanged.
        QCOMPARE(serials(), QStringList({"SN-P1", "SN-P2"}));
    }

    // Entries leave with their boards and keep the count of offered updates right.
    void entriesLeaveWithTheirBoards()
    {
        FirmwareStorage storage;
        publishZelto(storage, false);
        QVERIFY(storage.writeVersionInfo());
        UpdateRig rig(storage);
        QVERIFY(rig.start());
        BoardSimulator *a = rig.addBoard("SN-L1", "1.2.0", "2.0.0");
        // SN-L2 is already on 1.3.0, so only SN-L1 counts as offered.
        BoardSimulator *b = rig.addBoard("SN-L2", "1.3.0", "2.0.0");
        QVERIFY(rig.connect(a, State::UpdateAvailable));
        QVERIFY(rig.connect(b, State::NoUpdateAvailable));
        QCOMPARE(rig.updates->property("availableUpdates").toInt(), 1);
        // Spy on the count's change signal, which the page needs to refresh the count.
        QSignalSpy counted(rig.updates.get(), &HardwareUpdate::AvailableUpdatesChanged);

        // A restart lasting an hour takes SN-L1 away for the rest of the test, and its entry
        // leaves the list.
        a->restart(std::chrono::hours(1));
        QTRY_COMPARE_WITH_TIMEOUT(rig.updates->deviceList().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.updates->property("availableUpdates").toInt(), 0, 5000);
        // The remaining entry is the up-to-date board, so the count falls from 1 to 0 and the
        // change is signalled.
        QCOMPARE(rig.updates->deviceList().first()->serial(), QStringLiteral("SN-L2"));
        QVERIFY(!counted.isEmpty());
    }
};

// The Q_OBJECT class is declared in this source file, so its moc output is included at the end for
// the slots to be registered.
HALVORA_TEST_GUILESS_MAIN(tst_HardwareUpdate)
#include "tst_HardwareUpdate.moc"
