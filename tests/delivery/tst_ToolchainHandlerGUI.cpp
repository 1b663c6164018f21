#include "RegisteredTest.h"
#include "ToolchainHandlerGUI.h"

#include "ApplicationFolders.h"
#include "DownloadManager.h"
#include "DownloadStorage.h"
#include "ErrorHandler.h"
#include "InstalledMatlabEntry.h"
#include "StoragePeer.h"
#include "VersionControl.h"
#include "support/ExternalTools.h"
#include "support/ToolchainFixture.h"
#include "support/VersionInfoFixture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

// The toolchain panel's rows: what they show of the installer's progress, their
// notifications while the panel is hidden, and their buttons' requests.
class tst_ToolchainHandlerGUI : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_storageDir;
    QTemporaryDir m_matlabRoot;
    std::unique_ptr<StoragePeer> m_peer;
    std::unique_ptr<VersionControl> m_versions;
    QString m_helperFolder;

    QString toolchainFolder() const { return m_helperFolder + QStringLiteral("/ToolchainInstall"); }
    void useStorage(const QUrl &base) { qputenv(DownloadStorage::kBaseVariable, base.toString().toUtf8()); }

    ToolchainHandler::Settings settings(VersionControl *versions = nullptr)
    {
        ToolchainHandler::Settings settings;
        settings.versions = versions ? versions : m_versions.get();
        settings.matlab.installationRoots = QStringList{m_matlabRoot.path()};
        settings.matlab.launch = [](const MatlabCommand &) { return true; };
        // This MATLAB ends at once and never reports: the tests report for it.
        settings.lateReportWait = std::chrono::hours(1);
        return settings;
    }

    void placeLocalCopy(const QByteArray &version)
    {
        QVERIFY(ExternalTools::writeFile(toolchainFolder() + QStringLiteral("/installHalvoraToolchain.m"), "old"));
        QVERIFY(ExternalTools::writeFile(toolchainFolder() + QStringLiteral("/version"), version));
    }

    // The listed notifications with this title.
    static QList<AbstractNotification *> notificationsTitled(const QString &title)
    {
        QList<AbstractNotification *> found;
        for (AbstractNotification *notification : ErrorHandler::instance()->getNotificationList()) {
            if (notification->getTitle() == title)
                found.append(notification);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
        QVERIFY(m_storageDir.isValid());
        QVERIFY(ToolchainFixture::Installations::make(m_matlabRoot.path(),
                                                      {QStringLiteral("R2023a"), QStringLiteral("R2023b")}));
        const QByteArray package = ToolchainFixture::encrypt(ToolchainFixture::zipWithCli({{"a.m", "a"}}));
        QVERIFY(ExternalTools::writeFile(m_storageDir.filePath("halvora/toolchain/tc.data"), package));
        QVERIFY(ExternalTools::writeFile(m_storageDir.filePath("halvora/versionInfo.data"),
                                         VersionInfoFixture::file(ToolchainFixture::versionDocument(
                                             "1.3.0", "toolchain/tc.data", ExternalTools::sha256sumHex(package)))));
        m_peer = std::make_unique<StoragePeer>(m_storageDir.path());
        QVERIFY(m_peer->start());
        useStorage(m_peer->baseUrl());
        m_versions = std::make_unique<VersionControl>();
        QSignalSpy updated(m_versions.get(), &VersionControl::VersionControlUpdated);
        QCOMPARE(m_versions->refresh(), 0);
        QVERIFY(updated.wait(20000));
        m_helperFolder = ApplicationFolders::instance()
                             .subFolder(ApplicationFolders::ProgramDataFolder, MatlabHelper::kFolderName)
                             ->absolutePath();
    }

    void init()
    {
        QDir(m_helperFolder).removeRecursively();
        ErrorHandler::instance()->clearNotifications();
        QTest::qWait(0);
    }

    void rowsForEveryRelease()
    {
        QVERIFY(ExternalTools::writeFile(m_helperFolder + "/MatlabToolchainVersion/toolchain_9_15.json",
                                         R"({"ToolchainVersion":"1.2.0"})"));
        ToolchainHandlerGUI panel(nullptr, settings());
        const QList<InstalledMatlabEntry *> rows = panel.installedMatlabs();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0)->matlabVersion(), QStringLiteral("9.14"));
        QCOMPARE(rows.at(0)->readableMatlabVersion(), QStringLiteral("R2023a"));
        QCOMPARE(rows.at(0)->toolchainVersion(), QString());
        QVERIFY(!rows.at(0)->isInstalled());
        QCOMPARE(rows.at(1)->readableMatlabVersion(), QStringLiteral("R2023b"));
        QCOMPARE(rows.at(1)->toolchainVersion(), QStringLiteral("1.2.0"));
        QVERIFY(rows.at(1)->isInstalled());
        QCOMPARE(panel.property("installedMatlabs").value<QList<InstalledMatlabEntry *>>(), rows);

        // Without MATLAB there are no rows.
        auto none = settings();
        none.matlab.installationRoots = QStringList{m_storageDir.path()};
        ToolchainHandlerGUI empty(nullptr, none);
        QVERIFY(empty.installedMatlabs().isEmpty());

        // The latest version reaches every row once the installer knows it.
        QTRY_COMPARE(rows.at(0)->latestToolchainVersion(), QStringLiteral("1.3.0"));
        QCOMPARE(rows.at(1)->latestToolchainVersion(), QStringLiteral("1.3.0"));
        QCOMPARE(rows.at(1)->installButtonText(), QStringLiteral("Update to 1.3.0"));
    }

    void installButtonText_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("newVersion");
        QTest::addColumn<QString>("text");
        QTest::newRow("older installed") << "1.2.0"
                                         << "1.3.0" << true << "Update to 1.3.0";
        QTest::newRow("latest installed") << "1.3.0"
                                          << "1.3.0" << false << "Reinstall";
        QTest::newRow("newer installed") << "1.4.0"
                                         << "1.3.0" << false << "Reinstall";
        QTest::newRow("latest unknown") << "1.2.0"
                                        << "" << false << "Reinstall";
        // A text that is no version is neither older nor newer than the latest.
        QTest::newRow("installed version with a prefix") << "v1.2.0"
                                                         << "1.3.0" << false << "Reinstall";
        QTest::newRow("installed version of four numbers") << "1.2.0.1"
                                                           << "1.3.0" << false << "Reinstall";
        QTest::newRow("installed version past an int") << "99999999999.0.0"
                                                       << "1.3.0" << false << "Reinstall";
        QTest::newRow("latest version with a NUL")
            << "1.2.0" << QStringLiteral("1.3.0") + QChar(0) << false << "Reinstall";
        QTest::newRow("nothing installed") << ""
                                           << "1.3.0" << true << "Install 1.3.0";
        QTest::newRow("nothing known") << ""
                                       << "" << false << "Install ";
    }
    void installButtonText()
    {
        QFETCH(QString, installed);
        QFETCH(QString, latest);
        QFETCH(bool, newVersion);
        QFETCH(QString, text);
        ToolchainHandlerGUI panel(nullptr, settings());
        InstalledMatlabEntry *row = panel.installedMatlabs().constFirst();
        QSignalSpy installedChanged(row, &InstalledMatlabEntry::InstalledToolchainVersionChanged);
        QSignalSpy latestChanged(row, &InstalledMatlabEntry::LatestToolchainVersionChanged);
        row->setToolchainVersion(installed);
        row->setLatestToolchainVersion(latest);
        QCOMPARE(installedChanged.size(), 1);
        QCOMPARE(latestChanged.size(), 1);
        QCOMPARE(row->isInstalled(), !installed.isEmpty());
        QCOMPARE(row->newVersionAvailable(), newVersion);
        QCOMPARE(row->installButtonText(), text);
    }

    // A report reaches its own row only; while the panel is hidden it also stands in
    // the notification list, once per row, until the panel is shown again.
    void reportsReachTheirRow()
    {
        placeLocalCopy("1.3.0");
        ToolchainHandlerGUI panel(nullptr, settings());
        InstalledMatlabEntry *a = panel.installedMatlabs().at(0);
        InstalledMatlabEntry *b = panel.installedMatlabs().at(1);
        const QString titleA = QStringLiteral("Installing toolchain in MATLAB R2023a");
        panel.setVisibility(true);

        a->install();
        QVERIFY(a->isBusy());
        QCOMPARE(a->readableMsg(), QStringLiteral("Starting MATLAB."));
        QCOMPARE(b->readableMsg(), QString());

        // Shown: the row changes, nothing is posted.
        panel.installToolchainUriReceived("9.14", "Copying files", 30, 0, false);
        QCOMPARE(a->readableMsg(), QStringLiteral("Copying files"));
        QCOMPARE(b->readableMsg(), QString());
        QVERIFY(notificationsTitled(titleA).isEmpty());

        // Hidden: the running request is posted with its last message, and a report
        // replaces that notification.
        panel.setVisibility(false);
        QCOMPARE(notificationsTitled(titleA).size(), 1);
        QCOMPARE(notificationsTitled(titleA).constFirst()->getMessage(), QStringLiteral("Copying files"));
        QCOMPARE(notificationsTitled(titleA).constFirst()->getLevel(), halvora::ErrorLevel::Info);
        panel.setVisibility(false);
        QCOMPARE(notificationsTitled(titleA).size(), 1);
        panel.installToolchainUriReceived("9.14", "Adding paths", 60, 0, false);
        QCOMPARE(notificationsTitled(titleA).size(), 1);
        QCOMPARE(notificationsTitled(titleA).constFirst()->getMessage(), QStringLiteral("Adding paths"));
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 1u);
        QVERIFY(b->notificationKey() == 0);

        // Shown again: gone.
        panel.setVisibility(true);
        QVERIFY(notificationsTitled(titleA).isEmpty());
        QCOMPARE(a->notificationKey(), 0);

        // The end of the request: hiding posts nothing any more.
        panel.installToolchainUriReceived("9.14", "Done", 100, 0, false);
        QVERIFY(!a->isBusy());
        QVERIFY(!a->errorHappened());
        panel.setVisibility(false);
        QTest::qWait(0);
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 0u);

        // The report completed the installation: the row shows the toolchain, the
        // other row, where nothing is installed, stays empty.
        QTRY_COMPARE(a->toolchainVersion(), QStringLiteral("1.3.0"));
        QCOMPARE(b->toolchainVersion(), QString());
    }

    void errorReports_data()
    {
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("shown");
        const QString failed = QStringLiteral("Installing the toolchain failed in MATLAB: MATLAB says no");
        QTest::newRow("failed at the end") << 100 << 4 << true << false << failed;
        QTest::newRow("failing on the way") << 40 << 1 << true << true << failed;
        QTest::newRow("fine on the way") << 40 << 0 << false << true << "MATLAB says no";
        QTest::newRow("a note at the end") << 100 << 2 << false << false << "MATLAB says no";
    }
    void errorReports()
    {
        QFETCH(int, progress);
        QFETCH(int, flags);
        QFETCH(bool, error);
        QFETCH(bool, busy);
        QFETCH(QString, shown);
        placeLocalCopy("1.3.0");
        ToolchainHandlerGUI panel(nullptr, settings());
        panel.setVisibility(true);
        InstalledMatlabEntry *row = panel.installedMatlabs().at(1);
        row->install();
        QSignalSpy errorChanged(row, &InstalledMatlabEntry::ErrorHappenedChanged);
        panel.installToolchainUriReceived("9.15", "MATLAB says no", progress, flags, false);
        QCOMPARE(row->readableMsg(), shown);
        QCOMPARE(row->errorHappened(), error);
        QCOMPARE(errorChanged.size(), 1);
        QCOMPARE(row->isBusy(), busy);
        // A new request starts without the old error; one under way is waited for.
        row->install();
        QCOMPARE(row->errorHappened(), busy && error);
    }

    // One release in two folders: two rows, told apart by their folders; a row's
    // button starts its own MATLAB, and MATLAB's report (by version alone) reaches
    // both rows of the release.
    void everyInstallationHasItsRow()
    {
        QTemporaryDir kept;
        const QString old = kept.filePath(QStringLiteral("R2018-old"));
        QVERIFY(ToolchainFixture::Installations::make(old, {QStringLiteral("R2023a")}));
        placeLocalCopy("1.3.0");
        auto twoFolders = settings();
        twoFolders.matlab.installationRoots = QStringList{m_matlabRoot.path(), old};
        std::mutex lock;
        QStringList started;
        twoFolders.matlab.launch = [&lock, &started](const MatlabCommand &command) {
            std::lock_guard guard(lock);
            started.append(command.program);
            return true;
        };
        ToolchainHandlerGUI panel(nullptr, twoFolders);
        panel.setVisibility(true);
        const QList<InstalledMatlabEntry *> rows = panel.installedMatlabs();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0)->readableMatlabVersion(), QStringLiteral("R2023a"));
        QCOMPARE(rows.at(1)->readableMatlabVersion(), QStringLiteral("R2023a"));
        QCOMPARE(rows.at(0)->folder(), m_matlabRoot.filePath(QStringLiteral("R2023a")));
        QCOMPARE(rows.at(1)->folder(), old + QStringLiteral("/R2023a"));
        QCOMPARE(rows.at(2)->readableMatlabVersion(), QStringLiteral("R2023b"));

        rows.at(1)->install();
        QTRY_COMPARE(started, QStringList{old + QStringLiteral("/R2023a/bin/matlab")});
        QCOMPARE(rows.at(1)->readableMsg(), QStringLiteral("Starting MATLAB."));
        QCOMPARE(rows.at(0)->readableMsg(), QStringLiteral("Starting MATLAB."));
        panel.installToolchainUriReceived("9.14", "Copying files", 30, 0, false);
        QCOMPARE(rows.at(1)->readableMsg(), QStringLiteral("Copying files"));
        QCOMPARE(rows.at(0)->readableMsg(), QStringLiteral("Copying files"));
        QCOMPARE(rows.at(2)->readableMsg(), QString());

        // A report nobody here asked for reaches both rows of that release.
        panel.installToolchainUriReceived("9.14", "Done", 100, 0, false);
        panel.installToolchainUriReceived("9.14", "Done again", 100, 0, false);
        QCOMPARE(rows.at(0)->readableMsg(), QStringLiteral("Done again"));
        QCOMPARE(rows.at(1)->readableMsg(), QStringLiteral("Done again"));
        QCOMPARE(rows.at(2)->readableMsg(), QString());
    }

    // The toolchain keeps one install per MATLAB version (its record and MATLAB's
    // reports name the version alone), so the rows of one release in two folders say
    // so and act as one: one request at a time for the release, whose reports every
    // row of it shows. Asking from the second row while the first runs starts no second
    // MATLAB, whose missing report would otherwise be covered by the first's "Done".
    void oneReleaseInTwoFoldersActsAsOne()
    {
        QTemporaryDir kept;
        const QString old = kept.filePath(QStringLiteral("R2018-old"));
        QVERIFY(ToolchainFixture::Installations::make(old, {QStringLiteral("R2023a")}));
        placeLocalCopy("1.3.0");
        auto twoFolders = settings();
        twoFolders.matlab.installationRoots = QStringList{m_matlabRoot.path(), old};
        // This MATLAB never reports on its own; it runs while held, else it ends at once.
        twoFolders.lateReportWait = 0ms;
        std::mutex lock;
        QStringList started;
        std::atomic<bool> held = true;
        twoFolders.matlab.launch = [&lock, &started, &held](const MatlabCommand &command) {
            {
                std::lock_guard guard(lock);
                started.append(command.program + ' ' + command.arguments.join(' '));
            }
            for (int waited = 0; held && waited < 2000; ++waited)
                std::this_thread::sleep_for(10ms);
            return true;
        };
        const auto starts = [&lock, &started] {
            std::lock_guard guard(lock);
            return started.size();
        };
        ToolchainHandlerGUI panel(nullptr, twoFolders);
        panel.setVisibility(true);
        const QList<InstalledMatlabEntry *> rows = panel.installedMatlabs();
        QCOMPARE(rows.size(), 3);
        InstalledMatlabEntry *first = rows.at(0);
        InstalledMatlabEntry *second = rows.at(1);

        // Asked on both rows (and once more straight away) while the first MATLAB runs;
        // it reports, then ends.
        first->install();
        second->install();
        panel.handler().installToolchain("9.14", old + QStringLiteral("/R2023a/bin/matlab"));
        QTRY_COMPARE(starts(), 1);
        panel.installToolchainUriReceived("9.14", "Done", 100, 0, false);
        held = false;
        QTest::qWait(100);
        QCOMPARE(starts(), 1);
        for (InstalledMatlabEntry *row : {first, second}) {
            QCOMPARE(row->readableMsg(), QStringLiteral("Done"));
            QVERIFY(!row->errorHappened());
            QVERIFY(!row->isBusy());
            QTRY_COMPARE(row->toolchainVersion(), QStringLiteral("1.3.0"));
        }
        QCOMPARE(rows.at(2)->readableMsg(), QString());

        // Both say that the one record is the release's, not the folder's.
        const QString shared = QStringLiteral("1.3.0, one install for both R2023a folders");
        QCOMPARE(first->property("toolchainText").toString(), shared);
        QCOMPARE(second->property("toolchainText").toString(), shared);
        QCOMPARE(rows.at(2)->property("toolchainText").toString(), QString());

        // A MATLAB that ends without a report fails its request on every row of the
        // release, and the release can be asked again afterwards.
        second->install();
        QVERIFY(first->isBusy());
        QCOMPARE(first->readableMsg(), QStringLiteral("Starting MATLAB."));
        QTRY_COMPARE(starts(), 2);
        for (InstalledMatlabEntry *row : {first, second}) {
            QTRY_COMPARE(row->readableMsg(), QLatin1String(ToolchainHandler::kNoInstallReportText));
            QVERIFY(row->errorHappened());
            QVERIFY(!row->isBusy());
        }

        // Removing from either row removes the release's one record, on both rows.
        first->uninstall();
        QVERIFY(second->isBusy());
        QTRY_COMPARE(starts(), 3);
        panel.installToolchainUriReceived("9.14", "Removed", 100, 0, true);
        for (InstalledMatlabEntry *row : {first, second}) {
            QCOMPARE(row->readableMsg(), QStringLiteral("Removed"));
            QTRY_VERIFY(!row->isInstalled());
            QCOMPARE(row->property("toolchainText").toString(),
                     QStringLiteral("none, one install for both R2023a folders"));
        }

        // Installing everywhere starts MATLAB once per release.
        panel.updateAllMatlabs();
        QTRY_COMPARE(starts(), 5);
        QTest::qWait(50);
        QCOMPARE(starts(), 5);
    }

    // A removal where nothing is installed sends no request and leaves the row idle.
    void removalOfNothing()
    {
        ToolchainHandlerGUI panel(nullptr, settings());
        InstalledMatlabEntry *row = panel.installedMatlabs().at(0);
        row->uninstall();
        QVERIFY(!row->isBusy());
        QVERIFY(!panel.handler().isDownloading());
        panel.setVisibility(false);
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 0u);
    }

    // A package that cannot be had ends the waiting row's request with an error.
    void downloadFailureReachesTheRow()
    {
        useStorage(QUrl(QStringLiteral("http://127.0.0.1:1/")));
        const auto storageBack = qScopeGuard([this] { useStorage(m_peer->baseUrl()); });
        VersionControl offline;
        ToolchainHandlerGUI panel(nullptr, settings(&offline));
        panel.setVisibility(false);
        InstalledMatlabEntry *row = panel.installedMatlabs().at(0);
        row->install();
        QCOMPARE(row->readableMsg(), QStringLiteral("Downloading latest toolchain version."));
        const QString failed =
            QStringLiteral("Downloading the toolchain failed: the version list names no toolchain package.");
        QTRY_COMPARE(row->readableMsg(), failed);
        QVERIFY(row->errorHappened());
        QVERIFY(!row->isBusy());
        const auto posted = notificationsTitled(QStringLiteral("Installing toolchain in MATLAB R2023a"));
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.constFirst()->getMessage(), failed);
    }

    // A storage that sends a byte now and then: the row's download ends in a bounded
    // time with that reason, the row may cancel it before, and either way the install
    // may be asked again and then runs.
    void slowDownloadHasAWayOut()
    {
        DownloadManager::instance()->setTransferTimeout(2000ms);
        m_peer->setTrickleInterval(100ms);
        useStorage(m_peer->faultUrl(QStringLiteral("trickle")));
        const auto restore = qScopeGuard([this] {
            DownloadManager::instance()->setTransferTimeout(DownloadManager::kDefaultTransferTimeout);
            useStorage(m_peer->baseUrl());
        });
        ToolchainHandlerGUI panel(nullptr, settings());
        panel.setVisibility(true);
        InstalledMatlabEntry *row = panel.installedMatlabs().at(0);
        const QString downloading = QStringLiteral("Downloading latest toolchain version.");

        row->install();
        QCOMPARE(row->readableMsg(), downloading);
        QVERIFY(row->waitsForDownload());
        QTRY_VERIFY_WITH_TIMEOUT(!row->isBusy(), 30000);
        QCOMPARE(row->readableMsg(), QStringLiteral("Downloading the toolchain failed: The storage sends too "
                                                    "slowly: less than 1 KB/s over 2 s."));
        QVERIFY(row->errorHappened());
        QVERIFY(!row->waitsForDownload());

        // Asked again, and cancelled while it waits.
        const int requests = int(m_peer->requests().size());
        row->install();
        QVERIFY(row->waitsForDownload());
        QTRY_COMPARE(int(m_peer->requests().size()), requests + 1);
        row->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!row->isBusy(), 10000);
        QCOMPARE(row->readableMsg(), QStringLiteral("The toolchain download was cancelled."));
        QVERIFY(!row->errorHappened());
        QVERIFY(!panel.handler().isDownloading());

        // And once the storage answers again, the install runs.
        useStorage(m_peer->baseUrl());
        row->install();
        QTRY_COMPARE_WITH_TIMEOUT(row->readableMsg(), QStringLiteral("Starting MATLAB."), 20000);
    }

    // The worker's reports reach the rows on the main thread, and the worker waits
    // for each.
    void reportsFromTheWorker()
    {
        placeLocalCopy("1.2.0");
        ToolchainHandlerGUI panel(nullptr, settings());
        panel.setVisibility(true);
        InstalledMatlabEntry *a = panel.installedMatlabs().at(0);
        InstalledMatlabEntry *b = panel.installedMatlabs().at(1);
        QSignalSpy aMessages(a, &InstalledMatlabEntry::ReadableMsgChanged);
        a->install();
        b->install();
        QTRY_COMPARE_WITH_TIMEOUT(a->readableMsg(), QStringLiteral("Starting MATLAB."), 20000);
        QTRY_COMPARE(b->readableMsg(), QStringLiteral("Starting MATLAB."));
        QCOMPARE(aMessages.size(), 2);
        QCOMPARE(aMessages.at(0).at(0).toString(), QStringLiteral("Downloading latest toolchain version."));

        std::thread worker([&panel] {
            emit panel.handler().InstallProgressUpdatedFromThread("9.15", "From a thread", 50, false);
        });
        QTRY_COMPARE(b->readableMsg(), QStringLiteral("From a thread"));
        worker.join();
    }

    // The panel goes while the installer's worker waits for a row to take its report:
    // the worker is let go and joined, nothing hangs.
    void destroyedWhileTheWorkerReports()
    {
        placeLocalCopy("1.2.0");
        auto panel = std::make_unique<ToolchainHandlerGUI>(nullptr, settings());
        std::atomic<bool> unpacked = false;
        std::promise<void> go;
        std::shared_future<void> goSignal = go.get_future().share();
        connect(
            &panel->handler(), &ToolchainHandler::DownloadCompleted, &panel->handler(),
            [&unpacked, goSignal] {
                unpacked = true;
                goSignal.wait();
            },
            Qt::DirectConnection);
        panel->installedMatlabs().at(0)->install();
        QTRY_VERIFY_WITH_TIMEOUT(unpacked.load(), 20000);
        // From here on the main thread delivers nothing: the worker's next report waits.
        go.set_value();
        std::this_thread::sleep_for(100ms);
        panel.reset();
        QVERIFY(QFile::exists(toolchainFolder() + QStringLiteral("/a.m")));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ToolchainHandlerGUI)
#include "tst_ToolchainHandlerGUI.moc"
