// scripts/fuzz does what it is told: a time that is no number is refused rather than
// handed to libFuzzer (which reads a word as no limit), an unknown harness is named
// before anything is built, and naming harnesses builds and runs only those. The
// compiler and the harnesses are stand-ins that note how they were called.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"

namespace {

bool writeProgram(const QString &path, const QByteArray &script)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + script) > 0
           && file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A machine on which every package is installed and cmake only notes its arguments,
// and a build tree with two harnesses that note theirs.
class FuzzBench
{
public:
    FuzzBench()
    {
        const QString bin = m_folder.path() + "/bin";
        const QString harnesses = m_folder.path() + "/tree/fuzz";
        m_ready = QDir().mkpath(bin) && QDir().mkpath(harnesses)
                  && writeProgram(bin + "/dpkg-query",
                                  "for p in \"$@\"; do case \"$p\" in -*) ;; *) echo \"$p installed\" ;; esac; done\n")
                  && writeProgram(bin + "/cmake", "echo \"cmake $*\" >>\"$CALLS\"\n")
                  && writeProgram(harnesses + "/fuzz_RobotMessages", "echo \"fuzz_RobotMessages $*\" >>\"$CALLS\"\n")
                  && writeProgram(harnesses + "/fuzz_HalvoraLinks", "echo \"fuzz_HalvoraLinks $*\" >>\"$CALLS\"\n");
        QFile cache(m_folder.path() + "/tree/CMakeCache.txt");
        m_ready = m_ready && cache.open(QIODevice::WriteOnly);
    }
    bool ready() const { return m_ready; }

    // Runs the script; its exit code, what it said, and the calls it made.
    int run(const QStringList &arguments)
    {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", m_folder.path() + "/bin:" + environment.value("PATH"));
        environment.insert("CALLS", m_folder.path() + "/calls");
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start("/bin/sh", QStringList{FUZZ_SCRIPT, "--build-dir", m_folder.path() + "/tree"} + arguments);
        if (!script.waitForFinished(60000))
            return -1;
        said = QString::fromUtf8(script.readAll());
        QFile callsFile(m_folder.path() + "/calls");
        calls = callsFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(callsFile.readAll()) : QString();
        return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    }
    QString said;
    QString calls;

private:
    QTemporaryDir m_folder;
    bool m_ready = false;
};

} // namespace

class tst_FuzzScript : public QObject
{
    Q_OBJECT

private slots:
    void refusesWhatItCannotDo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a word for a time") << QStringList{"--time", "abc"} << "--time takes whole seconds";
        QTest::newRow("no time") << QStringList{"--time", "0"} << "--time takes whole seconds";
        QTest::newRow("a fraction") << QStringList{"--time", "1.5"} << "--time takes whole seconds";
        QTest::newRow("a negative time") << QStringList{"--time", "-5"} << "--time takes whole seconds";
        QTest::newRow("an empty time") << QStringList{"--time", ""} << "--time takes whole seconds";
        QTest::newRow("a time left out") << QStringList{"--time"} << "--time needs a value";
        QTest::newRow("an unknown harness")
            << QStringList{"fuzz_RobotMessages", "fuzz_NoSuchThing"} << "no harness named fuzz_NoSuchThing";
    }
    void refusesWhatItCannotDo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        FuzzBench bench;
        QVERIFY(bench.ready());
        QCOMPARE(bench.run(arguments), 2);
        QVERIFY2(bench.said.contains(reason), qPrintable(bench.said));
        QVERIFY2(bench.calls.isEmpty(), qPrintable("it went on: " + bench.calls));
    }

    void buildsAndRunsWhatIsNamed()
    {
        FuzzBench bench;
        QVERIFY(bench.ready());
        QCOMPARE(bench.run({"--time", "7", "fuzz_RobotMessages"}), 0);
        const QStringList calls = bench.calls.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(calls.size(), 2);
        QVERIFY2(calls[0].contains("--target fuzz_RobotMessages ") && !calls[0].contains("halvora_fuzzers"),
                 qPrintable(calls[0]));
        QVERIFY2(calls[1].startsWith("fuzz_RobotMessages -max_total_time=7 "), qPrintable(calls[1]));
    }

    void buildsAndRunsEveryHarnessWhenNoneIsNamed()
    {
        FuzzBench bench;
        QVERIFY(bench.ready());
        QCOMPARE(bench.run({"--time", "3"}), 0);
        const QStringList calls = bench.calls.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(calls.size(), 3);
        QVERIFY2(calls[0].contains("--target halvora_fuzzers "), qPrintable(calls[0]));
        QVERIFY(calls.filter("-max_total_time=3 ").size() == 2);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_FuzzScript)
#include "tst_FuzzScript.moc"
