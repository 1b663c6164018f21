// A test whose every check skipped is reported to ctest as skipped (exit code 77 of
// run-isolated.sh), never as passed; one that ran a real check keeps its result.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"

#include <signal.h>

namespace {

// The SKIP_RETURN_CODE of every test.
constexpr int skipReturnCode = 77;

// A run of the isolation probe's waiting function through run-isolated.sh.
class WaitingRun
{
public:
    explicit WaitingRun(QStringList command = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("HALVORA_TEST_DISPLAY"));
        // The run's folder lies in this test's own: what a run must leave (the path to
        // a mount) goes with it.
        environment.insert(QStringLiteral("HALVORA_TEST_RUN_BASE"), m_base.path());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        command << QStringLiteral("/bin/sh") << ISOLATED_RUN << ISOLATION_PROBE << QStringLiteral("waitToBeStopped");
        m_process.start(command.takeFirst(), command);
    }
    ~WaitingRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    WaitingRun(const WaitingRun &) = delete;
    WaitingRun &operator=(const WaitingRun &) = delete;

    QProcess &process() { return m_process; }
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    // Until the probe waits; its folder and process from what it says.
    bool waitUntilWaiting()
    {
        static const QRegularExpression line(QStringLiteral("waiting to be stopped in (.*) \\(process (\\d+)\\)"));
        QRegularExpressionMatch match;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                match = line.match(QString::fromUtf8(output()));
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            60 * 1000));
        m_root = match.captured(1);
        m_probe = match.captured(2).toInt();
        return match.hasMatch();
    }
    QString root() const { return m_root; }
    // Whether the probe has ended (a process reaped or left as a zombie has).
    bool probeEnded() const
    {
        QFile status(QStringLiteral("/proc/%1/stat").arg(m_probe));
        if (!status.open(QIODevice::ReadOnly))
            return true;
        const QByteArray fields = status.readAll();
        return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
    }

private:
    QTemporaryDir m_base;
    QProcess m_process;
    QByteArray m_output;
    QString m_root;
    int m_probe = 0;
};

} // namespace

// What ctest makes of a run.
enum class Outcome { Passed, Skipped, Failed };

class tst_IsolatedRun : public QObject
{
    Q_OBJECT

private slots:
    void exitCodeTellsWhatRan_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("every check passed") << "pass" << Outcome::Passed;
        QTest::newRow("every check skipped") << "skip-all" << Outcome::Skipped;
        QTest::newRow("skipped before any check") << "skip-init" << Outcome::Skipped;
        QTest::newRow("one check skipped, the others passed") << "skip-one" << Outcome::Passed;
        QTest::newRow("one check skipped, another failed") << "skip-and-fail" << Outcome::Failed;
        QTest::newRow("77 checks failed") << "fail-77" << Outcome::Failed;
    }
    void exitCodeTellsWhatRan()
    {
        QFETCH(QString, mode);
        QFETCH(Outcome, outcome);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HALVORA_PROBE_MODE"), mode);
        environment.remove(QStringLiteral("HALVORA_TEST_DISPLAY"));
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral("/bin/sh"), {ISOLATED_RUN, SKIP_PROBE});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray output = run.readAllStandardOutput();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        const Outcome reported = run.exitCode() == 0                ? Outcome::Passed
                                 : run.exitCode() == skipReturnCode ? Outcome::Skipped
                                                                    : Outcome::Failed;
        QVERIFY2(reported == outcome, output.constData());
        // The results still reach ctest's log.
        QVERIFY2(output.contains("Totals: "), output.constData());
    }

    // A run stopped by Ctrl-C, an IDE's stop button or a closed terminal stops its test,
    // removes its folder and ends by that signal, as the test would.
    void stoppedRunEndsByItsSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl-C (SIGINT)") << int(SIGINT);
        QTest::newRow("stop button (SIGTERM)") << int(SIGTERM);
        QTest::newRow("terminal closed (SIGHUP)") << int(SIGHUP);
    }
    void stoppedRunEndsByItsSignal()
    {
        QFETCH(int, signal);
        WaitingRun run;
        QVERIFY2(run.waitUntilWaiting(), run.output().constData());
        QVERIFY2(QFileInfo::exists(run.root() + "/home"), qPrintable(run.root()));
        QCOMPARE(::kill(pid_t(run.process().processId()), signal), 0);
        QVERIFY2(run.process().waitForFinished(60 * 1000), "the run still runs a minute after the signal");
        QVERIFY2(run.process().exitStatus() == QProcess::CrashExit && run.process().exitCode() == signal,
                 run.output().constData());
        QVERIFY2(QTest::qWaitFor([&run] { return run.probeEnded(); }, 30 * 1000), "the test outlived its run");
        QVERIFY2(!QFileInfo::exists(run.root()), qPrintable(run.root()));
    }

    // A run whose program has no removal of its own (a shell running a tour, as the
    // measuring scripts do) leaves no folder either; nor does a run stopped as it
    // begins, before its test has started. A stop reaches the test whenever it comes:
    // the stopped runs' test would otherwise wait a minute.
    void runLeavesNoFolder_data()
    {
        QTest::addColumn<int>("stopAfterMs"); // -1: not stopped
        QTest::newRow("a shell's run") << -1;
        // Every millisecond: the moments where a stop once hung the run (tee waiting for
        // a test that never opened its output), left the folder (a stop during the
        // removal's mount check) or missed the test (a stop while the test's process was
        // being made) are a millisecond or less wide.
        for (int ms = 0; ms <= 120; ++ms)
            QTest::newRow(qPrintable(QStringLiteral("stopped after %1 ms").arg(ms))) << ms;
    }
    void runLeavesNoFolder()
    {
        QFETCH(int, stopAfterMs);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("HALVORA_TEST_DISPLAY"));
        environment.insert(QStringLiteral("HALVORA_TEST_RUN_BASE"), base.path());
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        const QString test = stopAfterMs < 0 ? QStringLiteral("echo \"$HOME\"")
                                             : QStringLiteral("echo \"$HOME\"; exec sleep 60");
        run.start(QStringLiteral("/bin/sh"), {ISOLATED_RUN, QStringLiteral("sh"), QStringLiteral("-c"), test});
        QVERIFY(run.waitForStarted());
        if (stopAfterMs >= 0) {
            QTest::qSleep(stopAfterMs);
            ::kill(pid_t(run.processId()), SIGTERM);
        }
        QVERIFY2(run.waitForFinished(stopAfterMs < 0 ? 60000 : 20000),
                 stopAfterMs < 0 ? "the run still runs a minute later" : "the stop did not reach the test");
        const QByteArray output = run.readAll();
        if (stopAfterMs < 0) {
            QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
            QVERIFY2(output.contains(base.path().toUtf8() + "/hl-test."), output.constData());
        }
        const QStringList left = QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' ')) + " left; the run said: " + output));
    }

    // The run's folder goes without entering what a test mounted below it.
    void removalNeverEntersAMount()
    {
        if (::geteuid() != 0)
            QSKIP("Mounting a folder needs root");
        QTemporaryDir user;
        QVERIFY(user.isValid());
        QVERIFY(QDir().mkpath(user.path() + "/Documents"));
        QFile thesis(user.path() + "/Documents/thesis.tex");
        QVERIFY(thesis.open(QIODevice::WriteOnly) && thesis.write("\\documentclass{report}\n") > 0);
        thesis.close();

        WaitingRun run({QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("--propagation"),
                        QStringLiteral("private"), QStringLiteral("--")});
        if (!run.waitUntilWaiting())
            QSKIP(qPrintable("A mount namespace of its own cannot be made: " + run.output().right(400)));
        const QString mountPoint = run.root() + "/home/Documents";
        QVERIFY(QDir().mkpath(mountPoint));
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("nsenter"),
                    {QStringLiteral("-t"), QString::number(run.process().processId()), QStringLiteral("-m"),
                     QStringLiteral("mount"), QStringLiteral("--bind"), user.path() + "/Documents", mountPoint});
        if (!mount.waitForFinished(30 * 1000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            QSKIP(qPrintable("The user's documents cannot be mounted: " + mount.readAll().right(400)));
        QVERIFY(QFile(run.root() + "/go").open(QIODevice::WriteOnly));
        QVERIFY(run.process().waitForFinished(60 * 1000));
        QVERIFY2(QFileInfo::exists(user.path() + "/Documents/thesis.tex"), run.output().right(2000).constData());
    }

    // A test program keeps the folders that the run gives it (and so shares them with
    // the programs it starts) rather than making folders of its own.
    void programKeepsTheRunsFolders()
    {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("HALVORA_TEST_DISPLAY"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("/bin/sh"), {ISOLATED_RUN, ISOLATION_PROBE, QStringLiteral("endsAtOnce")});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
        QVERIFY2(!output.contains("private folders"), output.constData());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_IsolatedRun)

#include "tst_IsolatedRun.moc"
