// Test programs started by hand, as a developer or an IDE's test runner starts them
// (outside ctest, with a user's own home and XDG folders), leave every file of that
// user as it was, byte for byte, mode and link: the tests that empty the program's
// folders empty folders of their own, whatever the environment claims, however the
// program ends, and whatever a test leaves below them. Run with XDG_DATA_HOME set and
// unset.
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

// How the kit's variables may be written so as to look like the kit's own while they
// lead to the user's folders.
enum class Forgery { None, RootIsTheHome, RootAboveTheHome, RootWithDotDot };

// A user's folders and what a user keeps in them: a downloaded board log, the
// program's application logs beside a note of the user's, the desktop's trash, a
// binary in the library and its list, firmware files, the toolchain's helper, a
// document with a link to it, and a private key.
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
               && write("home/HalvoraStudio/AppBinaries/controller.elf", "\x7f"
                                                                         "ELF")
               && write("config/Ostrel/Halvora Lab.conf", "[General]\nlastBoard=SN-0042\n")
               && write("cache/Ostrel/Halvora Lab/storage/index.json", "{}")
               && write("home/Documents/thesis.tex", "\\documentclass{report}\n")
               && QDir(m_root).mkpath(QStringLiteral("home/Desktop"))
               && QFile::link(QStringLiteral("../Documents/thesis.tex"), m_root + "/home/Desktop/thesis.tex")
               && write("home/.ssh/id_ed25519", "a private key")
               && QFile::setPermissions(m_root + "/home/.ssh/id_ed25519", QFileDevice::ReadOwner)
               && QFile::setPermissions(m_root + "/home/.ssh",
                                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
               && QDir(m_root).mkpath(QStringLiteral("state")) && QDir(m_root).mkpath(QStringLiteral("runtime"))
               && QFile::setPermissions(m_root + QStringLiteral("/runtime"),
                                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
               && QDir(m_root).mkpath(QStringLiteral("tmp")) && QDir(m_root).mkpath(QStringLiteral("home/tmp"));
    }

    // A temporary folder of the user's, some levels down.
    bool makeFolder(const QString &name) const { return QDir(m_root).mkpath(name); }

    // As the user's shell has it: no variable of the test kit, or the kit's variables
    // written as the forgery says, every folder still the user's.
    QProcessEnvironment environment(bool dataHomeSet, Forgery forgery = Forgery::None,
                                    const QString &tmp = QStringLiteral("tmp")) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("HALVORA_TEST_ROOT"));
        environment.remove(QStringLiteral("HALVORA_TEST_TOKEN"));
        environment.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_root + QStringLiteral("/state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("TMPDIR"), m_root + '/' + tmp);
        environment.remove(QStringLiteral("XDG_CONFIG_DIRS"));
        if (dataHomeSet)
            environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root + QStringLiteral("/data"));
        else
            environment.remove(QStringLiteral("XDG_DATA_HOME"));
        switch (forgery) {
        case Forgery::None:
            break;
        case Forgery::RootIsTheHome: {
            // Every folder below the home, and the home written with a trailing "/".
            const QString home = m_root + QStringLiteral("/home");
            environment.insert(QStringLiteral("HALVORA_TEST_ROOT"), home);
            environment.insert(QStringLiteral("HOME"), home + '/');
            environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
            environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
            environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/.config"));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.run"));
            environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
            break;
        }
        case Forgery::RootAboveTheHome:
            environment.insert(QStringLiteral("HALVORA_TEST_ROOT"), m_root);
            environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root + QStringLiteral("/config"));
            break;
        case Forgery::RootWithDotDot: {
            // Each folder written as if below the temporary folder.
            const QString root = m_root + QStringLiteral("/tmp");
            environment.insert(QStringLiteral("HALVORA_TEST_ROOT"), root);
            environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root + QStringLiteral("/config"));
            for (const char *variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                         "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR", "TMPDIR"}) {
                const QString value = environment.value(QLatin1String(variable));
                if (!value.isEmpty())
                    environment.insert(QLatin1String(variable),
                                       root + QStringLiteral("/..") + value.mid(m_root.size()));
            }
            break;
        }
        }
        return environment;
    }

    // Every folder, file and link below the root: a file's mode and the hash of its bytes,
    // a folder's mode, a link's target.
    QMap<QString, QByteArray> contents() const
    {
        QMap<QString, QByteArray> found;
        QDirIterator entries(m_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QFileInfo entry(entries.next());
            const QString name = entry.filePath().mid(m_root.size() + 1);
            struct stat status = {};
            if (::lstat(QFile::encodeName(entry.filePath()).constData(), &status) != 0) {
                found.insert(name, QByteArrayLiteral("gone while listed"));
                continue;
            }
            const QByteArray mode = "mode " + QByteArray::number(status.st_mode & 07777, 8) + ' ';
            if (S_ISLNK(status.st_mode)) {
                char target[4096] = {};
                const ssize_t length = ::readlink(QFile::encodeName(entry.filePath()).constData(), target,
                                                  sizeof target);
                found.insert(name, "link to " + QByteArray(target, int(std::max<ssize_t>(length, 0))));
            } else if (S_ISDIR(status.st_mode)) {
                found.insert(name + '/', mode);
            } else {
                QFile file(entry.filePath());
                found.insert(name,
                             mode
                                 + (file.open(QIODevice::ReadOnly)
                                        ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                        : QByteArrayLiteral("unreadable")));
            }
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

QStringList withoutEmpty(QStringList arguments)
{
    arguments.removeAll(QString()); // no class to name in a program of one class
    return arguments;
}

// A run of the isolation probe started by hand, its output kept as it comes.
class ProbeRun
{
public:
    ProbeRun(const QProcessEnvironment &environment, const QString &function, QStringList command = {},
             const QString &workingFolder = {}, bool ownProcessGroup = false)
        : m_workingFolder(workingFolder)
    {
        m_process.setProcessEnvironment(environment);
        // As a shell starts a job: the terminal's Ctrl-C reaches its whole group.
        if (ownProcessGroup)
            m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (!workingFolder.isEmpty())
            m_process.setWorkingDirectory(workingFolder);
        command << ISOLATION_PROBE << function;
        m_process.start(command.takeFirst(), command);
    }
    ~ProbeRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    ProbeRun(const ProbeRun &) = delete;
    ProbeRun &operator=(const ProbeRun &) = delete;

    QProcess &process() { return m_process; }
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    // Until the probe's waiting function runs (false if the probe ended first).
    bool waitUntilWaiting()
    {
        return QTest::qWaitFor([this] { return output().contains("waiting to be stopped") || !running(); }, 60 * 1000)
               && running() && output().contains("waiting to be stopped");
    }
    bool finish()
    {
        const bool finished = m_process.waitForFinished(60 * 1000);
        output();
        return finished;
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // The private root the probe says it works in, as an absolute path.
    QString privateRoot()
    {
        static const QRegularExpression line(
            QStringLiteral("working in private folders below (.*), removed at its end"));
        const QString root = line.match(QString::fromUtf8(output())).captured(1);
        return root.isEmpty() ? root : QDir(m_workingFolder).absoluteFilePath(root);
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QString m_workingFolder;
};

// The process that the probe says it started, or 0.
qint64 startedProgram(const QByteArray &output)
{
    static const QRegularExpression line(QStringLiteral("started program (\\d+)"));
    return line.match(QString::fromUtf8(output)).captured(1).toLongLong();
}

// A folder's mode, with the bits given added.
bool addMode(const QString &path, mode_t bits)
{
    struct stat status = {};
    const QByteArray name = QFile::encodeName(path);
    return ::stat(name.constData(), &status) == 0 && ::chmod(name.constData(), (status.st_mode & 07777) | bits) == 0;
}

} // namespace

Q_DECLARE_METATYPE(Forgery)

class tst_TestProgramsByHand : public QObject
{
    Q_OBJECT

private slots:
    void usersFilesStayAsTheyWere_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("dataHomeSet");
        QTest::addColumn<Forgery>("forgery");
        QTest::addColumn<QString>("tmp");  // the user's TMPDIR, below the user's root
        QTest::addColumn<QString>("base"); // where the private root must lie
        for (const ByHandRun &run : byHandRuns()) {
            const QStringList arguments = withoutEmpty(run.arguments);
            QTest::addRow("%s, XDG_DATA_HOME set", run.tag)
                << run.program << arguments << true << Forgery::None << "tmp"
                << "tmp";
            if (run.inDataHome)
                QTest::addRow("%s, XDG_DATA_HOME unset", run.tag)
                    << run.program << arguments << false << Forgery::None << "tmp"
                    << "tmp";
        }
        // The kit's variables, written to look like the kit's, are no proof: the program
        // still works in folders of its own.
        const QStringList removingLogs = withoutEmpty({LOGGING_HANDLER_CLASS, "oldestRunsAreRemoved"});
        QTest::newRow("application log folder, the kit's root said to be the home, HOME ending in /")
            << LOGGING_HANDLER_PROGRAM << removingLogs << true << Forgery::RootIsTheHome << "home/tmp"
            << "home/tmp";
        QTest::newRow("application log folder, the kit's root said to be the folder above the home")
            << LOGGING_HANDLER_PROGRAM << removingLogs << true << Forgery::RootAboveTheHome << "tmp"
            << "tmp";
        QTest::newRow("application log folder, the kit's folders written with ..")
            << LOGGING_HANDLER_PROGRAM << removingLogs << true << Forgery::RootWithDotDot << "tmp"
            << "tmp";
        // Sockets must fit their 108 bytes however deep the user's temporary folder is.
        const QString deep = QStringLiteral("tmp/") + QString(60, QLatin1Char('d'));
        QTest::newRow("single-instance socket, a deep temporary folder")
            << URI_HANDLER_PROGRAM << withoutEmpty({URI_HANDLER_CLASS}) << true << Forgery::None << deep << deep;
    }

    void usersFilesStayAsTheyWere()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, dataHomeSet);
        QFETCH(Forgery, forgery);
        QFETCH(QString, tmp);
        QFETCH(QString, base);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const UserFolders user(root.path());
        QVERIFY(user.fill());
        QVERIFY(user.makeFolder(tmp));
        const QMap<QString, QByteArray> before = user.contents();

        QProcess run;
        run.setProcessEnvironment(user.environment(dataHomeSet, forgery, tmp));
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(program, arguments);
        QVERIFY2(run.waitForFinished(20 * 60 * 1000), qPrintable(run.errorString()));
        const QByteArray output = run.readAll();
        const QMap<QString, QByteArray> after = user.contents();
        QVERIFY2(after == before, qPrintable(differences(before, after)));

        // It ran what it was asked, in folders of its own, and passed.
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.right(4000).constData());
        QVERIFY2(output.contains("working in private folders below " + QFile::encodeName(root.path() + '/' + base)
                                 + "/hl-test."),
                 output.left(2000).constData());
        QVERIFY2(!output.contains("SKIP"), output.right(4000).constData());
    }

    // The record of a user's files sees what a wrong removal would do besides removing:
    // a mode made wider, a link pointed elsewhere.
    void recordSeesModesAndLinks()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const UserFolders user(root.path());
        QVERIFY(user.fill());
        const QMap<QString, QByteArray> before = user.contents();
        QVERIFY(addMode(root.path() + "/home/.ssh", S_IRWXG));
        QVERIFY(QFile::remove(root.path() + "/home/Desktop/thesis.tex"));
        QVERIFY(QFile::link(QStringLiteral("../HalvoraStudio"), root.path() + "/home/Desktop/thesis.tex"));
        QCOMPARE(differences(before, user.contents()),
                 QStringLiteral("changed: home/.ssh/\nchanged: home/Desktop/thesis.tex"));
    }

    // Stopped by Ctrl-C, an IDE's stop button or a closed terminal, the program removes its
    // folders and ends by the signal; killed outright, its folders go at the next start
    // below the same folder, which leaves a running program's alone.
    void stoppedRunLeavesNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl-C (SIGINT)") << int(SIGINT);
        QTest::newRow("stop button (SIGTERM)") << int(SIGTERM);
        QTest::newRow("terminal closed (SIGHUP)") << int(SIGHUP);
        QTest::newRow("killed (SIGKILL), cleared at the next start") << int(SIGKILL);
        // QtTest's own handler runs first; a stack dump of its forks, which never returns
        // while another thread's allocation holds the allocator's locks.
        QTest::newRow("stop button while allocating (SIGTERM)") << int(SIGTERM);
        QTest::newRow("terminal closed while allocating (SIGHUP)") << int(SIGHUP);
        // A program the run started, stopped with it (Ctrl-C reaches the terminal's whole
        // job) or left running (a stop button stops the test program alone), writes into
        // the run's home a moment after the stop.
        QTest::newRow("Ctrl-C to the job, with a program it started") << int(SIGINT);
        QTest::newRow("stop button, with a program it started") << int(SIGTERM);
        // More stops come while the first one removes the folders, on other threads.
        QTest::newRow("Ctrl-C to the job twice 10 ms apart, with a program it started") << int(SIGINT);
        QTest::newRow("Ctrl-C to the job twice 50 ms apart, with a program it started") << int(SIGINT);
        QTest::newRow("Ctrl-C to the job held down, with a program it started") << int(SIGINT);
        QTest::newRow("Ctrl-C, then the stop button 10 ms after, with a program it started") << int(SIGINT);
    }
    void stoppedRunLeavesNothing()
    {
        QFETCH(int, signal);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const UserFolders user(root.path());
        QVERIFY(user.fill());
        const QMap<QString, QByteArray> before = user.contents();

        const QByteArray tag(QTest::currentDataTag());
        const bool allocating = tag.contains("while allocating");
        const bool withProgram = tag.contains("a program it started");
        const bool toTheJob = tag.startsWith("Ctrl-C to the job") || tag.startsWith("Ctrl-C, then");
        const QString function = withProgram  ? QStringLiteral("runAProgramUntilStopped")
                                 : allocating ? QStringLiteral("allocateUntilStopped")
                                              : QStringLiteral("waitToBeStopped");
        ProbeRun stopped(user.environment(true), function, {}, {}, toTheJob);
        QVERIFY2(stopped.waitUntilWaiting(), stopped.output().constData());
        const QString folder = stopped.privateRoot();
        QVERIFY2(folder.startsWith(root.path() + "/tmp/hl-test."), stopped.output().constData());
        const pid_t probe = pid_t(stopped.process().processId());
        const qint64 program = startedProgram(stopped.output());
        QVERIFY2(!withProgram || program > 0, stopped.output().constData());
        QCOMPARE(::kill(toTheJob ? -probe : probe, signal), 0);
        // The stops that follow the first, as a user's keys give them.
        const auto gap = [&tag]() -> std::optional<std::chrono::milliseconds> {
            if (tag.contains("10 ms"))
                return std::chrono::milliseconds(10);
            if (tag.contains("50 ms"))
                return std::chrono::milliseconds(50);
            if (tag.contains("held down"))
                return std::chrono::milliseconds(30); // a keyboard's repeat
            return std::nullopt;
        }();
        if (gap) {
            const int again = tag.contains("stop button") ? SIGTERM : signal;
            const int repeats = tag.contains("held down") ? 100 : 1;
            for (int repeat = 0; repeat < repeats; ++repeat) {
                std::this_thread::sleep_for(*gap);
                if (::kill(toTheJob && again == SIGINT ? -probe : probe, again) != 0)
                    break; // it has ended
            }
        }
        QVERIFY2(stopped.finish(), "the stopped program still runs a minute after the signal");
        QCOMPARE(stopped.process().exitStatus(), QProcess::CrashExit);
        QCOMPARE(stopped.process().exitCode(), signal);
        // A stop is not a crash: nothing reports it as one.
        QVERIFY2(!stopped.output().contains("Received signal"), stopped.output().constData());
        if (withProgram) {
            // What the program it started would write a moment after the stop.
            QTest::qWait(2500);
            QVERIFY2(::kill(pid_t(program), 0) != 0, "the program the run started still runs after the run ended");
        }
        if (signal == SIGKILL) {
            QVERIFY2(QFileInfo::exists(folder), "nothing could have removed it");
            ProbeRun running(user.environment(true), QStringLiteral("waitToBeStopped"));
            QVERIFY2(running.waitUntilWaiting(), running.output().constData());
            ProbeRun next(user.environment(true), QStringLiteral("endsAtOnce"));
            QVERIFY(next.finish());
            QVERIFY2(next.process().exitCode() == 0, next.output().constData());
            QVERIFY2(QFileInfo::exists(running.privateRoot() + "/tmp/started"), running.output().constData());
            QCOMPARE(::kill(pid_t(running.process().processId()), SIGTERM), 0);
            QVERIFY(running.finish());
        }
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        const QMap<QString, QByteArray> after = user.contents();
        QVERIFY2(after == before, qPrintable(differences(before, after)));
    }

    // A start clears the folders of runs that ended, and only those: a folder that a
    // child of an ended run made again (it has neither the run's token nor its owner file)
    // goes once it has stood for a while, while a folder being made and the live folder
    // of a program that keeps its owner file its own way stay.
    void startClearsOnlyEndedRuns_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("made again by a child of an ended run") << "left" << true;
        QTest::newRow("being made") << "new" << false;
        QTest::newRow("a live program's, locked its own way") << "live" << false;
    }
    void startClearsOnlyEndedRuns()
    {
        QFETCH(QString, folder);
        QFETCH(bool, cleared);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const UserFolders user(root.path());
        QVERIFY(user.fill());
        const QString path = root.path() + "/tmp/hl-test.Ab12Cd";
        QVERIFY(QDir().mkpath(path + "/tmp/made-by-a-child"));
        QProcess holder;
        if (folder == QLatin1String("live")) {
            QFile token(path + "/.halvora-test-token");
            QVERIFY(token.open(QIODevice::WriteOnly));
            QVERIFY(token.write(QByteArray(32, 'a')) == 32);
            token.close();
            QVERIFY(token.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QFile owner(path + "/.halvora-test-owner");
            QVERIFY(owner.open(QIODevice::WriteOnly));
            owner.close();
            holder.setProcessChannelMode(QProcess::MergedChannels);
            holder.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"),
                                                              QStringLiteral("import fcntl, sys, time\n"
                                                                             "f = open(sys.argv[1], 'r+')\n"
                                                                             "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                                                             "print('locked', flush=True)\n"
                                                                             "time.sleep(120)\n"),
                                                              path + "/.halvora-test-owner"});
            QVERIFY(QTest::qWaitFor([&holder] { return holder.canReadLine(); }, 30 * 1000));
        }
        if (folder != QLatin1String("new")) {
            const QByteArray name = QFile::encodeName(path);
            const struct timespec times[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }

        ProbeRun next(user.environment(true), QStringLiteral("endsAtOnce"));
        QVERIFY(next.finish());
        QVERIFY2(next.process().exitCode() == 0, next.output().constData());
        QCOMPARE(!QFileInfo::exists(path), cleared);
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished();
        }
    }

    // The removal stays in the private folder: it empties what a test left unreadable,
    // never enters what is mounted below, and finds the folder after the program left the
    // folder it started in.
    void removalStaysInThePrivateFolder_data()
    {
        QTest::addColumn<QString>("leftBehind");
        QTest::newRow("a folder unreadable two levels down, as an unprivileged user") << "unreadable";
        QTest::newRow("a relative TMPDIR, the working folder changed") << "relative";
        QTest::newRow("the user's documents mounted below") << "mount";
    }
    void removalStaysInThePrivateFolder()
    {
        QFETCH(QString, leftBehind);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const UserFolders user(root.path());
        QVERIFY(user.fill());
        QProcessEnvironment environment = user.environment(true);
        QString function;
        QStringList command;
        QString workingFolder;
        if (leftBehind == QLatin1String("unreadable")) {
            function = QStringLiteral("unreadableFolders");
            if (::geteuid() == 0) {
                // The unprivileged user reaches the temporary folder through the test's own
                // folders, and may make its folder there.
                const QString kitRoot = QDir(qEnvironmentVariable("HALVORA_TEST_ROOT")).canonicalPath();
                for (QString folder = root.path(); folder != QLatin1String("/"); folder = QFileInfo(folder).path()) {
                    if (!kitRoot.isEmpty() && (folder + '/').startsWith(kitRoot + '/'))
                        QVERIFY(addMode(folder, S_IXOTH));
                    else if (!(QFileInfo(folder).permissions() & QFileDevice::ExeOther))
                        QSKIP("An unprivileged user cannot reach the test's temporary folder");
                }
                QVERIFY(addMode(root.path() + "/tmp", S_IRWXO | S_ISVTX));
            }
        } else if (leftBehind == QLatin1String("relative")) {
            function = QStringLiteral("changesItsWorkingFolder");
            environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("tmp"));
            workingFolder = root.path();
        } else {
            if (::geteuid() != 0)
                QSKIP("Mounting a folder needs root");
            function = QStringLiteral("waitToBeStopped");
            command = QStringList{QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("--")};
        }
        const QMap<QString, QByteArray> before = user.contents();

        ProbeRun run(environment, function, command, workingFolder);
        if (leftBehind == QLatin1String("mount")) {
            if (!run.waitUntilWaiting())
                QSKIP(qPrintable("A mount namespace of its own cannot be made: " + run.output().right(400)));
            const QString mountPoint = run.privateRoot() + "/home/Documents";
            QVERIFY(QDir().mkpath(mountPoint));
            QProcess mount;
            mount.setProcessChannelMode(QProcess::MergedChannels);
            mount.start(QStringLiteral("nsenter"),
                        {QStringLiteral("-t"), QString::number(run.process().processId()), QStringLiteral("-m"),
                         QStringLiteral("mount"), QStringLiteral("--bind"), root.path() + "/home/Documents",
                         mountPoint});
            if (!mount.waitForFinished(30 * 1000) || mount.exitStatus() != QProcess::NormalExit
                || mount.exitCode() != 0)
                QSKIP(qPrintable("The user's documents cannot be mounted: " + mount.readAll().right(400)));
            QVERIFY(QFile(run.privateRoot() + "/go").open(QIODevice::WriteOnly));
        }
        QVERIFY(run.finish());
        if (run.output().contains("SKIP  "))
            QSKIP(qPrintable(run.output().right(400)));
        QVERIFY2(run.process().exitStatus() == QProcess::NormalExit && run.process().exitCode() == 0,
                 run.output().right(4000).constData());
        if (leftBehind == QLatin1String("mount")) {
            // The mount went with the probe: the folder it stood on goes at the next start.
            ProbeRun next(user.environment(true), QStringLiteral("endsAtOnce"));
            QVERIFY(next.finish());
        }
        const QMap<QString, QByteArray> after = user.contents();
        QVERIFY2(after == before, qPrintable(differences(before, after)));
    }
};

HALVORA_TEST_MAIN(tst_TestProgramsByHand)

#include "tst_TestProgramsByHand.moc"
