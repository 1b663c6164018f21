// Starts the built program in the isolated test environment and watches it from outside.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include "AddressSpaceCheck.h"
#include "AllocatedMemory.h"
#include "HalvoraTestPaths.h"
#include "RegisteredTest.h"
#include "RunningProgram.h"

// Each test starts the built executable as a separate process and judges it only from outside:
// exit status and code, standard error and output, the dated log file, and what lies in the XDG
// folders afterwards. Several tests read "the first log file" they find, so tests that leave logs
// behind remove the log folder at their end.
class tst_Startup : public QObject
{
    Q_OBJECT

    static QDir logFolder()
    {
        // The log folder sits under XDG_DATA_HOME, which the test environment points at its own
        // folder. The tests read it as proof that logging began: a refused or help start must not
        // make it at all.
        return QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Ostrel/Halvora Lab/ApplicationLogs"));
    }

    // Reads a whole log file as lines, for the polling loops below, which call it again and again
    // while the program may still be writing.
    static QStringList logLines(const QString &path)
    {
        QFile file(path);
        // A missing or unreadable file yields an empty list, so a poll before the log exists
        // simply finds no "Main window loaded" and waits on.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline, so lines.last() is the
        // last line actually written rather than an empty string.
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    // The desktop entry that registering the scheme writes (the helper runs detached,
    // so only its start shows at once: the console line before it).
    static QString registrationEntry()
    {
        // The desktop entry for the link scheme. The refused and help tests assert it is absent,
        // showing that registration never began.
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/halvora-lab.desktop");
    }

    // A command line the program does not take ends it with a word and nothing done:
    // no log, no registration, no window.
    void refusedCommandLineEndsBeforeAnythingIsDone_data()
    {
        // Each row gives the arguments passed to the program and a piece of text that standard
        // error must contain.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
        QTest::newRow("uri without a value") << QStringList{"--uri"} << "Missing value after '--uri'.";
        QTest::newRow("a file path") << QStringList{"/tmp/model.hapbf"} << "Unexpected argument '/tmp/model.hapbf'";
        QTest::newRow("a link without the option") << QStringList{"halvora:upload_app?file=/tmp/a.elf"}
                                                   << "Unexpected argument 'halvora:upload_app?file=/tmp/a.elf'";
        // One link as a separate argument and one in the --uri= form: both count, so the message
        // reports 2.
        QTest::newRow("two links") << QStringList{"--uri", "halvora:upload_app?file=/a", "--uri=halvora:x"}
                                   << "The option '--uri' takes one link, not 2.";
        // The empty value in both its spellings, "--uri=" and "--uri" followed by "", must give
        // the same message as a missing one.
        QTest::newRow("uri with an empty value") << QStringList{"--uri="} << "Missing value after '--uri'.";
        QTest::newRow("uri with an empty argument") << QStringList{"--uri", ""} << "Missing value after '--uri'.";
        // An argument is echoed as the log shows it, cut: it cannot drive the terminal
        // nor fill it.
        QTest::newRow("a file path with escapes")
            << QStringList{"/tmp/a\x1b[2J\a\nb.hapbf"} << "Unexpected argument '/tmp/a\\x1b[2J\\x07\\nb.hapbf'";
        // An option of about 70000 characters: only the start of the echo is required, and the
        // test below caps standard error at 1000 bytes, so the echo must be cut.
        QTest::newRow("a long option") << QStringList{"--bogus\x1b]0;x\a" + QString(70000, 'x')}
                                       << "Unknown option 'bogus\\x1b]0;x\\x07xxx";
        // Five unknown options: the first three are named (the third with its ESC escaped) and the
        // remaining 5 - 3 = 2 are only counted.
        QTest::newRow("many options") << QStringList{"--a", "--b", "--c\x1b", "--d", "--e"}
                                      << "Unknown options: 'a', 'b', 'c\\x1b' and 2 more.";
    }
    void refusedCommandLineEndsBeforeAnythingIsDone()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess program;
        program.start(HALVORA_LAB_EXECUTABLE, arguments);
        // Five minutes is a generous bound for a slow or sanitizer build; a refusal is expected to
        // end almost at once.
        QVERIFY(program.waitForFinished(300000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // Every refusal ends normally with exit code 1, not by a crash or a signal.
        QCOMPARE(program.exitCode(), 1);
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(errors.contains(message.toUtf8()), errors.constData());
        // Each refusal also points the user at --help.
        QVERIFY2(errors.contains("--help"), errors.constData());
        // The cap holds even for the 70000-character option, so the echo cannot fill the terminal.
        QVERIFY2(errors.size() < 1000, errors.left(1000).constData());
        // None of the raw control bytes ESC, BEL or NUL may appear; only their escaped forms may.
        for (const char control : {'\x1b', '\a', '\0'})
            QVERIFY2(!errors.contains(control), errors.constData());
        QVERIFY2(!errors.contains("handler"), errors.constData());
        // The log folder's absence shows that the program ended before its logger was set up.
        QVERIFY2(!logFolder().exists(), "no log file may be made before the names are set");
        QVERIFY(!QFileInfo::exists(registrationEntry()));
    }

    void helpListsTheOptionsAndDoesNothingElse_data()
    {
        // Both spellings of the help option must behave alike.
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
        // Help ends with code 0; standard error is printed if it does not.
        QVERIFY2(program.exitCode() == 0, errors.constData());
        // Help goes to standard output, unlike refusals, which write to standard error.
        const QByteArray help = program.readAllStandardOutput();
        // The text must name the --uri option, both spellings of help and the link scheme.
        for (const char *expected : {"--uri <uri>", "-h, --help", "halvora:"})
            QVERIFY2(help.contains(expected), help.constData());
        QVERIFY2(!errors.contains("handler"), errors.constData());
        // "Initializing application" is the log's first line (see the check at the end of
        // startsLogsAndQuitsCleanly), so its absence means startup never began.
        QVERIFY2(!errors.contains("Initializing application"), errors.constData());
        QVERIFY2(!logFolder().exists(), "help makes no log file");
        QVERIFY(!QFileInfo::exists(registrationEntry()));
    }

    // A settings file that cannot be read as one is set aside unopened, and the window
    // comes: a named pipe would keep the start waiting for a writer, a folder or a
    // file beyond the bound could not be read.
    void unreadableSettingsAreSetAside_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("kind");
        // All rows but the last damage the program's own settings file; the last damages the
        // organisation-wide file beside it in the same config folder.
        const QString program = QStringLiteral("Ostrel/Halvora Lab.conf");
        QTest::newRow("named pipe") << program << "pipe";
        QTest::newRow("link to a named pipe") << program << "link to a pipe";
        QTest::newRow("folder") << program << "folder";
        // The file is made 4 * 1024 * 1024 + 1 = 4194305 bytes long, one byte past the bound.
        QTest::newRow("larger than 4 MB") << program << "large";
        QTest::newRow("the organisation's file a named pipe") << "Ostrel.conf"
                                                              << "pipe";
    }
    void unreadableSettingsAreSetAside()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, kind);
        const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
        // The organisation folder must exist before a pipe, link or file can be placed in it.
        QVERIFY(config.mkpath(QStringLiteral("Ostrel")));
        // Each start's log is the only one.
        QDir(logFolder()).removeRecursively();
        // Runs on every way out, including a failed QVERIFY. It removes the logs and the
        // organisation folder, and every "Ostrel.conf*" and "pipe" entry in the config folder,
        // set-aside copies included. QDir::System is needed to list FIFOs and dangling links at
        // all.
        const auto cleanup = qScopeGuard([&] {
            QDir(logFolder()).removeRecursively();
            QDir(config.filePath(QStringLiteral("Ostrel"))).removeRecursively();
            for (const QString &name : config.entryList({QStringLiteral("Ostrel.conf*"), QStringLiteral("pipe")},
                                                        QDir::AllEntries | QDir::System))
                QFile::remove(config.filePath(name));
        });
        const QString path = config.filePath(fileName);
        QString pipe;
        if (kind == QLatin1String("pipe") || kind == QLatin1String("link to a pipe")) {
            // For "pipe" the FIFO is the settings path itself; for "link to a pipe" the FIFO is a
            // separate "pipe" entry and the settings path becomes a symbolic link to it.
            pipe = kind == QLatin1String("pipe") ? path : config.filePath(QStringLiteral("pipe"));
            QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
            if (pipe != path)
                QVERIFY(QFile::link(pipe, path));
        } else if (kind == QLatin1String("folder")) {
            // A folder standing where the settings file should be.
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile large(path);
            QVERIFY(large.open(QIODevice::WriteOnly));
            // Any row that is not a pipe, link or folder gets the oversized file.
            QVERIFY(large.resize(4 * 1024 * 1024 + 1));
        }

        QProcess program;
        // The program's output is forwarded to the test's own output and never read here; the log
        // file is the only thing watched.
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(HALVORA_LAB_EXECUTABLE, QStringList{});
        QVERIFY(program.waitForStarted());
        // Ensures no program is left running when a check below fails and returns early.
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished();
        });
        bool loaded = false;
        QString log;
        QElapsedTimer clock;
        clock.start();
        // Polls every 50 ms for up to five minutes, and stops early once the window has loaded or
        // the process has ended.
        while (!loaded && clock.elapsed() < 300000 && program.state() == QProcess::Running) {
            // A writer opens a pipe without waiting only while a reader holds it open.
            if (!pipe.isEmpty()) {
                // Under POSIX, a non-blocking write-only open of a FIFO fails while no reader
                // holds it. Success therefore means the program has the settings pipe open for
                // reading and is blocked on it.
                const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ::close(writer);
                    QFAIL("The program opened the settings pipe and waits for a writer");
                }
            }
            const QStringList files = logFolder().entryList({QStringLiteral("*.log")}, QDir::Files);
            // Only the first log file is read; the clean-up at the start of this test makes it
            // this start's.
            log = files.isEmpty() ? QString() : logLines(logFolder().filePath(files.first())).join('\n');
            loaded = log.contains(QLatin1String("Main window loaded"));
            QTest::qWait(50);
        }
        QVERIFY2(loaded, qPrintable(log));
        // arg() fills both %1 markers with the same path, so the line must name the settings file
        // and then its new name: that path followed by ".unreadable-".
        QVERIFY2(log.contains(QStringLiteral("The settings file %1 was set aside as %1.unreadable-").arg(path)),
                 qPrintable(log));
        // Lists with QDir::System, so a set-aside FIFO or symbolic link is counted too. Exactly
        // one entry must match this start.
        const QStringList aside = QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + ".unreadable-*"},
                                                                  QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(300000));
        QCOMPARE(program.exitCode(), 0);
    }

    // Help and refusals need no display: the window system starts only for a command
    // line the program takes. A start that would need one ends with a word, never with
    // the window system's abort.
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // An empty value here requires nothing, since QByteArray::contains of an empty array is
        // true. This is how the help row and the --uri= row check only the exit code.
        QTest::addColumn<QString>("said");        // on standard error
        // Each entry is "NAME=value" and is set after every display variable has been removed.
        QTest::addColumn<QStringList>("display"); // the display's variables set
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QString() << QStringList{};
        QTest::newRow("--bogus") << QStringList{"--bogus"} << 1 << "Unknown option 'bogus'" << QStringList{};
        QTest::newRow("a file path") << QStringList{"/tmp/model.hapbf"} << 1 << "/tmp/model.hapbf" << QStringList{};
        // The empty value is refused before the display is looked at, with no particular wording
        // required.
        QTest::newRow("--uri=") << QStringList{"--uri="} << 1 << QString() << QStringList{};
        // A command line the program accepts, but with no display variable set at all.
        QTest::newRow("a start") << QStringList{} << 1
                                 << "Halvora Lab cannot start: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)."
                                 << QStringList{};
        // With a link and no instance to take it, the same display message ends by saying the link
        // was not delivered.
        QTest::newRow("a link, no running instance")
            << QStringList{"--uri", "halvora:upload_app?file=%2Ftmp%2Fa.hapbf"} << 1
            << "Halvora Lab cannot start: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), and no running "
               "Halvora Lab took the link."
            << QStringList{};
        // A value that is not shaped like a link is not refused as a bad argument; it still
        // reaches the display check.
        QTest::newRow("a word for a link")
            << QStringList{"--uri", "anything"} << 1 << "cannot start: no display" << QStringList{};
        // Naming the X platform explicitly still gives a word, not Qt's abort.
        QTest::newRow("the X platform without its display")
            << QStringList{"-platform", "xcb"} << 1 << "cannot start: no X display (DISPLAY is not set)"
            << QStringList{};
        // Named, but nothing this Qt can use, or nothing that answers.
        QTest::newRow("only a Wayland display, which this Qt cannot use")
            << QStringList{} << 1 << "cannot start: no X display (DISPLAY is not set)"
            << QStringList{"WAYLAND_DISPLAY=wayland-0"};
        // The same, with a link: the message also says that no running instance took it.
        QTest::newRow("a link, only a Wayland display")
            << QStringList{"--uri", "halvora:upload_app?file=%2Ftmp%2Fa.hapbf"} << 1
            << "cannot start: no X display (DISPLAY is not set), and no running Halvora Lab took the link."
            << QStringList{"WAYLAND_DISPLAY=wayland-0"};
        // A display whose port nothing listens on must be reported as not answering.
        QTest::newRow("an X display that does not answer")
            << QStringList{} << 1 << "cannot start: the X display :6173 does not answer."
            << QStringList{"DISPLAY=:6173"};
        // The host:display form reaches the display over TCP and must be reported the same way.
        QTest::newRow("an X display of another host that does not answer")
            << QStringList{} << 1 << "cannot start: the X display 127.0.0.1:6173 does not answer."
            << QStringList{"DISPLAY=127.0.0.1:6173"};
        // Only the common opening is required here.
        QTest::newRow("the Wayland platform, its display not answering")
            << QStringList{"-platform", "wayland"} << 1
            << "cannot start: " << QStringList{"WAYLAND_DISPLAY=wayland-73"};
        // A platform this Qt lacks, by any way it is named, or one that cannot start here.
        QTest::newRow("-platform nosuch")
            << QStringList{"-platform", "nosuch"} << 1
            << "cannot start: this Qt has no platform \"nosuch\" (it has: " << QStringList{};
        // The same refusal when the platform is named through QT_QPA_PLATFORM rather than
        // -platform.
        QTest::newRow("QT_QPA_PLATFORM=x11, for xcb")
            << QStringList{} << 1
            << "cannot start: this Qt has no platform \"x11\" (it has: " << QStringList{"QT_QPA_PLATFORM=x11"};
        // A linuxfb start whose frame buffer device path does not exist.
        QTest::newRow("linuxfb without its device")
            << QStringList{"-platform", "linuxfb:fb=/nonexistent/fb9"} << 1
            << "cannot start: the frame buffer /nonexistent/fb9 of the linuxfb platform cannot be opened"
            << QStringList{};
        // The eglfs row is added only where no /dev/dri/card* node exists, since with a graphics
        // device eglfs could start. QDir::System is needed to list device nodes.
        if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("card*")}, QDir::System).isEmpty()) {
            QTest::newRow("eglfs without a graphics device")
                << QStringList{} << 1 << "cannot start: the eglfs platform finds no graphics device (/dev/dri)"
                << QStringList{"QT_QPA_PLATFORM=eglfs"};
        }
    }
    void answersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QStringList, display);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // XDG_SESSION_TYPE is removed along with the display variables, so the program sees no
        // display at all unless the row sets one.
        for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            environment.remove(variable);
        for (const QString &variable : display)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(HALVORA_LAB_EXECUTABLE, arguments);
        QVERIFY(program.waitForFinished(300000));
        const QByteArray errors = program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, errors.constData());
        // Qt's own failure message names the platform plugin; the program must have answered
        // before Qt reached that point.
        QVERIFY2(!errors.contains("platform plugin"), errors.constData());
        QVERIFY2(errors.contains(said.toUtf8()), errors.constData());
        QVERIFY2(!errors.contains("Initializing application"), errors.constData());
        // Only help exits with 0, and its usage text must be what standard output begins with.
        if (exitCode == 0)
            QVERIFY(program.readAllStandardOutput().startsWith("Usage: halvora-lab [options]\n"));
    }

    // An X display that takes the connection and never answers (a stopped X server, a
    // forwarded display whose other end is gone) is said, not waited for.
    void anXDisplayThatNeverAnswersIsSaid()
    {
        // The kernel completes TCP connections into the listen backlog even though this server
        // never reads or writes, so the program connects and then hears nothing.
        QTcpServer silent; // listens, and never reads what comes
        // X display n listens on TCP port 6000 + n. The loop tries displays 100 to 999 until a
        // port is free.
        int display = 100;
        while (display < 1000 && !silent.listen(QHostAddress::LocalHost, quint16(6000 + display)))
            ++display;
        QVERIFY2(silent.isListening(), "no free X display port");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            environment.remove(variable);
        const QString name = QStringLiteral("127.0.0.1:%1").arg(display);
        environment.insert(QStringLiteral("DISPLAY"), name);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(HALVORA_LAB_EXECUTABLE, QStringList{});
        // The check gives a display seconds; a start held for good is the fault.
        const bool ended = program.waitForFinished(60000);
        // Killed so that a hung start does not outlive the test.
        if (!ended)
            program.kill();
        QVERIFY2(ended, "the start still waits for the display a minute later");
        const QByteArray errors = program.readAllStandardError();
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(errors.contains(("cannot start: the X display " + name + " does not answer").toUtf8()),
                 errors.constData());
    }

    // A first start with the home folder on a full disk (a new user, a new version, a
    // cleared cache) shows its window on a real display and says what it cannot keep:
    // the graphics driver's shader cache, which crashed the start when written into the
    // full disk.
    void startsOnAFullDisk()
    {
        // Mounting a tmpfs inside a mount namespace needs root, so other users skip the test.
        if (::geteuid() != 0)
            QSKIP("a full disk of the test's own is a tmpfs mounted in a mount namespace: root only");
        // unshare makes the namespace, xvfb-run gives a display, and xwininfo tells when the
        // window is viewable; the test skips if any is missing.
        for (const char *tool : {"unshare", "xvfb-run", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is missing").arg(QLatin1String(tool))));
        }
        // The tmpfs mount point, under TMPDIR or /tmp.
        const QString disk = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")) + QStringLiteral("/full-disk");
        QVERIFY(QDir().mkpath(disk));
        // In a mount namespace of its own: a 4 MiB tmpfs, filled, holds the home and the
        // XDG folders; the program runs under Xvfb until its window shows, then is ended.
        const QString script = QStringLiteral(R"(
set -u
mount --make-rprivate / || exit 77
mount -t tmpfs -o size=4m tmpfs "$1" || exit 77
mkdir -p "$1/home" "$1/run" && chmod 700 "$1/run"
dd if=/dev/zero of="$1/filler" bs=64k 2>/dev/null
export HOME="$1/home" XDG_CACHE_HOME="$1/home/.cache" XDG_DATA_HOME="$1/home/.local/share"
export XDG_CONFIG_HOME="$1/home/.config" XDG_STATE_HOME="$1/home/.local/state" XDG_RUNTIME_DIR="$1/run"
unset QT_QPA_PLATFORM MESA_SHADER_CACHE_DIR MESA_SHADER_CACHE_DISABLE MESA_GLSL_CACHE_DIR MESA_GLSL_CACHE_DISABLE
# The X keyboard library hands strndup strings shorter than the length it gives, which
# the strict string checks take for a read past their end (as the soak runs know).
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:intercept_strndup=0"
exec xvfb-run -a -s "-screen 0 1280x720x24" sh -c '
    "$0" & pid=$!
    waited=0
    while kill -0 $pid 2>/dev/null && [ $waited -lt 1200 ]; do
        if xwininfo -name "Halvora Lab" 2>/dev/null | grep -q IsViewable; then
            echo "window shown"
            sleep 2
            kill -TERM $pid
            break
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    wait $pid
    echo "ended with $?"' "$2"
)");
        QProcess program;
        // sh -c receives "sh" as $0, the mount point as $1 and the executable as $2. In the
        // script, dd writes until the 4 MiB tmpfs is full, and a failed mount exits with 77. The
        // inner loop checks the window every 0.1 s for at most 1200 rounds, about two minutes.
        // Once it shows, the loop waits 2 s, sends SIGTERM and prints the exit status.
        program.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                  script, QStringLiteral("sh"), disk, HALVORA_LAB_EXECUTABLE});
        QVERIFY(program.waitForFinished(300000));
        // 77 is the script's own answer for a mount that failed, so the test skips rather than
        // fails.
        if (program.exitCode() == 77)
            QSKIP("a tmpfs cannot be mounted here");
        const QByteArray said = program.readAllStandardOutput();
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(said.contains("window shown"), (said + errors).constData());
        QVERIFY2(said.contains("ended with 0"), (said + errors).constData());
        // The program must report on standard error that the graphics driver's shader cache is off
        // for this start.
        QVERIFY2(errors.contains("the graphics driver keeps no compiled shaders this start"), errors.constData());
    }

    // A settings file that is a link leading nowhere is set aside at start: written
    // through, the settings would make a file where the link leads.
    void settingsLinkThatLeadsNowhereIsSetAside()
    {
        // The settings path becomes a symbolic link to a file that does not exist.
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Ostrel");
        const QString settings = folder + QStringLiteral("/Halvora Lab.conf");
        const QString target = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/elsewhere.conf");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(target, settings));

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(HALVORA_LAB_EXECUTABLE, QStringList{});
        QVERIFY(program.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        bool loaded = false;
        while (!loaded && clock.elapsed() < 300000 && program.state() == QProcess::Running) {
            // Every log file is searched, not only the first, since this test does not clear the
            // log folder before it starts.
            for (const QString &name : logFolder().entryList({QStringLiteral("*.log")}, QDir::Files))
                loaded = loaded || logLines(logFolder().filePath(name)).join('\n').contains("Main window loaded");
            QTest::qWait(50);
        }
        QVERIFY2(loaded, "the main window did not load");
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(300000));

        // If the settings had been written through the link, this target file would now exist.
        QVERIFY2(!QFileInfo::exists(target), "the settings were written where the link leads");
        const QStringList aside = QDir(folder).entryList({QStringLiteral("Halvora Lab.conf.unreadable-*")},
                                                         QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        // What was set aside is the link itself, moved under the new name, not a copy of anything.
        QVERIFY(QFileInfo(QDir(folder).filePath(aside.first())).isSymLink());
        // The clean-up runs only when every check above passed.
        QDir(folder).removeRecursively();
        logFolder().removeRecursively();
    }

    // Within an address space smaller than it needs the program says so and ends before
    // anything starts, a link that no running instance takes too: the charts were
    // refused and the QML engine then crashed, or, at 1.125 GiB, it crashed at once.
    void refusesAnAddressSpaceTooSmall_data()
    {
        // The limit is in bytes, while the message gives MiB and the KiB figure that ulimit -v
        // takes. For example, 1 << 30 bytes is 1,024 MiB, or 1048576 KiB, and the 2,048 MiB need
        // is 2097152 KiB.
        QTest::addColumn<quint64>("limit");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("1 GiB") << (quint64(1) << 30) << QStringList{}
                               << "Halvora Lab cannot start: its address space is limited to 1,024 MiB (ulimit -v "
                                  "1048576), and it needs 2,048 MiB: raise the limit to 2097152 or more, or remove "
                                  "it (ulimit -v unlimited).";
        // 1152 << 20 bytes is 1,152 MiB, or 1179648 KiB; with a link, the message ends by saying
        // that no instance took it.
        QTest::newRow("1.125 GiB, a link")
            << (quint64(1152) << 20) << QStringList{"--uri", "halvora:upload_app?file=%2Ftmp%2Fa.hapbf"}
            << "Halvora Lab cannot start: its address space is limited to 1,152 MiB (ulimit -v 1179648), and it "
               "needs 2,048 MiB: raise the limit to 2097152 or more, or remove it (ulimit -v unlimited), and no "
               "running Halvora Lab took the link.";
    }
    void refusesAnAddressSpaceTooSmall()
    {
        QFETCH(quint64, limit);
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
#ifdef HALVORA_UNDER_ASAN
        QSKIP("A build with AddressSanitizer reserves terabytes of address space as it starts: it cannot run "
              "under a limit at all. The Release build runs this test.");
#endif
        QProcess program;
        // The modifier runs in the child after the fork and before the exec, so only the program
        // is limited, with its soft and hard limits equal.
        program.setChildProcessModifier([limit] {
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_AS, &bound);
        });
        program.start(HALVORA_LAB_EXECUTABLE, arguments);
        // Thirty seconds: a refusal must come before anything large is reserved.
        const bool ended = program.waitForFinished(30000);
        const QByteArray errors = program.readAllStandardError();
        // limit >> 20 turns bytes into MiB, for example 1152 for the second row.
        QVERIFY2(
            ended,
            qPrintable(QStringLiteral("the program ran on for 30 s within %1 MiB without a word").arg(limit >> 20)));
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(program.exitCode() == 1, errors.constData());
        QVERIFY2(errors.contains(said.toUtf8()), errors.constData());
        // The refusal must come before the log's first line is even written.
        QVERIFY2(!errors.contains("Initializing application"), errors.constData());
    }

    // Within the address space it says it needs, the program starts, plots and ends as
    // it should: the need is no more than it takes.
    void startsWithinWhatItNeeds()
    {
#ifdef HALVORA_UNDER_ASAN
        QSKIP("A build with AddressSanitizer reserves terabytes of address space as it starts: it cannot run "
              "under a limit at all. The Release build runs this test.");
#endif
        RunningProgram program(HALVORA_LAB_EXECUTABLE);
        program.process().setProcessChannelMode(QProcess::ForwardedChannels);
        program.process().setChildProcessModifier([] {
            // The soft and hard limits are both set to exactly the amount the program declares it
            // needs, so any start that takes more fails here.
            const rlimit bound{halvora::startup::kNeededAddressSpace, halvora::startup::kNeededAddressSpace};
            ::setrlimit(RLIMIT_AS, &bound);
        });
        QVERIFY(program.start({}));
        QVERIFY2(program.waitForMainWindow(), "the window did not come up");
        QVERIFY(program.terminate());
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
        // The next start's test reads the first log it finds.
        QVERIFY(logFolder().removeRecursively());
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
        // Polls every 50 ms for up to five minutes. logFile is set as soon as any log exists, even
        // before the window line appears.
        while (clock.elapsed() < 300000 && program.state() == QProcess::Running) {
            const QStringList files = logFolder().entryList({QStringLiteral("*.log")}, QDir::Files);
            if (!files.isEmpty()) {
                logFile = logFolder().filePath(files.first());
                if (logLines(logFile).join('\n').contains(QLatin1String("Main window loaded")))
                    break;
            }
            QTest::qWait(50);
        }
        // If the loop timed out, this only proves a log was made; the next check then shows
        // whether the program is still running.
        QVERIFY2(!logFile.isEmpty(), "the program made no log file");
        QVERIFY(program.state() == QProcess::Running);

        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(300000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        const QStringList lines = logLines(logFile);
        QVERIFY(!lines.isEmpty());
        // The first line must be a bracketed seconds stamp with three decimals, possibly padded
        // with spaces, then [DBG] and the start message.
        QVERIFY2(lines.first().contains(QRegularExpression(R"(^\[\d+\.\d{3} *\]\[DBG\] Initializing application$)")),
                 qPrintable(lines.first()));
        // The log file is named by date and time: 8 digits, a dash, then 6 digits, with the .log
        // extension.
        QVERIFY(QRegularExpression(R"(/\d{8}-\d{6}\.log$)").match(logFile).hasMatch());
        QVERIFY2(lines.last().contains(QLatin1String("Shutting down with exit code 0")), qPrintable(lines.last()));
        // A clean start and quit leaves no warning and no critical line anywhere in the log.
        for (const QString &line : lines)
            QVERIFY2(!line.contains(QLatin1String("[WRN]")) && !line.contains(QLatin1String("[CRT]")),
                     qPrintable(line));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_Startup)
#include "tst_Startup.moc"
