// Test programs started by hand, as a developer or an IDE's test runner starts them
// (outside ctest, with a user's own home and XDG folders), leave every file of that
// user as it was, byte for byte: the tests that empty the program's folders empty
// folders of their own. Run with XDG_DATA_HOME set and unset.
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"

namespace {

// A user's folders and what a user keeps in them: a downloaded board log, the
// program's application logs beside a note of the user's, the desktop's trash, a
// binary in the library and its list, firmware files and the toolchain's helper.
class UserFolders
{
public:
    explicit UserFolders(const QString &root)
        : m_root(root)
    {
    }

    bool fill() const
    {
        for (const QString &data : {QStringLiteral("data"), QStringLiteral("home/.local/share")}) {
            const QString program = data + QStringLiteral("/Ostrel/Halvora Lab");
            if (!write(program + "/ApplicationLogs/20261201-090000.log", "[   0.001][INF] started\n")
                || !write(program + "/ApplicationLogs/my notes.txt", "the board rebooted at 10:14\n")
                || !write(program + "/BinManager/binaries.json", R"({"binaries":["controller.elf"]})")
                || !write(program + "/UpdateData/firmware-2.1.0.zfw", QByteArray(4096, '\x5a'))
                || !write(data + "/Trash/files/report.odt", "a report thrown away")
                || !write(data + "/Trash/info/report.odt.trashinfo", "[Trash Info]\nPath=/home/user/report.odt\n")
                || !write(data + "/Ostrel/HalvoraStudio/MatlabHelper/settings.json", "{}"))
                return false;
        }
        return write("home/HalvoraStudio/LogData/SN-0042/log_0007.hlf", QByteArray(2048, '\x01'))
               && write("home/AppBinaries/controller.elf", "\x7f"
                                                           "ELF")
               && write("config/Ostrel/Halvora Lab.conf", "[General]\nlastBoard=SN-0042\n")
               && write("cache/Ostrel/Halvora Lab/storage/index.json", "{}")
               && QDir(m_root).mkpath(QStringLiteral("state")) && QDir(m_root).mkpath(QStringLiteral("runtime"))
               && QFile::setPermissions(m_root + QStringLiteral("/runtime"),
                                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
               && QDir(m_root).mkpath(QStringLiteral("tmp"));
    }

    // As the user's shell has it: no variable of the test kit.
    QProcessEnvironment environment(bool dataHomeSet) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("HALVORA_TEST_ROOT"));
        environment.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_root + QStringLiteral("/state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("TMPDIR"), m_root + QStringLiteral("/tmp"));
        environment.remove(QStringLiteral("XDG_CONFIG_DIRS"));
        if (dataHomeSet)
            environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root + QStringLiteral("/data"));
        else
            environment.remove(QStringLiteral("XDG_DATA_HOME"));
        return environment;
    }

    // Every folder and file below the root, with the hash of each file's bytes.
    QMap<QString, QByteArray> contents() const
    {
        QMap<QString, QByteArray> found;
        QDirIterator entries(m_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QFileInfo entry(entries.next());
            const QString name = entry.filePath().mid(m_root.size() + 1);
            if (entry.isDir()) {
                found.insert(name + '/', QByteArray());
                continue;
            }
            QFile file(entry.filePath());
            found.insert(name, file.open(QIODevice::ReadOnly)
                                   ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                   : QByteArrayLiteral("unreadable"));
        }
        return found;
    }

private:
    bool write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = m_root + '/' + name;
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QString m_root;
};

QString differences(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after)
{
    QStringList lines;
    for (auto entry = before.cbegin(); entry != before.cend(); ++entry) {
        if (!after.contains(entry.key()))
            lines << QStringLiteral("removed: ") + entry.key();
        else if (after.value(entry.key()) != entry.value())
            lines << QStringLiteral("changed: ") + entry.key();
    }
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry) {
        if (!before.contains(entry.key()))
            lines << QStringLiteral("added: ") + entry.key();
    }
    return lines.join('\n');
}

// A test program's run of one class (or of a QtQuickTest case), and the test
// functions it runs: the ones that empty or fill the program's folders. Folders below
// the home alone are the same whether XDG_DATA_HOME is set or not.
struct ByHandRun
{
    const char *tag;
    QString program;
    QStringList arguments;
    bool inDataHome = true;
};

QList<ByHandRun> byHandRuns()
{
    return {
        {"application log folder", LOGGING_HANDLER_PROGRAM,
         QStringList{LOGGING_HANDLER_CLASS, "oldestRunsAreRemoved", "floodOfLongWarningsStaysUnderTheCaps"}},
        {"downloaded logs, serial folders", LOG_DOWNLOADER_PROGRAM,
         QStringList{LOG_DOWNLOADER_CLASS, "producersForTheSerialFolders"}, false},
        {"downloaded logs, a producer", LOG_PRODUCER_PROGRAM, QStringList{LOG_PRODUCER_CLASS, "entriesInCounterOrder"},
         false},
        {"downloaded logs, QML types", LOG_QML_TYPES_PROGRAM, QStringList{LOG_QML_TYPES_CLASS, "typesUnderComOstrel"},
         false},
        {"downloaded logs, from boards", LOG_DOWNLOADER_WITH_BOARDS_PROGRAM,
         QStringList{LOG_DOWNLOADER_WITH_BOARDS_CLASS, "twoBoardsListedDownloadedAndConverted"}, false},
        {"firmware files", HARDWARE_UPDATE_PROGRAM, QStringList{HARDWARE_UPDATE_CLASS, "wholeRoadForOneBoard"}},
        {"toolchain helper", MATLAB_HELPER_PROGRAM, QStringList{MATLAB_HELPER_CLASS, "releaseToVersion"}},
        {"binary library and trash", BIN_LIST_PROGRAM, QStringList{"BinList::test_emptyList"}},
    };
}

} // namespace

class tst_TestProgramsByHand : public QObject
{
    Q_OBJECT

private slots:
    void usersFilesStayAsTheyWere_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("dataHomeSet");
        for (const ByHandRun &run : byHandRuns()) {
            QStringList arguments = run.arguments;
            arguments.removeAll(QString()); // no class to name in a program of one class
            QTest::addRow("%s, XDG_DATA_HOME set", run.tag) << run.program << arguments << true;
            if (run.inDataHome)
                QTest::addRow("%s, XDG_DATA_HOME unset", run.tag) << run.program << arguments << false;
        }
    }

    void usersFilesStayAsTheyWere()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, dataHomeSet);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const UserFolders user(root.path());
        QVERIFY(user.fill());
        const QMap<QString, QByteArray> before = user.contents();

        QProcess run;
        run.setProcessEnvironment(user.environment(dataHomeSet));
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(program, arguments);
        QVERIFY2(run.waitForFinished(20 * 60 * 1000), qPrintable(run.errorString()));
        const QByteArray output = run.readAll();
        const QMap<QString, QByteArray> after = user.contents();
        QVERIFY2(after == before, qPrintable(differences(before, after)));

        // It ran what it was asked, in folders of its own, and passed.
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.right(4000).constData());
        QVERIFY2(output.contains("working in private folders below " + root.path().toUtf8() + "/tmp/hl-test."),
                 output.left(2000).constData());
        QVERIFY2(!output.contains("SKIP"), output.right(4000).constData());
    }
};

HALVORA_TEST_MAIN(tst_TestProgramsByHand)

#include "tst_TestProgramsByHand.moc"
