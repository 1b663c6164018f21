// Starts the built program in the isolated test environment and watches it from outside.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"

class tst_Startup : public QObject
{
    Q_OBJECT

    static QDir logFolder()
    {
        return QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Ostrel/Halvora Lab/ApplicationLogs"));
    }

    static QStringList logLines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    // The desktop entry that registering the scheme writes (the helper runs detached,
    // so only its start shows at once: the console line before it).
    static QString registrationEntry()
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/halvora-lab.desktop");
    }

    // A command line the program does not take ends it with a word and nothing done:
    // no log, no registration, no window.
    void refusedCommandLineEndsBeforeAnythingIsDone_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
        QTest::newRow("uri without a value") << QStringList{"--uri"} << "Missing value after '--uri'.";
        QTest::newRow("a file path") << QStringList{"/tmp/model.hapbf"} << "Unexpected argument '/tmp/model.hapbf'";
        QTest::newRow("a link without the option") << QStringList{"halvora:upload_app?file=/tmp/a.elf"}
                                                   << "Unexpected argument 'halvora:upload_app?file=/tmp/a.elf'";
        QTest::newRow("two links") << QStringList{"--uri", "halvora:upload_app?file=/a", "--uri=halvora:x"}
                                   << "The option '--uri' takes one link, not 2.";
    }
    void refusedCommandLineEndsBeforeAnythingIsDone()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess program;
        program.start(HALVORA_LAB_EXECUTABLE, arguments);
        QVERIFY(program.waitForFinished(300000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(errors.contains(message.toUtf8()), errors.constData());
        QVERIFY2(errors.contains("--help"), errors.constData());
        QVERIFY2(!errors.contains("handler"), errors.constData());
        QVERIFY2(!logFolder().exists(), "no log file may be made before the names are set");
        QVERIFY(!QFileInfo::exists(registrationEntry()));
    }

    void helpListsTheOptionsAndDoesNothingElse_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("--help") << "--help";
        QTest::newRow("-h") << "-h";
    }
    void helpListsTheOptionsAndDoesNothingElse()
    {
        QFETCH(QString, option);
        QProcess program;
        program.start(HALVORA_LAB_EXECUTABLE, {option});
        QVERIFY(program.waitForFinished(300000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(program.exitCode() == 0, errors.constData());
        const QByteArray help = program.readAllStandardOutput();
        for (const char *expected : {"--uri <uri>", "-h, --help", "halvora:"})
            QVERIFY2(help.contains(expected), help.constData());
        QVERIFY2(!errors.contains("handler"), errors.constData());
        QVERIFY2(!logFolder().exists(), "help makes no log file");
        QVERIFY(!QFileInfo::exists(registrationEntry()));
    }

    void startsLogsAndQuitsCleanly()
    {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(HALVORA_LAB_EXECUTABLE, QStringList{});
        QVERIFY(program.waitForStarted());

        // Wait until the main window is up: the log's first line is written before it
        // loads, so wait for the window's own line.
        QString logFile;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300000 && program.state() == QProcess::Running) {
            const QStringList files = logFolder().entryList({QStringLiteral("*.log")}, QDir::Files);
            if (!files.isEmpty()) {
                logFile = logFolder().filePath(files.first());
                if (logLines(logFile).join('\n').contains(QLatin1String("Main window loaded")))
                    break;
            }
            QTest::qWait(50);
        }
        QVERIFY2(!logFile.isEmpty(), "the program made no log file");
        QVERIFY(program.state() == QProcess::Running);

        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(300000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        const QStringList lines = logLines(logFile);
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.first().contains(QRegularExpression(R"(^\[\d+\.\d{3} *\]\[DBG\] Initializing application$)")),
                 qPrintable(lines.first()));
        QVERIFY(QRegularExpression(R"(/\d{8}-\d{6}\.log$)").match(logFile).hasMatch());
        QVERIFY2(lines.last().contains(QLatin1String("Shutting down with exit code 0")), qPrintable(lines.last()));
        for (const QString &line : lines)
            QVERIFY2(!line.contains(QLatin1String("[WRN]")) && !line.contains(QLatin1String("[CRT]")),
                     qPrintable(line));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_Startup)
#include "tst_Startup.moc"
