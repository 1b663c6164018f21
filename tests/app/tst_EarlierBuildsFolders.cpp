// The program started over the folders an earlier build used, and over what a later
// build left there: it reads what it knows as it was stored and leaves every byte of
// what it does not know.
#include "BoardLogFiles.h"
#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"
#include "RunningProgram.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <csignal>
#include <map>

namespace {

// Creates the parent folders first and succeeds only when every byte is written; a short write
// counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

boardlogs::Log boardLog(int counter)
{
    // Every log shares the serial of the library folder and 40 records; only the counter differs,
    // so two calls give two different logs.
    boardlogs::Log log;
    log.serial = QStringLiteral("SIM0001");
    log.counter = counter;
    log.records = 40;
    return log;
}

// Every file below the folders, by path, with its bytes.
std::map<QString, QByteArray> filesBelow(const QStringList &roots)
{
    std::map<QString, QByteArray> files;
    for (const QString &root : roots) {
        // Hidden and system files are included so that dot files such as the device type file are
        // compared too.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // An unreadable file is still listed under marker bytes, so it is checked rather than
            // dropped. The map is keyed by path: if one root lies below another, a file is read
            // twice but kept once.
            files[file.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        }
    }
    return files;
}

// QSettings INI text. The backslash key is read back at the end as the subkey
// "OstDeviceConnections/Wifi/lastConnectedIP", the @ByteArray and @Point values are QSettings'
// encodings of those types, and the LaterBuild group is one this build does not know.
const QString settingsText = QStringLiteral("[OstDeviceConnections]\n"
                                            "Wifi\\lastConnectedIP=192.168.7.23\n"
                                            "\n"
                                            "[Monitoring_Signal_Selections]\n"
                                            "lastMonitoredBuildID=@ByteArray(0a1b2c3d)\n"
                                            "SigName0-0=sine\n"
                                            "SigPath0-0=model/sine\n"
                                            "ElementIndex0-0=@Point(0 0)\n"
                                            "\n"
                                            "[LaterBuild]\n"
                                            "unknownKey=kept as it is\n");

} // namespace

class tst_EarlierBuildsFolders : public QObject
{
    Q_OBJECT

private slots:
    void startsOverThemAndKeepsEveryByte()
    {
        const QString home = QDir::homePath();
        const QString library = home + QStringLiteral("/HalvoraStudio/LogData/SIM0001");
        // Downloads of an earlier build: no records of them, one copy renamed by the user.
        boardlogs::write(library, boardLog(1));
        boardlogs::write(library, boardLog(2), QStringLiteral("trial run.hlf"));
        QVERIFY(writeFile(library + QStringLiteral("/.deviceType.json"),
                          "{\n    \"extended_device_type\": \"Zelto Exploration\"\n}\n"));
        // What a later build may have left: files and keys this build does not know.
        QVERIFY(writeFile(library + QStringLiteral("/.laterBuildRecords.json"), "{\"format\": 9}"));
        QVERIFY(writeFile(library + QStringLiteral("/notes.txt"), "the user's own notes\n"));
        const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Ostrel/Halvora Lab.conf");
        QVERIFY(writeFile(settings, settingsText.toUtf8()));
        const QStringList roots{home, qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("XDG_CONFIG_HOME")};
        std::map<QString, QByteArray> before = filesBelow(roots);
        // The settings file is left out of the byte comparison; its values are checked key by key
        // after the run instead.
        before.erase(settings);

        RunningProgram program(HALVORA_LAB_EXECUTABLE);
        program.process().setProcessChannelMode(QProcess::ForwardedChannels);
        QVERIFY(program.start({}));
        QVERIFY2(program.waitForMainWindow(), "the program did not load its main window");
        ::kill(pid_t(program.process().processId()), SIGTERM);
        QVERIFY(program.process().waitForFinished(120000));
        QCOMPARE(program.process().exitCode(), 0);
        // Any warning or critical line in the program's log fails the test and prints that line.
        for (const QString &line : program.logLines()) {
            QVERIFY2(!line.contains(QLatin1String("[WRN]")) && !line.contains(QLatin1String("[CRT]")),
                     qPrintable(line));
        }

        const std::map<QString, QByteArray> after = filesBelow(roots);
        // Only files present before the run are checked: each must still exist with the same
        // bytes, while files the run adds are allowed.
        for (const auto &[path, bytes] : before) {
            const auto kept = after.find(path);
            QVERIFY2(kept != after.end(), qPrintable(path + QStringLiteral(" is gone")));
            QVERIFY2(kept->second == bytes, qPrintable(path + QStringLiteral(" was changed")));
        }
        QSettings stored(settings, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("OstDeviceConnections/Wifi/lastConnectedIP")).toString(),
                 QStringLiteral("192.168.7.23"));
        QCOMPARE(stored.value(QStringLiteral("Monitoring_Signal_Selections/SigPath0-0")).toString(),
                 QStringLiteral("model/sine"));
        QCOMPARE(stored.value(QStringLiteral("Monitoring_Signal_Selections/lastMonitoredBuildID")).toByteArray(),
                 QByteArray("0a1b2c3d"));
        // The unknown group must survive the program's own writes to the settings.
        QCOMPARE(stored.value(QStringLiteral("LaterBuild/unknownKey")).toString(), QStringLiteral("kept as it is"));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_EarlierBuildsFolders)
#include "tst_EarlierBuildsFolders.moc"
