// A test whose every check skipped is reported to ctest as skipped (exit code 77 of
// run-isolated.sh), never as passed; one that ran a real check keeps its result.
#include <QProcess>
#include <QTest>
#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"

namespace {

// The SKIP_RETURN_CODE of every test.
constexpr int skipReturnCode = 77;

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
