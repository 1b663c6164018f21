/*
 * Tests XdgUriSchemeRegistry against a throwaway tree of XDG folders under a temporary directory.
 * Each test writes lists and desktop entries there, builds a registry over m_folders, and checks
 * install and the lookups. The same folders reach xdg-mime and the helper program through
 * xdgEnvironment, so their view of the tree can be set against the registry's. init wipes and
 * rebuilds the tree before every test and resets m_folders, which registrationStates changes per
 * row.
 */
#include "RegisteredTest.h"
#include "TestFiles.h"
#include "XdgUriSchemeRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include "HalvoraTestPaths.h"

// The scheme's registration in XDG folders, read back by our own lookup and by the
// desktop's own tool (xdg-mime), and written by the registration helper.
class tst_XdgUriSchemeRegistry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // init fills the four folder paths and leaves the last member empty. registrationStates sets
    // desktops per row, which decides whether a desktop's own list is read before mimeapps.list.
    XdgUriSchemeRegistry::Folders m_folders;
    // The program that the install tests register. A copy differing only in letter case is used to
    // show that matching is case-sensitive.
    const QString m_program = QStringLiteral("/opt/halvora/bin/halvora-lab");

    // Every file lives under m_root, so a relative name like config/mimeapps.list maps into the
    // throwaway tree.
    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // Creates the parent folders first, and gives false on a failed open or a short write so that
    // QVERIFY can report it.
    static bool write(const QString &file, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    }

    // A missing or unreadable file reads as empty, so a comparison then fails on content rather
    // than stopping the test.
    static QByteArray read(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // A minimal application entry that claims the scheme's MIME type. Only Exec differs between
    // callers, and that is what decides whether a registration counts as this program's.
    static QByteArray desktopEntry(const QByteArray &exec)
    {
        return "[Desktop Entry]\nType=Application\nName=Other\nExec=" + exec + "\nMimeType=x-scheme-handler/halvora;\n";
    }

    QProcessEnvironment xdgEnvironment() const
    {
        // HOME and the four XDG variables point into the test tree, so xdg-mime and the helper see
        // only it. Folder lists are joined with ':', the XDG path separator. The desktop variables
        // are removed so that no desktop-specific lookup applies, which matches m_folders with no
        // desktops.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", path("home"));
        environment.insert("XDG_CONFIG_HOME", m_folders.configHome);
        environment.insert("XDG_CONFIG_DIRS", m_folders.configDirs.join(':'));
        environment.insert("XDG_DATA_HOME", m_folders.dataHome);
        environment.insert("XDG_DATA_DIRS", m_folders.dataDirs.join(':'));
        environment.remove("XDG_CURRENT_DESKTOP");
        environment.remove("DESKTOP_SESSION");
        return environment;
    }

    // What the desktop's own tool names as the opener of halvora: links.
    QString xdgMimeDefault() const
    {
        QProcess xdgMime;
        xdgMime.setProcessEnvironment(xdgEnvironment());
        xdgMime.start(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/halvora"});
        // A tool that hangs yields a text no test expects instead of blocking. An empty answer
        // means no default is set.
        if (!xdgMime.waitForFinished(30000))
            return QStringLiteral("(xdg-mime did not finish)");
        // The output ends in a newline; trimming leaves just the desktop id.
        return QString::fromUtf8(xdgMime.readAllStandardOutput()).trimmed();
    }

private slots:
    void init()
    {
        // removeRecursively deletes the root folder itself, so it is made again before the paths
        // are filled in.
        QDir(m_root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_root.path()));
        m_folders = {path("config"), {path("config-dirs")}, path("data"), {path("data-dirs")}, {}};
    }

    // Before install, both the registry and xdg-mime report nothing. Afterwards the entry lies in
    // data home's applications folder under a fixed name, the registry resolves the default to
    // that file, and xdg-mime names the same id.
    void installIsWhatTheDesktopReads()
    {
        XdgUriSchemeRegistry registry(m_folders);
        QVERIFY(!registry.isSchemeRegistered("halvora"));
        QCOMPARE(xdgMimeDefault(), QString());

        QString error;
        QVERIFY2(registry.install("halvora", m_program, &error), qPrintable(error));
        QCOMPARE(registry.desktopEntryPath(), path("data/applications/halvora-lab.desktop"));
        QCOMPARE(registry.defaultHandlerEntry("halvora"), registry.desktopEntryPath());
        QVERIFY(registry.isSchemeRegistered("halvora"));
        QVERIFY(registry.isRegisteredToApplication("halvora", m_program));
        QVERIFY(!registry.isRegisteredToApplication("halvora", "/opt/halvora/bin/Halvora-lab"));
        QCOMPARE(xdgMimeDefault(), QStringLiteral("halvora-lab.desktop"));

        const QByteArray entry = read(registry.desktopEntryPath());
        // Exec holds the program bare, since its path needs no quoting, followed by --uri %u.
        // NoDisplay keeps the entry out of application menus.
        QVERIFY2(entry.contains("\nExec=/opt/halvora/bin/halvora-lab --uri %u\n"), entry);
        QVERIFY2(entry.contains("\nMimeType=x-scheme-handler/halvora;\n"), entry);
        QVERIFY2(entry.contains("\nNoDisplay=true\n"), entry);
    }

    void installKeepsTheUsersOtherChoices()
    {
        // Only the scheme's value in config home's list changes. The other key, the blank line and
        // the other group with its trailing semicolon must come back byte for byte.
        const QByteArray before = "[Default Applications]\ntext/html=browser.desktop\n"
                                  "x-scheme-handler/halvora=other.desktop\n\n[Added Associations]\n"
                                  "text/plain=editor.desktop;\n";
        QVERIFY(write(path("config/mimeapps.list"), before));
        XdgUriSchemeRegistry registry(m_folders);
        QVERIFY(registry.install("halvora", m_program, nullptr));
        QCOMPARE(read(path("config/mimeapps.list")),
                 QByteArray("[Default Applications]\ntext/html=browser.desktop\n"
                            "x-scheme-handler/halvora=halvora-lab.desktop\n\n[Added Associations]\n"
                            "text/plain=editor.desktop;\n"));
    }

    // Lines of other programs keep their bytes, whatever their encoding (a Latin-1
    // desktop id, a line without its end, comments), and the desktop's own tool reads
    // the result.
    void installKeepsOtherProgramsBytes()
    {
        // The result is compared as exact bytes, so re-encoding any other line, or adding the
        // missing final newline, would fail the test.
        const QByteArray others = "# made by hand\n[Default Applications]\n"
                                  "text/html=navegador-r\xe1pido.desktop\n"
                                  "x-scheme-handler/halvora=other.desktop\n"
                                  "\n[Added Associations]\ntext/plain=\xc3\xa9"
                                  "diteur.desktop;";
        QVERIFY(write(path("config/mimeapps.list"), others));
        XdgUriSchemeRegistry registry(m_folders);
        QString error;
        QVERIFY2(registry.install("halvora", m_program, &error), qPrintable(error));
        QByteArray expected = others;
        // Only the scheme's own line is expected to change.
        expected.replace("x-scheme-handler/halvora=other.desktop", "x-scheme-handler/halvora=halvora-lab.desktop");
        QCOMPARE(read(path("config/mimeapps.list")), expected);
        QCOMPARE(xdgMimeDefault(), QStringLiteral("halvora-lab.desktop"));
    }

    // A registration already in place is left as it is: neither file is written again
    // (a write replaces the file, so its inode changes).
    void installInPlaceWritesNothing()
    {
        const QByteArray list = "[Default Applications]\ntext/html=navegador-r\xe1pido.desktop\n";
        QVERIFY(write(path("config/mimeapps.list"), list));
        XdgUriSchemeRegistry registry(m_folders);
        QVERIFY(registry.install("halvora", m_program, nullptr));
        // Gives the inode number, or 0 when stat fails. A file that is replaced gets a new inode,
        // while one left untouched keeps its own.
        const auto inode = [](const QString &file) {
            struct stat status = {};
            return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_ino : ino_t(0);
        };
        const ino_t listBefore = inode(registry.mimeAppsListPath());
        const ino_t entryBefore = inode(registry.desktopEntryPath());
        // Both files must exist after the first install, or comparing two zeros would pass without
        // proving anything.
        QVERIFY(listBefore != 0 && entryBefore != 0);

        QString error;
        QVERIFY2(registry.install("halvora", m_program, &error), qPrintable(error));
        QCOMPARE(inode(registry.mimeAppsListPath()), listBefore);
        QCOMPARE(inode(registry.desktopEntryPath()), entryBefore);
    }

    // A list or a desktop entry that is no regular file (a link to a device that never
    // ends, a named pipe that would wait for a writer, a link that leads nowhere, a
    // huge file) is neither read whole nor replaced, nor is what a link leads to: the
    // lookup goes on without it and the install says why it stopped. The device is one
    // the test made, never the machine's.
    void unreadableFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        // Error texts are matched as substrings, and their wording differs between the list and
        // the entry, so each row names its own.
        const QString list = "config/mimeapps.list";
        const QString entry = "data/applications/halvora-lab.desktop";
        QTest::newRow("list: link to a device") << list << "device"
                                                << "is a device";
        QTest::newRow("list: named pipe") << list << "pipe"
                                          << "is a named pipe";
        QTest::newRow("list: link to nothing") << list << "dangling"
                                               << "is a link that leads to no file";
        // The large list holds a valid line for the scheme, so only its size can make it refused.
        QTest::newRow("list: larger than a key file") << list << "large"
                                                      << "is larger than 1 MB";
        QTest::newRow("entry: link to a device") << entry << "device"
                                                 << "is a link to a device, not to a file";
        QTest::newRow("entry: named pipe") << entry << "pipe"
                                           << "is a named pipe, not a file";
        QTest::newRow("entry: link to a named pipe") << entry << "pipe link"
                                                     << "is a link to a named pipe, not to a file";
        QTest::newRow("entry: link to nothing") << entry << "dangling"
                                                << "is a link that leads to no file";
        QTest::newRow("entry: folder") << entry << "folder"
                                       << "is a folder, not a file";
    }
    void unreadableFileIsLeftAlone()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString at = path(file);
        const QString target = path("elsewhere/target");
        QVERIFY(QDir().mkpath(QFileInfo(at).absolutePath()));
        QVERIFY(QDir().mkpath(path("elsewhere")));
        if (kind == "device") {
            QString reason;
            // When makeDeviceNode cannot make the node it gives a reason, and the row is skipped
            // rather than failed.
            if (!makeDeviceNode(target, &reason))
                QSKIP(qPrintable(reason));
            QVERIFY(QFile::link(target, at));
        } else if (kind == "pipe") {
            QVERIFY(makeNamedPipe(at));
        } else if (kind == "pipe link") {
            QVERIFY(makeNamedPipe(target));
            QVERIFY(QFile::link(target, at));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(target, at));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(at));
        } else {
            // The large kind: a valid list followed by 2 << 20 = 2097152 comment characters, over
            // the 1 MB limit that the error names.
            QVERIFY(write(at, "[Default Applications]\nx-scheme-handler/halvora=halvora-lab.desktop\n"
                                  + QByteArray(2 << 20, '#')));
        }
        // When the list is the bad file, a valid entry is written, so the failure can only come
        // from the list.
        if (!file.endsWith(".desktop"))
            QVERIFY(write(path("data/applications/halvora-lab.desktop"),
                          desktopEntry("/opt/halvora/bin/halvora-lab --uri %u")));

        XdgUriSchemeRegistry registry(m_folders);
        // The bad file is passed over in the lookup, so the scheme counts as unregistered
        // whichever of the two files is bad.
        QVERIFY(!registry.isSchemeRegistered("halvora"));
        QString errorText;
        QVERIFY(!registry.install("halvora", m_program, &errorText));
        QVERIFY2(errorText.contains(error), qPrintable(errorText));
        // Everything is as the test left it: links are still links, the large file keeps its size
        // (over 1 << 20 = 1048576 bytes), the device, pipes and folder keep their kind. The link
        // target exists only where the test made one, so install did not create a file through a
        // dangling link.
        const QFileInfo after(at);
        QCOMPARE(after.isSymLink(), kind == "device" || kind == "pipe link" || kind == "dangling");
        QCOMPARE(after.size() > (1 << 20), kind == "large");
        QCOMPARE(isDeviceNode(target), kind == "device");
        QCOMPARE(isNamedPipe(kind == "pipe" ? at : target), kind.startsWith("pipe"));
        QCOMPARE(QFileInfo(at).isDir(), kind == "folder");
        QVERIFY(!QFileInfo::exists(target) || kind == "device" || kind == "pipe link");
    }

    // Who opens the links, as the desktop's lookup order decides it.
    void registrationStates_data()
    {
        QTest::addColumn<QStringList>("files"); // path=content pairs, "|" between them
        QTest::addColumn<QStringList>("desktops");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("ours");
        const QString ourEntry = "data/applications/halvora-lab.desktop="
                                 + desktopEntry("/opt/halvora/bin/halvora-lab --uri %u");
        const QString ourDefault =
            "config/mimeapps.list=[Default Applications]\nx-scheme-handler/halvora=halvora-lab.desktop\n";
        QTest::newRow("nothing") << QStringList{} << QStringList{} << false << false;
        // An entry alone does not register the scheme; a default must name it.
        QTest::newRow("our entry, not the default") << QStringList{ourEntry} << QStringList{} << false << false;
        QTest::newRow("ours") << QStringList{ourEntry, ourDefault} << QStringList{} << true << true;
        // A default naming an entry that does not exist counts as no registration.
        QTest::newRow("a default whose entry is missing") << QStringList{ourDefault} << QStringList{} << false << false;
        // Any default with an existing entry registers the scheme, but it is ours only when its
        // Exec runs m_program.
        QTest::newRow("another program")
            << QStringList{"data-dirs/applications/other.desktop=" + desktopEntry("/usr/bin/other %u"),
                           "config/mimeapps.list=[Default Applications]\nx-scheme-handler/halvora=other.desktop\n"}
            << QStringList{} << true << false;
        // The program path is compared case-sensitively, so this entry is not ours.
        QTest::newRow("our path in another letter case") << QStringList{
            "data/applications/halvora-lab.desktop=" + desktopEntry("/opt/Halvora/bin/halvora-lab --uri %u"),
            ourDefault} << QStringList{} << true << false;
        // Without --uri the entry runs our program, yet it does not count as ours.
        QTest::newRow("our program without the link option")
            << QStringList{"data/applications/halvora-lab.desktop=" + desktopEntry("/opt/halvora/bin/halvora-lab %u"),
                           ourDefault}
            << QStringList{} << true << false;
        // Exec is split before the path is compared, so a quoted path still matches.
        QTest::newRow("quoted path") << QStringList{"data/applications/halvora-lab.desktop="
                                                        + desktopEntry("\"/opt/halvora/bin/halvora-lab\" --uri %u"),
                                                    ourDefault}
                                     << QStringList{} << true << true;
        // A default lists ids separated by ';', and the first one whose entry exists is taken, so
        // gone.desktop is skipped.
        QTest::newRow("the first listed entry that exists")
            << QStringList{ourEntry, "config/mimeapps.list=[Default Applications]\n"
                                     "x-scheme-handler/halvora=gone.desktop;halvora-lab.desktop;\n"}
            << QStringList{} << true << true;
        // config home's list is read before config-dirs', so our default wins.
        QTest::newRow("the user's list before the system's")
            << QStringList{ourEntry, ourDefault,
                           "data-dirs/applications/other.desktop=" + desktopEntry("/usr/bin/other %u"),
                           "config-dirs/mimeapps.list=[Default Applications]\nx-scheme-handler/halvora=other.desktop\n"}
            << QStringList{} << true << true;
        // The list in data-dirs/applications is read as well. With no user default, that system
        // default decides, and it names the other program.
        QTest::newRow("a system default only")
            << QStringList{ourEntry, "data-dirs/applications/other.desktop=" + desktopEntry("/usr/bin/other %u"),
                           "data-dirs/applications/mimeapps.list=[Default "
                           "Applications]\nx-scheme-handler/halvora=other.desktop\n"}
            << QStringList{} << true << false;
        // With the desktop name set, config/gnome-mimeapps.list is read before
        // config/mimeapps.list, so the other program wins.
        QTest::newRow("the desktop's own list first")
            << QStringList{ourEntry, ourDefault,
                           "data-dirs/applications/other.desktop=" + desktopEntry("/usr/bin/other %u"),
                           "config/gnome-mimeapps.list=[Default "
                           "Applications]\nx-scheme-handler/halvora=other.desktop\n"}
            << QStringList{"gnome"} << true << false;
        // An id containing .. is rejected rather than resolved to our entry through the parent
        // folder.
        QTest::newRow("an id that leaves the folder")
            << QStringList{ourEntry, "config/mimeapps.list=[Default Applications]\n"
                                     "x-scheme-handler/halvora=../applications/halvora-lab.desktop\n"}
            << QStringList{} << false << false;
    }
    void registrationStates()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, desktops);
        QFETCH(bool, registered);
        QFETCH(bool, ours);
        for (const QString &file : std::as_const(files)) {
            const qsizetype equals = file.indexOf('=');
            QVERIFY(write(path(file.left(equals)), file.mid(equals + 1).toUtf8()));
        }
        m_folders.desktops = desktops;
        const XdgUriSchemeRegistry registry(m_folders);
        QCOMPARE(registry.isSchemeRegistered("halvora"), registered);
        QCOMPARE(registry.isRegisteredToApplication("halvora", m_program), ours);
    }

    void refusedInstalls_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("error");
        QTest::newRow("scheme with a slash") << "halvora/../x" << m_program << "Not a URI scheme";
        QTest::newRow("scheme with a newline") << "halvora\nx" << m_program << "Not a URI scheme";
        QTest::newRow("empty scheme") << "" << m_program << "Not a URI scheme";
        QTest::newRow("relative program") << "halvora"
                                          << "bin/halvora-lab"
                                          << "Not an absolute program path";
        // A newline would add a line to the entry, here a second Exec line, so such a path is
        // refused like a relative one.
        QTest::newRow("program with a newline") << "halvora"
                                                << "/opt/a\nExec=/bin/sh"
                                                << "Not an absolute program path";
    }
    void refusedInstalls()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, program);
        QFETCH(QString, error);
        XdgUriSchemeRegistry registry(m_folders);
        QString errorText;
        // Neither file may exist after a refusal, which shows that the input is checked before
        // anything is written.
        QVERIFY(!registry.install(scheme, program, &errorText));
        QVERIFY2(errorText.startsWith(error), qPrintable(errorText));
        QVERIFY(!QFileInfo::exists(registry.desktopEntryPath()));
        QVERIFY(!QFileInfo::exists(registry.mimeAppsListPath()));
    }

    void unwritableFolderFails()
    {
        // A plain file where data home should be makes creating the applications folder fail, and
        // the error must name that folder.
        QVERIFY(write(path("data"), "a file where the folder should be"));
        XdgUriSchemeRegistry registry(m_folders);
        QString error;
        QVERIFY(!registry.install("halvora", m_program, &error));
        QVERIFY2(error.contains("data/applications"), qPrintable(error));
    }

    // The helper program: its command line, exit codes and what it writes.
    void helperProgram_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Exit codes: 0 on success with nothing on stderr, 2 for command-line errors, 1 when the
        // install itself is refused.
        QTest::newRow("install")
            << QStringList{"--command", "installscheme", "--scheme", "halvora", "--application", m_program} << 0
            << QString();
        QTest::newRow("unknown command")
            << QStringList{"--command", "removescheme", "--scheme", "halvora", "--application", m_program} << 2
            << "unknown command \"removescheme\"";
        QTest::newRow("missing program") << QStringList{"--command", "installscheme", "--scheme", "halvora"} << 2
                                         << "installscheme needs --scheme and --application";
        QTest::newRow("unknown option") << QStringList{"--force"} << 2 << "Unknown option 'force'";
        QTest::newRow("bad scheme")
            << QStringList{"--command", "installscheme", "--scheme", "a b", "--application", m_program} << 1
            << "Not a URI scheme";
    }
    void helperProgram()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QProcess helper;
        // The helper gets xdgEnvironment so that it writes into the test tree. Afterwards a fresh
        // registry over the same folders sees the scheme as ours exactly when the exit code was 0.
        helper.setProcessEnvironment(xdgEnvironment());
        helper.start(DETACHED_HELPER, arguments);
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), exitCode);
        const QString error = QString::fromUtf8(helper.readAllStandardError());
        QVERIFY2(message.isEmpty() ? error.isEmpty() : error.contains(message), qPrintable(error));
        QCOMPARE(XdgUriSchemeRegistry(m_folders).isRegisteredToApplication("halvora", m_program), exitCode == 0);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_XdgUriSchemeRegistry)
#include "tst_XdgUriSchemeRegistry.moc"
