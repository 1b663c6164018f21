#include "NetworkDevice.h"
#include "RegisteredTest.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using ostrel::infra::AddressFamily;
using ostrel::infra::NetworkDeviceInfo;

namespace {

// Stand-ins found on the PATH: the terminal records its command line and runs what
// follows "-e" without input (so the pause after the session ends at once); ssh
// records its arguments.
const QByteArray fakeTerminal = "#!/bin/sh\n"
                                "printf '%s\\n' \"${0##*/}\" \"$@\" > \"$FAKE_OUTPUT/terminal\"\n"
                                "while [ \"$1\" != -e ]; do shift; done\n"
                                "shift\n"
                                "exec \"$@\" < /dev/null > /dev/null\n";
const QByteArray fakeSsh = "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > \"$FAKE_OUTPUT/ssh.part\"\n"
                           "/bin/mv \"$FAKE_OUTPUT/ssh.part\" \"$FAKE_OUTPUT/ssh\"\n";

// Gives an IPv4 robot with hostname "alpha", serial "42" and type "zx". The console title the
// tests expect, "SSH session with alpha(42)", is hostname and serial in that form.
NetworkDeviceInfo robot(const QString &addressv4, quint16 port)
{
    NetworkDeviceInfo info;
    info.hostname = "alpha";
    info.servicename = "alpha";
    info.txt["ostrel_device_serial"] = "42";
    info.txt["ostrel_device_type"] = "zx";
    info.family = AddressFamily::IPv4;
    info.address = addressv4.toStdString();
    info.port = port;
    return info;
}

// A file that cannot be opened gives an empty list. printf ends every recorded line with '\n', so
// "a\nb\n" splits into "a", "b", "", and the trailing empty element is dropped.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class tst_NetworkDevice : public QObject
{
    Q_OBJECT

private:
    // Both directories are made once per test object and last across all test functions; init
    // clears their files instead of making new directories.
    QTemporaryDir m_bin;
    QTemporaryDir m_output;

    // If QVERIFY fails here it returns only from install, and the caller goes on with a test
    // already marked failed.
    void install(const QString &name, const QByteArray &script)
    {
        QFile file(m_bin.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        // The script needs the owner's execute bit, or it cannot be run from PATH.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private slots:
    void init()
    {
        QVERIFY(m_bin.isValid() && m_output.isValid());
        for (const QString &name : QDir(m_bin.path()).entryList(QDir::Files))
            QFile::remove(m_bin.filePath(name));
        for (const QString &name : QDir(m_output.path()).entryList(QDir::Files))
            QFile::remove(m_output.filePath(name));
        qputenv("PATH", QFile::encodeName(m_bin.path()));
        qputenv("FAKE_OUTPUT", QFile::encodeName(m_output.path()));
    }

    void launchOpensConsole_data()
    {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("addressv6");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QStringList>("sshArguments");

        // sshArguments is checked twice: as the last two arguments the terminal received, and as
        // what ssh itself recorded.
        QTest::newRow("IPv4 only, no user name")
            << "x-terminal-emulator" << QString() << QString() << QStringList{"10.0.0.5", "-p22"};
        // Once the device has also heard an IPv6 address, ssh goes to that address and not to
        // 10.0.0.5.
        QTest::newRow("user name and IPv6, which is preferred") << "x-terminal-emulator"
                                                                << "fe80::5%eth0"
                                                                << "robot" << QStringList{"robot@fe80::5%eth0", "-p22"};
        QTest::newRow("xterm without x-terminal-emulator")
            << "xterm" << QString() << "robot" << QStringList{"robot@10.0.0.5", "-p22"};
        // The terminal runs /bin/sh, yet the user name must still reach ssh as one unchanged
        // argument, "@" and host included.
        QTest::newRow("shell characters stay in one argument")
            << "x-terminal-emulator" << QString() << "a;b&c$(id)'\"" << QStringList{"a;b&c$(id)'\"@10.0.0.5", "-p22"};
    }
    void launchOpensConsole()
    {
        QFETCH(QString, terminal);
        QFETCH(QString, addressv6);
        QFETCH(QString, username);
        QFETCH(QStringList, sshArguments);

        install(terminal, fakeTerminal);
        install("ssh", fakeSsh);
        NetworkDevice device(robot("10.0.0.5", 22), nullptr);
        if (!addressv6.isEmpty()) {
            NetworkDeviceInfo v6 = robot(QString(), 22);
            v6.family = AddressFamily::IPv6;
            v6.address = addressv6.toStdString();
            // hear adds the IPv6 address to the existing device instead of creating a second one.
            device.hear(v6);
        }

        // An empty return means the launch went ahead; any other string is the message for the
        // user, as launchRefused checks.
        QCOMPARE(device.launchSSH(username), QString());
        QTRY_VERIFY(QFile::exists(m_output.filePath("ssh")));

        const QStringList terminalArguments = readLines(m_output.filePath("terminal"));
        // The failure message joins the whole recorded command line. Only the first five arguments
        // (the name the terminal was called by, -T, the title, -e, /bin/sh) and the last two are
        // compared, and nothing in between.
        QVERIFY2(terminalArguments.size() >= 8, qPrintable(terminalArguments.join(' ')));
        QCOMPARE(terminalArguments.mid(0, 5),
                 (QStringList{terminal, "-T", "SSH session with alpha(42)", "-e", "/bin/sh"}));
        QCOMPARE(terminalArguments.last(2), sshArguments);
        QCOMPARE(readLines(m_output.filePath("ssh")), sshArguments);
        // The process object stays with the device.
        QCOMPARE(device.findChildren<QProcess *>().size(), 1);
    }

    // A robot names itself: the screen reads its names with their format characters
    // escaped, and so does the console's title, while the device keeps them as they
    // came, to know the robot again by them.
    void namesShownWithFormatCharactersEscaped()
    {
        install("x-terminal-emulator", fakeTerminal);
        install("ssh", fakeSsh);
        NetworkDeviceInfo info = robot("10.0.0.5", 22);
        info.servicename = "robot \u202Egnp.exe";
        info.hostname = "alpha\u200B";
        info.txt["ostrel_device_serial"] = "4\u20662\u2069";
        info.txt["ostrel_device_type"] = "z\u200Ex";
        NetworkDevice device(info, nullptr);

        QCOMPARE(device.property("servicename").toString(), QStringLiteral("robot \\u202egnp.exe"));
        QCOMPARE(device.property("hostname").toString(), QStringLiteral("alpha\\u200b"));
        QCOMPARE(device.property("serial").toString(), QStringLiteral("4\\u20662\\u2069"));
        QCOMPARE(device.property("devicetype").toString(), QStringLiteral("z\\u200ex"));
        // The C++ accessor gives the name as it was received, which is what lets the two
        // comparisons below find the same info again.
        QCOMPARE(device.servicename(), QStringLiteral("robot \u202Egnp.exe"));
        QVERIFY(device.sameWithoutAddress(&info));
        QVERIFY(device.matches(info));

        device.launchSSH(QString());
        QTRY_VERIFY(QFile::exists(m_output.filePath("ssh")));
        const QStringList terminalArguments = readLines(m_output.filePath("terminal"));
        QVERIFY(terminalArguments.size() >= 3);
        // Index 2 is the value that follows -T, the window title, which is escaped in the same
        // way.
        QCOMPARE(terminalArguments.at(2), QStringLiteral("SSH session with alpha\\u200b(4\\u20662\\u2069)"));
    }

    void launchRefused_data()
    {
        QTest::addColumn<bool>("withSsh");
        QTest::addColumn<bool>("withTerminal");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("message");
        // message is a regular expression for the critical log line; said is the string launchSSH
        // returns.
        QTest::addColumn<QString>("said"); // to the user

        const QString option = "A user name cannot start with \"-\": ssh would take it for an option.";
        const QString blank = "A user name cannot hold blanks or control characters.";
        // This row anchors its pattern to match the whole log line; the other rows match any line
        // that contains the text.
        QTest::newRow("no ssh on the PATH") << false << true << "robot"
                                            << "^Could not find ssh executable$"
                                            << "Could not find ssh executable";
        QTest::newRow("no terminal on the PATH")
            << true << false << "robot"
            << "Could not find a terminal emulator"
            << "Could not find a terminal emulator (x-terminal-emulator or xterm) for the SSH session";
        // A leading "-" would make ssh read the name as an option, here one that runs a command.
        QTest::newRow("user name read as an ssh option") << true << true << "-oProxyCommand=touch x"
                                                         << "Refusing to start ssh with the user name" << option;
        QTest::newRow("user name with a blank") << true << true << "a b"
                                                << "Refusing to start ssh with the user name" << blank;
        QTest::newRow("user name with a control character") << true << true << "a\u0007"
                                                            << "Refusing to start ssh with the user name" << blank;
    }
    void launchRefused()
    {
        QFETCH(bool, withSsh);
        QFETCH(bool, withTerminal);
        QFETCH(QString, username);
        QFETCH(QString, message);
        QFETCH(QString, said);

        if (withSsh)
            install("ssh", fakeSsh);
        if (withTerminal)
            install("x-terminal-emulator", fakeTerminal);
        NetworkDevice device(robot("10.0.0.5", 22), nullptr);
        // The test fails if this critical message is not emitted, and the message is not reported
        // as unexpected output.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(message));
        QCOMPARE(device.launchSSH(username), said);
        // No QProcess child means the refusal happened before any process object was created.
        QVERIFY(device.findChildren<QProcess *>().isEmpty());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_NetworkDevice)
#include "tst_NetworkDevice.moc"
