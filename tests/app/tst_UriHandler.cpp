#include "ErrorHandler.h"
#include "RegisteredTest.h"
#include "UriHandler.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// The single-instance guard inside one process: the first handler owns the server,
// a later one hands its links over. Each test runs in its own runtime folder (the
// test kit's), so no running program is reached.
class tst_UriHandler : public QObject
{
    Q_OBJECT

    static QByteArray serialised(const QUrl &url)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << url;
        return bytes;
    }

    // A socket's path has 108 bytes: the folders the tests make for sockets lie below the
    // kit's runtime folder, which is short wherever the kit's other folders lie.
    QString m_shortFolder;

private slots:
    void initTestCase()
    {
        m_shortFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QVERIFY2(QDir::isAbsolutePath(m_shortFolder), "run through the test kit");
        QVERIFY2(QFile::encodeName(m_shortFolder).size() <= 40, qPrintable(m_shortFolder));
    }

    void socketIsTheUsersAlone()
    {
        const QString name = UriHandler::serverName(QStringLiteral("halvora"));
        QVERIFY2(name.contains(QRegularExpression("^"
                                                  + QRegularExpression::escape(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                                                  + "/halvora-[0-9a-f]{15}$")),
                 qPrintable(name));
        QVERIFY(UriHandler::serverName(QStringLiteral("other")) != name);
        UriHandler first(QStringLiteral("halvora"));
        QVERIFY(first.ownsServer());
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(name).constData(), &status), 0);
        QVERIFY(S_ISSOCK(status.st_mode));
        QCOMPARE(status.st_mode & 0777, mode_t(0700));
        QCOMPARE(status.st_uid, ::getuid());
    }

    // Without a runtime folder of the user's own, the socket goes to a folder of the
    // user's below the cache folder: never to a shared one, where another local user
    // who made the folder, or the socket, first would receive this user's links.
    void socketNeverInAFolderOfAnotherUser_data()
    {
        QTest::addColumn<QString>("runtime"); // what XDG_RUNTIME_DIR names
        QTest::newRow("no runtime folder; the shared fallback made by another user first") << "unset";
        QTest::newRow("a runtime folder of another user") << "other user's";
        QTest::newRow("a runtime folder open to everyone") << "open to all";
    }
    void socketNeverInAFolderOfAnotherUser()
    {
        QFETCH(QString, runtime);
        if (::geteuid() != 0)
            QSKIP("Making folders of another user needs root");
        const uid_t stranger = 65534;
        const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray ownCache = qgetenv("XDG_CACHE_HOME");
        const QByteArray ownTemp = qgetenv("TMPDIR");
        // The temporary folder (of Qt's fallback) and the cache folder, short.
        const QString temp = m_shortFolder + QStringLiteral("/t");
        const QString cache = m_shortFolder + QStringLiteral("/c");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", ownRuntime);
            qputenv("XDG_CACHE_HOME", ownCache);
            qputenv("TMPDIR", ownTemp);
            QDir(temp).removeRecursively();
            QDir(cache).removeRecursively();
        });
        QVERIFY(QDir().mkpath(temp));
        QVERIFY(QDir().mkpath(cache));
        qputenv("TMPDIR", QFile::encodeName(temp));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const auto strangersFolder = [&](const QString &path, mode_t mode) {
            QDir().mkpath(path);
            ::chmod(QFile::encodeName(path).constData(), mode);
            return ::chown(QFile::encodeName(path).constData(), stranger, stranger) == 0;
        };
        // The stranger's sockets wait where a guard that trusts shared folders would look.
        QList<std::shared_ptr<QLocalServer>> strangers;
        const auto listenAt = [&](const QString &name) {
            auto server = std::make_shared<QLocalServer>();
            server->setSocketOptions(QLocalServer::WorldAccessOption);
            if (!server->listen(name))
                return false;
            strangers.append(server);
            return true;
        };
        const QString socketName = QFileInfo(UriHandler::serverName(QStringLiteral("halvora"))).fileName();
        QVERIFY(listenAt(socketName + QLatin1Char('-') + QString::number(::getuid())));
        if (runtime == QLatin1String("unset")) {
            qunsetenv("XDG_RUNTIME_DIR");
            const QString fallback = temp + QStringLiteral("/runtime-")
                                     + QString::fromLocal8Bit(getpwuid(::geteuid())->pw_name);
            QVERIFY(strangersFolder(fallback, 0777));
            QVERIFY(listenAt(fallback + QLatin1Char('/') + socketName));
        } else if (runtime == QLatin1String("other user's")) {
            const QString folder = temp + QStringLiteral("/strangers-runtime");
            QVERIFY(strangersFolder(folder, 0700));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
            QVERIFY(listenAt(folder + QLatin1Char('/') + socketName));
        } else {
            const QString folder = temp + QStringLiteral("/open-runtime");
            QVERIFY(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0777);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        }
        int strangerConnections = 0;
        for (const auto &server : std::as_const(strangers))
            connect(server.get(), &QLocalServer::newConnection, this, [&] { ++strangerConnections; });

        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                    const QString &) {});
        UriHandler first(QStringLiteral("halvora"));
        qInstallMessageHandler(previous);
        const QString folder = UriHandler::serverFolder();
        struct stat status = {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        QCOMPARE(status.st_uid, ::geteuid());
        QCOMPARE(status.st_mode & 0777, mode_t(0700));
        QVERIFY(first.ownsServer());
        QCOMPARE(UriHandler::serverName(QStringLiteral("halvora")), folder + QLatin1Char('/') + socketName);

        QSignalSpy received(&first, &UriHandler::appCalled);
        UriHandler second(QStringLiteral("halvora"));
        QVERIFY(second.handleUri(QUrl(QStringLiteral("halvora:upload_app?file=a"))));
        QVERIFY(received.wait(5000));
        QTest::qWait(100);
        QCOMPARE(strangerConnections, 0);
    }

    // When no socket can be made, the instance runs alone and takes its own links
    // instead of losing them, and the log says what stood in the way.
    void socketThatCannotBeMadeLeavesALoneInstance_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("warning");
        QTest::newRow("runtime folder with a long path")
            << "long path"
            << "^The single-instance socket .* would be \\d+ bytes long, more than the 106 that Qt's local sockets "
               "take; this instance runs alone";
        QTest::newRow("cache folder with a long path, no runtime folder")
            << "long cache path"
            << "^The single-instance socket .* would be \\d+ bytes long";
        QTest::newRow("no folder of the user's own") << "no folder"
                                                     << "^No folder of this user's own for the single-instance socket";
        QTest::newRow("a folder in the socket's place")
            << "folder in place"
            << "^The single-instance socket .* cannot be made \\(Is a directory\\); this instance runs alone";
    }
    void socketThatCannotBeMadeLeavesALoneInstance()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, warning);
        const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray ownCache = qgetenv("XDG_CACHE_HOME");
        const QByteArray ownTemp = qgetenv("TMPDIR");
        const QString ownSocket = UriHandler::serverName(QStringLiteral("halvora"));
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", ownRuntime);
            qputenv("XDG_CACHE_HOME", ownCache);
            qputenv("TMPDIR", ownTemp);
            QDir(ownSocket).removeRecursively();
        });
        const QString root = QDir::tempPath() + QStringLiteral("/lone");
        // About 60 characters below the temporary folder: with the socket's own name
        // and the test kit's folders, beyond what the system takes.
        const QString longFolder = root + QStringLiteral("/") + QString(100, QLatin1Char('l'));
        QVERIFY(QDir().mkpath(longFolder));
        const auto removeRoot = qScopeGuard([&] { QDir(root).removeRecursively(); });
        // Without XDG_RUNTIME_DIR, Qt makes a runtime folder of the user's below the
        // temporary folder; one below a file cannot be made.
        QFile blocker(root + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        const auto noRuntimeFolder = [&] {
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("TMPDIR", QFile::encodeName(blocker.fileName()));
        };
        if (obstacle == QLatin1String("long path")) {
            QVERIFY(QFile::setPermissions(longFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(longFolder));
        } else if (obstacle == QLatin1String("long cache path")) {
            noRuntimeFolder();
            qputenv("XDG_CACHE_HOME", QFile::encodeName(longFolder));
        } else if (obstacle == QLatin1String("no folder")) {
            noRuntimeFolder();
            qputenv("XDG_CACHE_HOME", QFile::encodeName(blocker.fileName() + QStringLiteral("/cache")));
        } else {
            QVERIFY(QDir().mkpath(ownSocket));
        }

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        UriHandler alone(QStringLiteral("halvora"));
        QVERIFY(!alone.ownsServer());
        QVERIFY(alone.handlesOwnLinks());
        // The user is told what it means for links first, then the cause the log gives.
        ErrorHandler::instance()->clearNotifications();
        alone.announceRunningAlone();
        const NotificationList told = ErrorHandler::instance()->getNotificationList();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first()->getTitle(), QStringLiteral("Links open another window"));
        QCOMPARE(told.first()->getMessage(),
                 QStringLiteral("This window takes no halvora: links: a link opened while it is open starts another "
                                "Halvora Lab window. Cause: %1.")
                     .arg(alone.aloneCause()));
        QVERIFY(!alone.aloneCause().isEmpty());
        QSignalSpy received(&alone, &UriHandler::appCalled);
        QVERIFY(alone.handleUriArgument(QStringLiteral("halvora:upload_app?file=%2Ftmp%2Fa.hapbf")));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toUrl(), QUrl(QStringLiteral("halvora:upload_app?file=%2Ftmp%2Fa.hapbf")));
        if (obstacle == QLatin1String("folder in place"))
            QVERIFY(QFileInfo(UriHandler::serverName(QStringLiteral("halvora"))).isDir()); // not ours to remove
    }

    // The runtime folder's length at the bound that the socket's name leaves (82 bytes)
    // and on either side of it: up to the bound the instance owns the server and a
    // later one hands its link over; beyond it the instance runs alone and says why.
    void socketPathAtItsBound_data()
    {
        QTest::addColumn<int>("folderBytes");
        QTest::addColumn<bool>("served");
        QTest::newRow("81-byte folder") << 81 << true;
        QTest::newRow("82-byte folder: the bound") << 82 << true;
        QTest::newRow("83-byte folder") << 83 << false;
    }
    void socketPathAtItsBound()
    {
        QFETCH(int, folderBytes);
        QFETCH(bool, served);
        QCOMPARE(UriHandler::kMaxSocketPathBytes - 1 - UriHandler::kSocketNameBytes, 82);
        const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
        QString folder = m_shortFolder + QStringLiteral("/edge-");
        QVERIFY2(QFile::encodeName(folder).size() < folderBytes, qPrintable(folder));
        folder += QString(folderBytes - QFile::encodeName(folder).size(), QLatin1Char('e'));
        QVERIFY(QDir().mkpath(folder));
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", ownRuntime);
            QDir(folder).removeRecursively();
        });
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        const QString name = UriHandler::serverName(QStringLiteral("halvora"));
        QCOMPARE(QFile::encodeName(name).size(), folderBytes + 1 + UriHandler::kSocketNameBytes);

        if (served)
            QTest::failOnWarning(QRegularExpression(".*"));
        else
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^The single-instance socket .* would be 107 bytes long, more than "
                                                    "the 106 that Qt's local sockets take; this instance runs alone"));
        UriHandler first(QStringLiteral("halvora"));
        QCOMPARE(first.ownsServer(), served);
        QCOMPARE(first.runsAlone(), !served);
        ErrorHandler::instance()->clearNotifications();
        first.announceRunningAlone();
        QCOMPARE(ErrorHandler::instance()->getNotificationList().size(), served ? 0 : 1);
        if (!served)
            return;
        QSignalSpy received(&first, &UriHandler::appCalled);
        UriHandler second(QStringLiteral("halvora"));
        QVERIFY(!second.ownsServer());
        QVERIFY(!second.runsAlone());
        QVERIFY(second.handleUri(QUrl(QStringLiteral("halvora:upload_app?file=a"))));
        QVERIFY(received.wait(5000));
    }

    // A socket left by an instance that ended without closing it (a crash) answers
    // nobody: the next instance takes its place.
    void socketLeftByACrashIsTakenOver()
    {
        const QString name = UriHandler::serverName(QStringLiteral("halvora"));
        const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(left >= 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(left, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(left);
        QVERIFY(QFileInfo::exists(name));

        UriHandler first(QStringLiteral("halvora"));
        QVERIFY(first.ownsServer());
        QSignalSpy received(&first, &UriHandler::appCalled);
        UriHandler second(QStringLiteral("halvora"));
        QVERIFY(second.handleUri(QUrl(QStringLiteral("halvora:upload_app?file=a"))));
        QVERIFY(received.wait(5000));
    }

    void handOver_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("handled");
        QTest::newRow("upload") << "halvora:upload_app?file=%2Ftmp%2Fa.hapbf" << true;
        QTest::newRow("toolchain") << "halvora:install_tc?version=1&progress=5&flags=0&msg=a%20b" << true;
        QTest::newRow("scheme in capitals") << "HALVORA:upload_app?file=a" << true;
        QTest::newRow("another scheme") << "http://x" << false;
        QTest::newRow("no scheme (read as a web address)") << "upload_app?file=a" << false;
        QTest::newRow("empty") << "" << false;
    }
    void handOver()
    {
        QFETCH(QString, argument);
        QFETCH(bool, handled);
        UriHandler first(QStringLiteral("halvora"));
        UriHandler second(QStringLiteral("halvora"));
        QVERIFY(first.ownsServer());
        QVERIFY(!second.ownsServer());
        QSignalSpy received(&first, &UriHandler::appCalled);
        QSignalSpy selfCalled(&second, &UriHandler::appCalled);
        if (!handled)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Invalid URL: "));
        QCOMPARE(second.handleUriArgument(argument), handled);
        if (handled) {
            QVERIFY(received.wait(5000));
            QCOMPARE(received.first().first().toUrl(), QUrl::fromUserInput(argument));
        }
        QTest::qWait(100);
        QCOMPARE(received.size(), handled ? 1 : 0);
        QCOMPARE(selfCalled.size(), 0);
    }

    // The owner of the server takes its own links at once, without the socket.
    void ownerEmitsItsOwnLinks()
    {
        UriHandler first(QStringLiteral("halvora"));
        QSignalSpy received(&first, &UriHandler::appCalled);
        QVERIFY(first.handleUri(QUrl(QStringLiteral("halvora:upload_app?file=a"))));
        QCOMPARE(received.size(), 1);
        QTest::ignoreMessage(QtWarningMsg, "Invalid URL: https://x");
        QVERIFY(!first.handleUri(QUrl(QStringLiteral("https://x"))));
        QCOMPARE(received.size(), 1);
    }

    // A running instance that went away after the probe: nothing to hand over to.
    void serverGoneAfterTheProbe()
    {
        auto first = std::make_unique<UriHandler>(QStringLiteral("halvora"));
        UriHandler second(QStringLiteral("halvora"));
        QVERIFY(!second.ownsServer());
        first.reset();
        QTest::ignoreMessage(QtWarningMsg, "Could not connect to other application");
        QVERIFY(!second.handleUri(QUrl(QStringLiteral("halvora:upload_app?file=a"))));
    }

    // A link that cannot reach the running instance whole is no success: one longer
    // than the running instance takes (it would cut the connection), however the
    // server behaves, and one that the server never reads.
    void linksThatDoNotArriveWholeAreFailures_data()
    {
        QTest::addColumn<int>("fileNameLength");
        QTest::addColumn<bool>("deafServer");
        QTest::addColumn<QString>("warning");
        QTest::newRow("just over what a link may hold, to a running instance")
            << int(UriHandler::kMaxMessageBytes) << false << "^The link is too long to hand to the other application";
        QTest::newRow("16 MB, to a server that never reads")
            << 16 * 1024 * 1024 << true << "^The link is too long to hand to the other application";
    }
    void linksThatDoNotArriveWholeAreFailures()
    {
        QFETCH(int, fileNameLength);
        QFETCH(bool, deafServer);
        QFETCH(QString, warning);
        std::unique_ptr<UriHandler> first;
        QLocalServer deaf;
        if (deafServer) {
            deaf.setSocketOptions(QLocalServer::UserAccessOption);
            QVERIFY(deaf.listen(UriHandler::serverName(QStringLiteral("halvora"))));
        } else {
            first = std::make_unique<UriHandler>(QStringLiteral("halvora"));
        }
        UriHandler second(QStringLiteral("halvora"));
        QVERIFY(!second.ownsServer());
        // What reaches the server from here on: the probe above has come and gone.
        QTest::qWait(50);
        QSignalSpy received(first.get() ? static_cast<QObject *>(first.get()) : &deaf,
                            deafServer ? SIGNAL(newConnection()) : SIGNAL(appCalled(QUrl)));
        QUrl link(QStringLiteral("halvora:upload_app"));
        link.setQuery(QStringLiteral("file=") + QString(fileNameLength, QLatin1Char('a')));
        QVERIFY(serialised(link).size() > UriHandler::kMaxMessageBytes);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QVERIFY(!second.handleUri(link));
        QTest::qWait(100);
        QCOMPARE(received.size(), 0);
    }

    // What arrives on the socket: pieces, probes and strangers.
    void whatTheServerReads_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<QUrl>>("emitted");
        const QUrl link(QStringLiteral("halvora:upload_app?file=%2Ftmp%2Fa.hapbf&version=1.0"));
        const QByteArray bytes = serialised(link);
        const QUrl other(QStringLiteral("halvora:install_tc?version=1&progress=2&flags=0"));
        QTest::newRow("whole") << QList<QByteArray>{bytes} << QList<QUrl>{link};
        QTest::newRow("in three pieces") << QList<QByteArray>{bytes.left(3), bytes.mid(3, 10), bytes.mid(13)}
                                         << QList<QUrl>{link};
        QTest::newRow("a probe sends nothing") << QList<QByteArray>{} << QList<QUrl>{};
        QTest::newRow("two links on one connection")
            << QList<QByteArray>{bytes + serialised(other)} << QList<QUrl>{link, other};
        QTest::newRow("a cut-off link") << QList<QByteArray>{bytes.chopped(1)} << QList<QUrl>{};
    }
    void whatTheServerReads()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<QUrl>, emitted);
        UriHandler first(QStringLiteral("halvora"));
        QSignalSpy received(&first, &UriHandler::appCalled);
        QLocalSocket peer;
        peer.connectToServer(UriHandler::serverName(QStringLiteral("halvora")));
        QVERIFY(peer.waitForConnected(10000));
        for (const QByteArray &piece : std::as_const(pieces)) {
            peer.write(piece);
            QVERIFY(peer.waitForBytesWritten(10000));
            QTest::qWait(50);
            if (&piece != &pieces.constLast())
                QCOMPARE(received.size(), 0);
        }
        peer.disconnectFromServer();
        QTest::qWait(200); // for links that must not come
        QTRY_COMPARE(received.size(), emitted.size());
        for (qsizetype i = 0; i < emitted.size(); ++i)
            QCOMPARE(received.at(i).first().toUrl(), emitted.at(i));
    }

    // A peer that sends more than any link is cut off before it fills the memory.
    void strangerSendingTooMuchIsCut()
    {
        UriHandler first(QStringLiteral("halvora"));
        QSignalSpy received(&first, &UriHandler::appCalled);
        QLocalSocket peer;
        peer.connectToServer(UriHandler::serverName(QStringLiteral("halvora")));
        QVERIFY(peer.waitForConnected(10000));
        // A QByteArray length of 1 GiB, then bytes that never complete it.
        peer.write(QByteArray::fromHex("40000000") + QByteArray(UriHandler::kMaxMessageBytes + 1, 'x'));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cut a local connection that sent \\d+ bytes"));
        QVERIFY(QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 5000));
        QCOMPARE(received.size(), 0);
        // And the server goes on serving.
        UriHandler second(QStringLiteral("halvora"));
        QVERIFY(second.handleUri(QUrl(QStringLiteral("halvora:upload_app?file=a"))));
        QVERIFY(received.wait(5000));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_UriHandler)
#include "tst_UriHandler.moc"
