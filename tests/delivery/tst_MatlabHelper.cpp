/*
 * Tests MatlabHelper's conversion between MATLAB release names and version numbers, its search for
 * installations below configured roots, its reading of toolchain version files, its queue of
 * MATLAB starts and how it handles install and removal reports. initTestCase builds R2023a and
 * R2023b installations under a temporary MATLAB root that most tests pass to the helper through
 * settingsFor. Tests that start MATLAB hand the helper the lambda of a RecordingLauncher, which
 * records each command with its start and end times, so order and overlap can be checked. init
 * empties the helper's program-data folder before each test, so version files from one test never
 * reach the next.
 */
#include "MatlabHelper.h"
#include "RegisteredTest.h"

#include "ApplicationFolders.h"
#include "LogCapture.h"
#include "MatlabLocator.h"
#include "support/ExternalTools.h"
#include "support/ToolchainFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Records each command it is given, and when it began and ended.
struct RecordingLauncher
{
    // One recorded launch; endedMs stays 0 while a held first launch is still blocked, and is set
    // once it is released.
    struct Run
    {
        MatlabCommand command;
        qint64 startedMs = 0;
        qint64 endedMs = 0;
    };

    // Each launch that is not held sleeps this long with the lock released, so two launches
    // started at once would show overlapping times.
    std::chrono::milliseconds duration{0};
    // Guards runs and released; changed is notified after every append and when the held launch is
    // released.
    std::mutex lock;
    std::condition_variable changed;
    QList<Run> runs;
    // Started in the constructor, so all times are milliseconds since the RecordingLauncher was
    // made and a first start can read 0.
    QElapsedTimer clock;
    // When set, the first launch records itself and then blocks until released is true, keeping
    // the helper busy with one start.
    bool holdFirst = false;
    bool released = false;

    RecordingLauncher() { clock.start(); }

    // The lambda holds a raw this pointer, so every test declares its RecordingLauncher before the
    // helper that uses it, letting the launcher outlive the helper.
    MatlabHelper::Launcher launcher()
    {
        return [this](const MatlabCommand &command) {
            std::unique_lock guard(lock);
            const qint64 started = clock.elapsed();
            // Held path: the run is appended with endedMs 0 before blocking, so waitForRuns(1)
            // returns while this launch is still under way; wait gives up the lock so the
            // releasing thread can take it.
            if (holdFirst && runs.isEmpty()) {
                runs.append({command, started, 0});
                changed.notify_all();
                changed.wait(guard, [this] { return released; });
                runs.last().endedMs = clock.elapsed();
                return true;
            }
            // started is read before the sleep so the record spans the whole launch; the lock is
            // dropped meanwhile so readers and waitForRuns are not held up.
            guard.unlock();
            std::this_thread::sleep_for(duration);
            guard.lock();
            runs.append({command, started, clock.elapsed()});
            changed.notify_all();
            return true;
        };
    }

    // Returns false if fewer than count runs are recorded within 10 seconds; the predicate is
    // checked under the lock, so a notify before the wait is not lost.
    bool waitForRuns(qsizetype count)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return runs.size() >= count; });
    }
};

// Absolute path of the helper's own program-data subfolder; its MatlabToolchainVersion subfolder
// holds the version files these tests write.
QString helperFolder()
{
    return ApplicationFolders::instance()
        .subFolder(ApplicationFolders::ProgramDataFolder, MatlabHelper::kFolderName)
        ->absolutePath();
}

} // namespace

// The MATLAB installations, their version texts, the toolchain versions they report
// and the queue of MATLAB starts.
class tst_MatlabHelper : public QObject
{
    Q_OBJECT

private:
    // Holds every installation root made by the tests and lives for the whole test case.
    QTemporaryDir m_roots;

    // With no launcher, launch keeps the default from Settings; only tests that start MATLAB pass
    // one.
    MatlabHelper::Settings settingsFor(const QStringList &roots, RecordingLauncher *launcher = nullptr)
    {
        MatlabHelper::Settings settings;
        settings.installationRoots = roots;
        if (launcher)
            settings.launch = launcher->launcher();
        return settings;
    }

private slots:
    // R2023a and R2023b give versions 9.14 and 9.15, the two versions later tests install to and
    // start.
    void initTestCase()
    {
        QVERIFY(m_roots.isValid());
        QVERIFY(ToolchainFixture::Installations::make(m_roots.filePath(QStringLiteral("MATLAB")),
                                                      {QStringLiteral("R2023a"), QStringLiteral("R2023b")}));
    }

    // Runs before each test, so version files written by one test are gone when the next one
    // builds its helper.
    void init() { QDir(helperFolder()).removeRecursively(); }

    // The rows follow the release count within a major: R2006a is 7.02, R2012a starts 8.00 and
    // R2016a starts 9.00, with two releases a year; R2023a is seven years after R2016a, 7 × 2 + 0
    // = 14, giving 9.14.
    void releaseToVersion_data()
    {
        QTest::addColumn<QByteArray>("release");
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("R2006a") << QByteArray("R2006a") << QByteArray("7.02");
        QTest::newRow("R2006b") << QByteArray("R2006b") << QByteArray("7.03");
        QTest::newRow("R2011b") << QByteArray("R2011b") << QByteArray("7.13");
        QTest::newRow("R2012a") << QByteArray("R2012a") << QByteArray("8.00");
        QTest::newRow("R2012b") << QByteArray("R2012b") << QByteArray("8.01");
        QTest::newRow("R2015b") << QByteArray("R2015b") << QByteArray("8.07");
        QTest::newRow("R2016a") << QByteArray("R2016a") << QByteArray("9.00");
        QTest::newRow("R2016b") << QByteArray("R2016b") << QByteArray("9.01");
        QTest::newRow("R2020b") << QByteArray("R2020b") << QByteArray("9.09");
        QTest::newRow("R2021a") << QByteArray("R2021a") << QByteArray("9.10");
        QTest::newRow("R2023a") << QByteArray("R2023a") << QByteArray("9.14");
        QTest::newRow("R2023b") << QByteArray("R2023b") << QByteArray("9.15");
        QTest::newRow("R2024a") << QByteArray("R2024a") << QByteArray("9.16");
        QTest::newRow("before 2006") << QByteArray("R2005b") << QByteArray();
        QTest::newRow("too short") << QByteArray("R19") << QByteArray();
        QTest::newRow("no release") << QByteArray("matlab") << QByteArray();
    }
    void releaseToVersion()
    {
        QFETCH(QByteArray, release);
        QFETCH(QByteArray, version);
        // An empty expected version marks a row whose release must make the call throw
        // std::invalid_argument.
        if (version.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MatlabHelper::readableMatlabVersion(release));
            return;
        }
        QCOMPARE(MatlabHelper::readableMatlabVersion(release), version);
    }

    // The inverse table: 7.02 is two releases into the 7 range and each two steps is one year, so
    // 7.14 is twelve steps on, six years after R2006a, landing on R2012a.
    void versionToRelease_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("release");
        QTest::newRow("9.14") << QByteArray("9.14") << QByteArray("R2023a");
        QTest::newRow("9.15") << QByteArray("9.15") << QByteArray("R2023b");
        QTest::newRow("9.09") << QByteArray("9.09") << QByteArray("R2020b");
        QTest::newRow("7.02") << QByteArray("7.02") << QByteArray("R2006a");
        QTest::newRow("7.14") << QByteArray("7.14") << QByteArray("R2012a");
        // The 8 range names the release its version came from, not the one after.
        QTest::newRow("8.00") << QByteArray("8.00") << QByteArray("R2012a");
        QTest::newRow("8.07") << QByteArray("8.07") << QByteArray("R2015b");
        // These rows have an empty release, so the call must throw for a version below 7.02, no
        // version, extra digits or a text with no number.
        QTest::newRow("before 7.02") << QByteArray("7.01") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("too long") << QByteArray("9.1400") << QByteArray();
        QTest::newRow("no number") << QByteArray("abc") << QByteArray();
    }
    void versionToRelease()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, release);
        if (release.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MatlabHelper::matlabVersionNumber(version));
            return;
        }
        QCOMPARE(MatlabHelper::matlabVersionNumber(version), release);
    }

    // Every release the rows can show comes back under its own name.
    void releaseNamesSurviveTheRoundTrip()
    {
        // Years 06 to 40 with both letters; rightJustified turns 6 into "06" to give R2006a, and
        // the range crosses R2012a and R2016a, where the major number changes.
        for (int year = 6; year <= 40; ++year) {
            for (const char letter : {'a', 'b'}) {
                const QByteArray release = QByteArray("R20") + QByteArray::number(year).rightJustified(2, '0') + letter;
                const QByteArray version = MatlabHelper::readableMatlabVersion(release);
                QCOMPARE(MatlabHelper::matlabVersionNumber(version), release);
            }
        }
    }

    // The rows expect the list ordered by version and then by program, with a path given twice
    // kept once, as the last row shows.
    void installationPaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("expected"); // version=program
        QTest::newRow("program of a release") << QStringList{"/usr/local/MATLAB/R2023a/bin/matlab"}
                                              << QStringList{"9.14=/usr/local/MATLAB/R2023a/bin/matlab"};
        QTest::newRow("below a ProgramData folder")
            << QStringList{"/srv/ProgramData/MATLAB/R2023a/bin/matlab"} << QStringList{};
        QTest::newRow("release before 2006") << QStringList{"/opt/R2005b/bin/matlab"} << QStringList{};
        QTest::newRow("no release folder") << QStringList{"/opt/matlab/bin/matlab"} << QStringList{};
        QTest::newRow("a folder that only begins as a release")
            << QStringList{"/opt/R2023a-copy/bin/matlab"} << QStringList{};
        // An older install kept under a new name holds a newer release.
        QTest::newRow("release of its own folder, not of one above")
            << QStringList{"/opt/R2018-old/R2023b/bin/matlab", "/opt/R2018a/R2021a/bin/matlab"}
            << QStringList{"9.10=/opt/R2018a/R2021a/bin/matlab", "9.15=/opt/R2018-old/R2023b/bin/matlab"};
        QTest::newRow("one release in two folders, each its own")
            << QStringList{"/opt/MATLAB/R2023a/bin/matlab", "/usr/local/MATLAB/R2023a/bin/matlab",
                           "/usr/local/MATLAB/R2012a/bin/matlab", "/opt/MATLAB/R2023a/bin/matlab"}
            << QStringList{"8.00=/usr/local/MATLAB/R2012a/bin/matlab", "9.14=/opt/MATLAB/R2023a/bin/matlab",
                           "9.14=/usr/local/MATLAB/R2023a/bin/matlab"};
    }
    // Every path is added to the same list in turn, so the comparison checks the order and removal
    // of duplicates as well as each entry.
    void installationPaths()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, expected);
        QList<MatlabInstallation> installations;
        for (const QString &path : paths)
            MatlabHelper::addInstallationPath(installations, path);
        QStringList found;
        for (const MatlabInstallation &installation : installations)
            found.append(QString::fromLatin1(installation.version) + QLatin1Char('=') + installation.program);
        QCOMPARE(found, expected);
    }

    // Releases are found below the roots only where their program is there to run.
    void installationsAreFoundBelowTheRoots()
    {
        // This root gets valid releases, one folder without bin/matlab, one whose bin/matlab is
        // not executable, and three folders whose names are close to but not exactly a release.
        const QString other = m_roots.filePath(QStringLiteral("other"));
        QVERIFY(ToolchainFixture::Installations::make(other, {QStringLiteral("R2023a"), QStringLiteral("R2012b")}));
        QVERIFY(QDir().mkpath(other + QStringLiteral("/R2021a/bin"))); // no program
        QVERIFY(ExternalTools::writeFile(other + QStringLiteral("/R2022a/bin/matlab"),
                                         "#!/bin/sh\n")); // not executable
        QVERIFY(ToolchainFixture::Installations::make(other, {QStringLiteral("R2020a_old"), QStringLiteral("R2023"),
                                                              QStringLiteral("R2023a-copy")}));
        const QString matlab = m_roots.filePath(QStringLiteral("MATLAB"));
        LogCapture log(LogCapture::everyLine());

        // A root may also be a release folder itself (found once); a missing root is no
        // error; R2023a in two roots is two installations.
        MatlabHelper helper(settingsFor({matlab, other, m_roots.filePath(QStringLiteral("missing")),
                                         other + QStringLiteral("/R2012b")}));
        // R2012b is reached both as a root and below other but appears once; the list is ordered
        // by version and then by program.
        const QList<MatlabInstallation> expected{
            {"8.01", other + QStringLiteral("/R2012b/bin/matlab")},
            {"9.14", matlab + QStringLiteral("/R2023a/bin/matlab")},
            {"9.14", other + QStringLiteral("/R2023a/bin/matlab")},
            {"9.15", matlab + QStringLiteral("/R2023b/bin/matlab")},
        };
        QCOMPARE(helper.installations(), expected);
        // A folder left out says why, so that a user who looks for a release finds it.
        for (const char *name : {"R2020a_old", "R2023", "R2023a-copy"}) {
            // Exactly one line each, so a left-out folder is reported once even when several roots
            // lead to it.
            QCOMPARE(log.count(QStringLiteral("Leaving out ") + other + '/' + QLatin1String(name)
                               + QStringLiteral(" as MATLAB: its name is not a release's (such as R2023a)")),
                     1);
        }
        QCOMPARE(log.count(QStringLiteral("Leaving out ") + other
                           + QStringLiteral("/R2021a as MATLAB: it holds no program bin/matlab to run")),
                 1);
        QCOMPARE(log.count(QStringLiteral("Leaving out ") + other
                           + QStringLiteral("/R2022a as MATLAB: it holds no program bin/matlab to run")),
                 1);

        // The environment variable, when set, replaces the roots; once unset the usual roots come
        // back, and unsetting it also keeps later tests unaffected.
        qputenv(MatlabLocator::kRootsVariable, other.toUtf8());
        QCOMPARE(MatlabLocator::configuredRoots(), QStringList{other});
        qunsetenv(MatlabLocator::kRootsVariable);
        QCOMPARE(MatlabLocator::configuredRoots(), MatlabLocator::usualRoots());
    }

    void toolchainVersionFiles()
    {
        // The version key comes from the numbers at the end of the file name with the minor padded
        // to two digits: x_9_5.json gives 9.05 and toolchain_9_14.json gives 9.14.
        const QString versions = helperFolder() + QStringLiteral("/MatlabToolchainVersion/");
        QVERIFY(ExternalTools::writeFile(versions + "x_9_5.json", R"({"ToolchainVersion": "1.2.0"})"));
        // Text after the JSON object does not stop this file from being read as version 2.0.0.
        QVERIFY(ExternalTools::writeFile(versions + "toolchain_9_14.json",
                                         "{\"ToolchainVersion\":\"2.0.0\"}\nwritten by MATLAB\n"));
        // This file and the next two hold no string version, and noversion.json, notes.txt and the
        // folder carry no versioned .json name, so none of them reaches the map.
        QVERIFY(ExternalTools::writeFile(versions + "toolchain_9_15.json", R"({"ToolchainVersion": )"));
        QVERIFY(ExternalTools::writeFile(versions + "toolchain_9_16.json", R"({"ToolchainVersion": 3})"));
        QVERIFY(ExternalTools::writeFile(versions + "toolchain_9_17.json", R"(["ToolchainVersion"])"));
        QVERIFY(ExternalTools::writeFile(versions + "noversion.json", R"({"ToolchainVersion": "9.9.9"})"));
        QVERIFY(ExternalTools::writeFile(versions + "notes.txt", R"({"ToolchainVersion": "9.9.9"})"));
        QVERIFY(QDir().mkpath(versions + "folder_9_18.json"));

        // Only debug lines are captured, and four of them must report a version file that could
        // not be parsed.
        LogCapture log(LogCapture::ofType(QtDebugMsg));
        MatlabHelper helper(settingsFor({}));
        const QMap<QByteArray, QByteArray> expected{{"9.05", "1.2.0"}, {"9.14", "2.0.0"}};
        QCOMPARE(helper.toolchainVersions(), expected);
        QCOMPARE(log.countStartingWith(QStringLiteral("Could not parse version file")), 4);
    }

    // One command after the other, in the order queued, each started in the toolchain
    // folder with the statement.
    void commandsRunOneAtATimeInOrder()
    {
        // 200 ms per launch is long enough that two starts running at once would show a start
        // before the previous end.
        RecordingLauncher launcher;
        launcher.duration = 200ms;
        MatlabHelper helper(settingsFor({m_roots.filePath(QStringLiteral("MATLAB"))}, &launcher));
        const QByteArray folder = m_roots.filePath(QStringLiteral("toolchain")).toUtf8();
        // Each call returns 0 as soon as the command is queued; the launches happen away from this
        // thread, so the test waits for them before reading runs.
        QCOMPARE(helper.installToolchain("9.15", folder, "1.3.0"), 0);
        QCOMPARE(helper.uninstallToolchain("9.14", folder), 0);
        QCOMPARE(helper.runMatlab("9.14", MatlabHelper::kInstallStatement, folder), 0);
        QVERIFY(launcher.waitForRuns(3));

        const QString matlab = m_roots.filePath(QStringLiteral("MATLAB"));
        // Version 9.15 resolves to R2023b's program and 9.14 to R2023a's; the command starts in
        // the toolchain folder with -sd folder -r statement -nosplash.
        const auto expected = [&](const char *release, const char *statement) {
            return MatlabCommand{matlab + QLatin1Char('/') + QLatin1String(release) + QStringLiteral("/bin/matlab"),
                                 {"-sd", QString::fromUtf8(folder), "-r", statement, "-nosplash"},
                                 QString::fromUtf8(folder)};
        };
        // The lock is taken because the launching thread writes runs under it.
        std::lock_guard guard(launcher.lock);
        QCOMPARE(launcher.runs.size(), 3);
        QCOMPARE(launcher.runs.at(0).command, expected("R2023b", MatlabHelper::kInstallStatement));
        QCOMPARE(launcher.runs.at(1).command, expected("R2023a", MatlabHelper::kUninstallStatement));
        QCOMPARE(launcher.runs.at(2).command, expected("R2023a", MatlabHelper::kInstallStatement));
        // Each start at or after the previous end shows the queue ran one command at a time.
        for (qsizetype i = 1; i < launcher.runs.size(); ++i)
            QVERIFY(launcher.runs.at(i).startedMs >= launcher.runs.at(i - 1).endedMs);
    }

    // Commands still queued when the helper goes are dropped; the one being started
    // is waited for.
    void destructionDropsQueuedCommands()
    {
        // The held first launch keeps the helper busy, so the later requests are still queued when
        // it is destroyed.
        RecordingLauncher launcher;
        launcher.holdFirst = true;
        std::thread release;
        {
            MatlabHelper helper(settingsFor({m_roots.filePath(QStringLiteral("MATLAB"))}, &launcher));
            QCOMPARE(helper.installToolchain("9.14", "/t", "1.0.0"), 0);
            // Waiting for the first run to be recorded puts the next two requests behind it in the
            // queue rather than first.
            QVERIFY(launcher.waitForRuns(1));
            QCOMPARE(helper.installToolchain("9.15", "/t", "1.0.0"), 0);
            QCOMPARE(helper.uninstallToolchain("9.14", "/t"), 0);
            // Released after 100 ms from another thread, because the helper's destructor at the
            // closing brace blocks until the held launch returns.
            release = std::thread([&launcher] {
                std::this_thread::sleep_for(100ms);
                std::lock_guard guard(launcher.lock);
                launcher.released = true;
                launcher.changed.notify_all();
            });
        }
        // After the join only the held launch is recorded, and its nonzero end time shows it
        // finished after being released.
        release.join();
        std::lock_guard guard(launcher.lock);
        QCOMPARE(launcher.runs.size(), 1);
        QVERIFY(launcher.runs.at(0).endedMs > 0);
    }

    // A version with no installation, a release name given as a version and an empty version are
    // each refused with -1 and nothing pending; qWait leaves time for any launch queued by mistake
    // to show.
    void unknownInstallationIsRefused()
    {
        RecordingLauncher launcher;
        MatlabHelper helper(settingsFor({m_roots.filePath(QStringLiteral("MATLAB"))}, &launcher));
        LogCapture log(LogCapture::everyLine());
        QCOMPARE(helper.installToolchain("9.16", "/t", "1.0.0"), -1);
        QCOMPARE(helper.uninstallToolchain("R2023a", "/t"), -1);
        QCOMPARE(helper.runMatlab("", MatlabHelper::kInstallStatement, "/t"), -1);
        QVERIFY(helper.pendingToolchains().isEmpty());
        QCOMPARE(log.count(QStringLiteral("No MATLAB installation with version 9.16 available")), 1);
        QTest::qWait(50);
        std::lock_guard guard(launcher.lock);
        QVERIFY(launcher.runs.isEmpty());
    }

    // Progress 100 completes with flags 0 or 2; flags 1, 3 or 4, or progress below 100, leave the
    // request pending.
    void reportsCompleteOnlyAtTheEnd_data()
    {
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("completes");
        QTest::newRow("done") << 100 << 0 << true;
        QTest::newRow("done with note flag 2") << 100 << 2 << true;
        QTest::newRow("done with flag 1") << 100 << 1 << false;
        QTest::newRow("done with flags 3") << 100 << 3 << false;
        QTest::newRow("done with flag 4") << 100 << 4 << false;
        QTest::newRow("under way") << 99 << 0 << false;
    }
    void reportsCompleteOnlyAtTheEnd()
    {
        QFETCH(int, progress);
        QFETCH(int, flags);
        QFETCH(bool, completes);
        RecordingLauncher launcher;
        MatlabHelper helper(settingsFor({m_roots.filePath(QStringLiteral("MATLAB"))}, &launcher));
        // The pending map keeps 9.14 at 1.3.0, the version of the first request, as the next check
        // shows.
        QCOMPARE(helper.installToolchain("9.14", "/t", "1.3.0"), 0);
        // A second request before the report keeps the version of the first.
        QCOMPARE(helper.installToolchain("9.14", "/t", "1.4.0"), 0);
        QCOMPARE(helper.pendingToolchains(), (QMap<QByteArray, QByteArray>{{"9.14", "1.3.0"}}));

        // The last argument false marks an install report; completing moves the pending version
        // into toolchainVersions, while an incomplete report leaves it pending and records
        // nothing.
        helper.completeInstallation("9.14", progress, flags, false);
        if (!completes) {
            QVERIFY(helper.toolchainVersions().isEmpty());
            QCOMPARE(helper.pendingToolchains().size(), 1);
            return;
        }
        QCOMPARE(helper.toolchainVersions(), (QMap<QByteArray, QByteArray>{{"9.14", "1.3.0"}}));
        QVERIFY(helper.pendingToolchains().isEmpty());

        // The removal ends the same way and takes the record away.
        QCOMPARE(helper.uninstallToolchain("9.14", "/t"), 0);
        // Reported with true, the removal drops the recorded version and leaves nothing pending.
        helper.completeInstallation("9.14", progress, flags, true);
        QVERIFY(helper.toolchainVersions().isEmpty());
        QVERIFY(helper.pendingToolchains().isEmpty());
    }

    void reportWithoutPendingInstallation_data()
    {
        QTest::addColumn<QByteArray>("fileBefore");
        QTest::addColumn<QByteArray>("fileAtReport"); // empty: none
        QTest::addColumn<bool>("isUninstall");
        QTest::addColumn<QByteArray>("expected"); // empty: no record
        QTest::newRow("installed") << QByteArray() << QByteArray("1.2.0") << false << QByteArray("1.2.0");
        QTest::newRow("updated") << QByteArray("1.1.0") << QByteArray("1.2.0") << false << QByteArray("1.2.0");
        QTest::newRow("removed") << QByteArray("1.1.0") << QByteArray() << true << QByteArray();
    }
    // MATLAB started by an earlier run of the program reports to this one: what MATLAB
    // wrote is read again, never an empty version written over it.
    void reportWithoutPendingInstallation()
    {
        QFETCH(QByteArray, fileBefore);
        QFETCH(QByteArray, fileAtReport);
        QFETCH(bool, isUninstall);
        QFETCH(QByteArray, expected);
        // The name toolchain_9_15.json is read as version 9.15, R2023b's.
        const QString file = helperFolder() + QStringLiteral("/MatlabToolchainVersion/toolchain_9_15.json");
        // Not a raw string: moc's reading of the file stops at one ending in "}".
        const auto versionFile = [](const QByteArray &version) { return "{\"ToolchainVersion\":\"" + version + "\"}"; };
        // Written before the helper is built, so the helper reads it at construction, as the next
        // check confirms.
        if (!fileBefore.isEmpty())
            QVERIFY(ExternalTools::writeFile(file, versionFile(fileBefore)));
        MatlabHelper helper(settingsFor({m_roots.filePath(QStringLiteral("MATLAB"))}));
        QCOMPARE(helper.toolchainVersions().value("9.15"), fileBefore);

        // The file is replaced after construction, so the expected value can only come from
        // reading the file again when the report arrives.
        QFile::remove(file);
        if (!fileAtReport.isEmpty())
            QVERIFY(ExternalTools::writeFile(file, versionFile(fileAtReport)));
        LogCapture log(LogCapture::ofType(QtDebugMsg));
        // No request is pending, so the helper logs that and takes the version from the file: the
        // new version for the install rows, none for the removal.
        helper.completeInstallation("9.15", 100, 0, isUninstall);
        QCOMPARE(log.count(QStringLiteral("No pending installation with version 9.15")), 1);
        QCOMPARE(helper.toolchainVersions().contains("9.15"), !expected.isEmpty());
        QCOMPARE(helper.toolchainVersions().value("9.15"), expected);
    }

    // A release installed in two folders is two installations, each started from its
    // own program when asked by it.
    void sameReleaseInTwoFolders()
    {
        // A second root named R2018-old holds another R2023a, giving version 9.14 two
        // installations, listed by program after version.
        const QString old = m_roots.filePath(QStringLiteral("R2018-old"));
        QVERIFY(ToolchainFixture::Installations::make(old, {QStringLiteral("R2023a")}));
        RecordingLauncher launcher;
        const QString matlab = m_roots.filePath(QStringLiteral("MATLAB"));
        MatlabHelper helper(settingsFor({matlab, old}, &launcher));
        const QString first = matlab + QStringLiteral("/R2023a/bin/matlab");
        const QString second = old + QStringLiteral("/R2023a/bin/matlab");
        const QList<MatlabInstallation> expected{
            {"9.14", first}, {"9.14", second}, {"9.15", matlab + QStringLiteral("/R2023b/bin/matlab")}};
        QCOMPARE(helper.installations(), expected);

        // The optional last argument picks which installation of the version to start.
        QCOMPARE(helper.installToolchain("9.14", "/t", "1.3.0", second), 0);
        QCOMPARE(helper.uninstallToolchain("9.14", "/t", first), 0);
        // Without a program the first listed installation of 9.14 is used, as the third run shows.
        QCOMPARE(helper.runMatlab("9.14", MatlabHelper::kInstallStatement, "/t"), 0);
        // A program that is not one of that version's is no installation.
        QCOMPARE(helper.runMatlab("9.15", MatlabHelper::kInstallStatement, "/t", second), -1);
        QVERIFY(launcher.waitForRuns(3));
        std::lock_guard guard(launcher.lock);
        QCOMPARE(launcher.runs.size(), 3);
        QCOMPARE(launcher.runs.at(0).command.program, second);
        QCOMPARE(launcher.runs.at(1).command.program, first);
        QCOMPARE(launcher.runs.at(2).command.program, first);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_MatlabHelper)
#include "tst_MatlabHelper.moc"
