// The main of the test programs picks the class to run as ctest, a developer and a
// QtTest runner name it (QtTest's options first, or the class in HALVORA_TEST_CLASS),
// hands the class every other argument, and refuses a class it does not hold.
#include <QProcess>
#include <QTest>
#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"

namespace {

// The probe programs' classes (main_probe_first.cpp, main_probe_second.cpp).
const QString first = QStringLiteral("main_probe_First");
const QString second = QStringLiteral("main_probe_Second");
// What a refused run exits with.
constexpr int refused = 2;

} // namespace

// Starts a probe program with each row's arguments and HALVORA_TEST_CLASS value, then checks the
// exit code and the merged output.
class tst_TestProgramMain : public QObject
{
    Q_OBJECT

private slots:
    void picksTheClass_data()
    {
        // program: the probe with both classes (as a folder's program) or with the
        // first alone (as a program of one class).
        QTest::addColumn<bool>("bothClasses");
        // The arguments go to the probe as they are, with nothing added or removed.
        QTest::addColumn<QStringList>("arguments");
        // An empty value means HALVORA_TEST_CLASS is removed from the probe's environment, not set
        // to an empty string.
        QTest::addColumn<QString>("classVariable");
        // The exit code is 0 for a run that passes, 1 when QtTest itself fails the run, and
        // refused when the class is one the program does not hold.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("shows");

        // With -xml or -o -,xml, the output holds xmlOf's element; with -txt or no format, it
        // holds passOf's line for ran(). So a row showing either one proves the options reached
        // QtTest.
        const QString xmlOf = QStringLiteral("<TestCase name=\"%1\">");
        const QString passOf = QStringLiteral("PASS   : %1::ran()");
        QTest::newRow("the class alone, as ctest names it")
            << true << QStringList{second} << QString() << 0 << passOf.arg(second);
        // Each of -o, -maxwarnings and -eventdelay takes a value. The row passes only if -,xml, 10
        // and 0 are not taken for the class.
        QTest::newRow("a runner's options with values, then the class")
            << true << QStringList{"-o", "-,xml", "-maxwarnings", "10", "-eventdelay", "0", second} << QString() << 0
            << xmlOf.arg(second);
        QTest::newRow("an option, the class, a test function")
            << true << QStringList{"-xml", second, "ran"} << QString() << 0 << xmlOf.arg(second);
        // QtTest, not the main, rejects the function, so the exit code is QtTest's 1 rather than
        // refused.
        QTest::newRow("the class, then a test function it lacks")
            << true << QStringList{second, "noSuchFunction"} << QString() << 1
            << QStringLiteral("Unknown test function");
        QTest::newRow("the class in the environment, options alone")
            << true << QStringList{"-xml"} << second << 0 << xmlOf.arg(second);
        QTest::newRow("the class in the environment, and a test function")
            << true << QStringList{"-txt", "ran"} << second << 0 << passOf.arg(second);
        QTest::newRow("a class the program lacks, after an option")
            << true << QStringList{"-xml", "tst_Nothing"} << QString() << refused
            << QStringLiteral("no test is named tst_Nothing");
        QTest::newRow("a class the program lacks, in the environment")
            << true << QStringList{"-txt"} << QStringLiteral("tst_Nothing") << refused
            << QStringLiteral("no test is named tst_Nothing");
        // A program of two classes with none named is refused, and it lists the classes it holds.
        QTest::newRow("no class") << true << QStringList{"-xml"} << QString() << refused
                                  << QStringLiteral("The tests of this program:");
        QTest::newRow("one class, QtTest's options alone")
            << false << QStringList{"-o", "-,xml"} << QString() << 0 << xmlOf.arg(first);
        QTest::newRow("one class, a test function")
            << false << QStringList{"-txt", "ran"} << QString() << 0 << passOf.arg(first);
        // A program's one class may still be named as the first argument.
        QTest::newRow("one class, named first as by argumentsForThisTest")
            << false << QStringList{first, "-txt"} << QString() << 0 << passOf.arg(first);
        // With no arguments, only the environment names a class, and the one-class program lacks
        // second.
        QTest::newRow("one class, another in the environment")
            << false << QStringList{} << second << refused << QStringLiteral("no test is named ") + second;
    }
    void picksTheClass()
    {
        QFETCH(bool, bothClasses);
        QFETCH(QStringList, arguments);
        QFETCH(QString, classVariable);
        QFETCH(int, exitCode);
        QFETCH(QString, shows);

        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        // Starting from the system environment with the variable removed keeps a value set where
        // this test runs from choosing the probe's class.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("HALVORA_TEST_CLASS"));
        if (!classVariable.isEmpty())
            environment.insert(QStringLiteral("HALVORA_TEST_CLASS"), classVariable);
        run.setProcessEnvironment(environment);
        run.start(bothClasses ? MAIN_PROBE : MAIN_PROBE_ONE_CLASS, arguments);
        // A probe still running after a minute fails the row.
        QVERIFY(run.waitForFinished(60000));
        const QString output = QString::fromUtf8(run.readAll());
        // A probe ended by a signal fails here, before its exit code is compared.
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.exitCode() == exitCode, qPrintable(output));
        QVERIFY2(output.contains(shows), qPrintable(output));
        // A refused run lists its classes one per line, indented by two spaces. Both probes hold
        // first, so this check fits every refused row. On the other rows, output naming both
        // classes would mean both ran.
        if (exitCode == refused) {
            // With the classes it holds.
            QVERIFY2(output.contains(QStringLiteral("\n  ") + first + QLatin1Char('\n')), qPrintable(output));
        } else {
            // One class alone ran.
            QVERIFY2(!(output.contains(first) && output.contains(second)), qPrintable(output));
        }
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_TestProgramMain)

#include "tst_TestProgramMain.moc"
