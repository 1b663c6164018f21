#include "AppBinaryManager.h"
#include "AllocatedMemory.h"
#include "AppFile.h"
#include "ErrorHandler.h"
#include "ExtendedDeviceType.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include "support/AppFileBytes.h"
#include "support/BinaryListRig.h"
#include "support/ExternalTools.h"
#include "support/Readelf.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The binary list without a board: what reaches it from each source, the duplicate
// rules, the folder it follows, removing, sorting and filtering, and the values it
// derives from the board.
class tst_AppBinaryManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_outside; // where files come from
    QByteArray m_elf;

    static QString elf(const QString &name = QStringLiteral("two_segments")) { return elfFixture(name + ".elf"); }

    // An application file outside the binaries folder.
    QString outsideApplicationFile(const QString &name, const QByteArray &buildId, const QByteArray &appName)
    {
        AppFileBytes::Fields fields;
        fields.buildId = buildId;
        fields.appName = appName;
        fields.targetTypeIndex = 0;
        const QString path = m_outside.filePath(name);
        return ExternalTools::writeFile(path, AppFileBytes::applicationFile(fields, m_elf)) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        m_elf = ExternalTools::readFile(elf());
        QVERIFY(m_elf.startsWith("\x7F"
                                 "ELF"));
    }

    void init() { BinaryListRig::emptyTrash(); }

    // Each way a binary arrives lists it once, as a file of the binaries folder, and
    // with no board the user is asked to connect one.
    void importsFromEverySource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("applicationName");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("selected");
        QTest::newRow("ELF from the file dialog") << "dialog elf"
                                                  << "two_segments"
                                                  << ""
                                                  << "two_segments[].hapbf" << false;
        QTest::newRow("application file from the file dialog") << "dialog hapbf"
                                                               << "balancer"
                                                               << "release 1.4.2-rc1"
                                                               << "balancer[release 1.4.2-rc1].hapbf" << false;
        QTest::newRow("ELF from a link") << "link"
                                         << "two_segments"
                                         << "release 2.0.1"
                                         << "two_segments[release 2.0.1].hapbf" << false;
        QTest::newRow("link without version") << "link N/A"
                                              << "two_segments"
                                              << "N/A"
                                              << "two_segments[N_A].hapbf" << false;
        QTest::newRow("application file from the list screen") << "screen"
                                                               << "balancer"
                                                               << "release 1.4.2-rc1"
                                                               << "balancer[release 1.4.2-rc1].hapbf" << true;
    }
    void importsFromEverySource()
    {
        QFETCH(QString, source);
        QFETCH(QString, applicationName);
        QFETCH(QString, version);
        QFETCH(QString, fileName);
        QFETCH(bool, selected);
        BinaryListRig rig;
        const QString hapbf = outsideApplicationFile(QStringLiteral("balancer.hapbf"), "id-1", "balancer");
        QSignalSpy listChanged(rig.manager.get(), &AppBinaryManager::AppBinaryListChanged);

        const LargestAllocation largestBlock;
        if (source == QLatin1String("dialog elf"))
            rig.manager->pushElfBinaryFromFile(elf());
        else if (source == QLatin1String("dialog hapbf"))
            rig.manager->pushElfBinaryFromFile(hapbf);
        else if (source == QLatin1String("link"))
            rig.manager->pushElfBinaryFromUri(elf(), version, QStringLiteral("b1"), QStringLiteral("Tavrin"), 7);
        else if (source == QLatin1String("link N/A"))
            rig.manager->pushElfBinaryFromUri(elf(), version, QString(), QString(), 0);
        else
            rig.manager->importAppBinary(QUrl::fromLocalFile(hapbf));

        QVERIFY(rig.importsDone());
        // The import reads a file of a few KiB: it takes memory for that file, not for
        // the largest binary it would take (each import set 512 MiB aside, seconds of
        // work on a loaded machine, and no import at all where memory is capped).
        if (largestBlock.available())
            QVERIFY2(largestBlock.bytes() < 16 * 1024 * 1024,
                     qPrintable(QStringLiteral("an import set %1 bytes aside at once").arg(largestBlock.bytes())));
        QCOMPARE(rig.count(), 1);
        AppFile *file = rig.at(0);
        QCOMPARE(file->getApplicationName(), applicationName);
        QCOMPARE(file->getAppVersionNumber(), version);
        QCOMPARE(file->getSelected(), selected);
        QCOMPARE(rig.binaryFiles(), QStringList{fileName});
        QCOMPARE(file->filePath(), rig.binaries().absoluteFilePath(fileName));
        if (source == QLatin1String("link")) {
            QCOMPARE(file->buildId(), QByteArray("b1"));
            QCOMPARE(file->getDeviceType(), QStringLiteral("Tavrin"));
            QCOMPARE(file->flags(), 7u);
        }
        // An ARM image whose link or dialog names no board kind fits every board, and
        // the list says so rather than calling its target unknown.
        if (source == QLatin1String("link N/A") || source == QLatin1String("dialog elf"))
            QCOMPARE(file->getDeviceType(), QStringLiteral("Any board"));
        if (source != QLatin1String("screen"))
            QVERIFY(listChanged.size() >= 1);
        // The source itself is left alone.
        QVERIFY(QFile::exists(elf()) && QFile::exists(hapbf));

        QCOMPARE(rig.manager->uploadFlowState(), UploadFlow::WaitingForDevice);
        QVERIFY(rig.prompt());
        QCOMPARE(rig.prompt()->getTitle(), QStringLiteral("Connect device to upload model"));
        // The prompt names the binary it would upload.
        const QString model = version.isEmpty() ? applicationName
                                                : QStringLiteral("%1 (version %2)").arg(applicationName, version);
        QCOMPARE(rig.prompt()->getMessage(),
                 QStringLiteral("Model: %1\nA model is available for uploading. Connect a supported device to upload "
                                "this model.")
                     .arg(model));
        QCOMPARE(rig.prompt()->getOrigin(), QStringLiteral("Binary list"));
        QCOMPARE(rig.prompt()->getLevel(), halvora::ErrorLevel::Info);
        QVERIFY(!rig.prompt()->property("buttonEnabled").toBool());
        QCOMPARE(rig.manager->pendingAppFile(), file);
    }

    // What is neither an ELF image nor an application file is not listed, and adds nothing to the folder.
    void refusesWhatIsNoBinary_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("just some text\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("application file magic only") << QByteArray(".AppFile");
        QTest::newRow("application file header cut short") << AppFileBytes::applicationFile({}).left(300);
    }
    void refusesWhatIsNoBinary()
    {
        QFETCH(QByteArray, bytes);
        BinaryListRig rig;
        const QString path = m_outside.filePath(QStringLiteral("junk.hapbf"));
        QVERIFY(ExternalTools::writeFile(path, bytes));
        rig.manager->pushElfBinaryFromFile(path);
        rig.manager->importAppBinary(QUrl::fromLocalFile(path));
        rig.manager->pushElfBinaryFromFile(m_outside.filePath(QStringLiteral("missing.elf")));
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 0);
        QCOMPARE(rig.manager->notificationKey(), 0);
        QVERIFY(rig.binaryFiles().isEmpty());
    }

    // A file handed over that is not there is said in the window, by whatever way it
    // came; nothing is listed.
    // A relative path handed over is not read in the folder the program was started
    // in, which holds a binary of that name: it is refused with its reason.
    void relativePathHandedOverIsRefused_data() { missingFileHandedOverIsSaid_data(); }
    void relativePathHandedOverIsRefused()
    {
        QFETCH(QString, source);
        QFETCH(QString, title);
        QTemporaryDir workingFolder;
        QVERIFY(QDir(workingFolder.path()).mkdir(QStringLiteral("Downloads")));
        QVERIFY(QFile::copy(elf(), workingFolder.filePath(QStringLiteral("Downloads/x.elf"))));
        const QString startedIn = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workingFolder.path()));
        const auto back = qScopeGuard([&startedIn] { QDir::setCurrent(startedIn); });
        BinaryListRig rig;
        ErrorHandler::instance()->clearNotifications();
        QSignalSpy failed(rig.manager.get(), &AppBinaryManager::importFailed);
        const QString relative = QStringLiteral("Downloads/x.elf");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("relative path"));
        if (source == QLatin1String("link"))
            rig.manager->pushElfBinaryFromUri(relative, QStringLiteral("1.0"), QStringLiteral("b1"), QString(), 0);
        else if (source == QLatin1String("file"))
            rig.manager->pushElfBinaryFromFile(relative);
        else
            rig.manager->uploadApbBinary(relative);
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Downloads/x.elf is a relative path; a file is taken only by its whole path, not in "
                                "the folder Halvora Lab was started in."));
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 1u);
        QCOMPARE(ErrorHandler::instance()->getNotificationList().constFirst()->getTitle(), title);
    }

    // Every spelling that reaches the folder the program was started in through the
    // program's own links (its working folder in /proc, under any of its names) is
    // refused by each way a file is handed over, naming where it really leads; a whole
    // path through a link of the user's own is taken.
    void pathsThroughTheProgramsOwnFolderAreRefused()
    {
        QTemporaryDir workingFolder;
        // "sub" stands at both levels, so that "sub/.." may come before either name.
        QVERIFY(QDir(workingFolder.path()).mkpath(QStringLiteral("Downloads/sub")));
        QVERIFY(QDir(workingFolder.path()).mkpath(QStringLiteral("sub")));
        QVERIFY(QFile::copy(elf(), workingFolder.filePath(QStringLiteral("Downloads/x.elf"))));
        const QString real = QFileInfo(workingFolder.filePath(QStringLiteral("Downloads/x.elf"))).canonicalFilePath();
        const QString startedIn = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workingFolder.path()));
        const auto back = qScopeGuard([&startedIn] { QDir::setCurrent(startedIn); });
        const QString pid = QString::number(::getpid());
        const QString tid = QString::number(::gettid());

        HALVORA_CHECK_RULE("a path through the program's own folder is refused, naming the real path", [&] {
            // How people and programs write their way into the working folder.
            const QStringList ways{QStringLiteral("/proc/self/cwd"),
                                   QStringLiteral("/proc/thread-self/cwd"),
                                   "/proc/" + pid + "/cwd",
                                   "/proc/" + pid + "/task/" + tid + "/cwd",
                                   QStringLiteral("/proc/self/task/") + tid + "/cwd",
                                   QStringLiteral("/proc/self/root/proc/self/cwd"),
                                   QStringLiteral("/proc/self/../self/cwd")};
            const int way = *rc::gen::inRange(0, int(ways.size()));
            RC_TAG(way == 0 ? "self" : way == 1 ? "thread-self" : way < 5 ? "a number" : "through another link");
            // Names in between that change nothing: ".", a repeated "/", a folder left again.
            QStringList names{QStringLiteral("Downloads"), QStringLiteral("x.elf")};
            const int extras = *rc::gen::inRange(0, 3);
            for (int extra = 0; extra < extras; ++extra) {
                const int at = *rc::gen::inRange(0, int(names.size()));
                const int kind = *rc::gen::inRange(0, 3);
                if (kind == 0)
                    names.insert(at, QStringLiteral("."));
                else if (kind == 1)
                    names.insert(at, QString());
                else
                    names.insert(at, QStringLiteral("sub/.."));
            }
            const QString path = ways.at(way) + '/' + names.join('/');
            const int source = *rc::gen::inRange(0, 3);

            BinaryListRig rig;
            ErrorHandler::instance()->clearNotifications();
            QSignalSpy failed(rig.manager.get(), &AppBinaryManager::importFailed);
            if (source == 0)
                rig.manager->pushElfBinaryFromUri(path, QStringLiteral("1.0"), QStringLiteral("b1"), QString(), 0);
            else if (source == 1)
                rig.manager->pushElfBinaryFromFile(path);
            else
                rig.manager->uploadApbBinary(path);
            RC_ASSERT(rig.importsDone());
            RC_ASSERT(rig.count() == 0);
            RC_ASSERT(failed.count() == 1);
            const QString said = failed.at(0).at(0).toString();
            RC_ASSERT(said.contains(real));
            RC_ASSERT(said.contains(QStringLiteral("a file is taken only by its whole path")));
        });

        // The same folder by a whole path that goes through a link of the user's own.
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(workingFolder.path(), elsewhere.filePath(QStringLiteral("project"))));
        BinaryListRig rig;
        QSignalSpy failed(rig.manager.get(), &AppBinaryManager::importFailed);
        rig.manager->pushElfBinaryFromFile(elsewhere.filePath(QStringLiteral("project/Downloads/x.elf")));
        QVERIFY(rig.importsDone());
        QCOMPARE(failed.count(), 0);
        QCOMPARE(rig.count(), 1);
    }

    void missingFileHandedOverIsSaid_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("title");
        QTest::newRow("link") << "link"
                              << "Importing binary failed";
        QTest::newRow("file opened with the program") << "file"
                                                      << "Importing binary failed";
        QTest::newRow("upload image") << "upload"
                                      << "Upload failed";
    }
    void missingFileHandedOverIsSaid()
    {
        QFETCH(QString, source);
        QFETCH(QString, title);
        BinaryListRig rig;
        ErrorHandler::instance()->clearNotifications();
        QSignalSpy failed(rig.manager.get(), &AppBinaryManager::importFailed);
        const QString missing = m_outside.filePath(QStringLiteral("gone.elf"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("gone.elf does not exist"));
        if (source == QLatin1String("link"))
            rig.manager->pushElfBinaryFromUri(missing, QStringLiteral("1.0"), QStringLiteral("b1"), QString(), 0);
        else if (source == QLatin1String("file"))
            rig.manager->pushElfBinaryFromFile(missing);
        else
            rig.manager->uploadApbBinary(missing);
        const QString message = QDir::toNativeSeparators(missing) + QStringLiteral(" does not exist.");
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), message);
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 1u);
        const AbstractNotification *warning = ErrorHandler::instance()->getNotificationList().constFirst();
        QCOMPARE(warning->getTitle(), title);
        QCOMPARE(warning->getMessage(), message);
        QCOMPARE(rig.count(), 0);
    }

    // A second binary with the build ID of a listed one is refused, and its new copy
    // is removed; a listed file imported again is not a duplicate.
    void duplicates_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("withDataFolder");
        QTest::addColumn<int>("listed");
        QTest::addColumn<bool>("warned");
        QTest::newRow("same build ID by link") << "link b1" << true << 1 << true;
        QTest::newRow("same build ID from the screen") << "screen b1" << true << 1 << true;
        QTest::newRow("another build ID") << "link b2" << true << 2 << false;
        QTest::newRow("same full-length build ID from the screen") << "screen full" << true << 1 << true;
        // The same bytes, name and version without a build ID are the listed binary too.
        QTest::newRow("both without build ID") << "link none" << true << 1 << false;
        QTest::newRow("the listed file again") << "listed file" << true << 1 << false;
        QTest::newRow("same build ID without the manager's data folder") << "link b1" << false << 1 << true;
    }
    void duplicates()
    {
        QFETCH(QString, second);
        QFETCH(bool, withDataFolder);
        QFETCH(int, listed);
        QFETCH(bool, warned);
        BinaryListRig rig(withDataFolder);
        QVERIFY(rig.manager->isReady());
        rig.manager->setAutoUpload(false); // the links only list their binaries: no upload to tell about
        const QByteArray fullId = "0123456789abcdef0123456789abcdef"; // fills the header's field
        const QByteArray firstId = second == QLatin1String("link none")     ? QByteArray()
                                   : second == QLatin1String("screen full") ? fullId
                                                                            : QByteArray("b1");
        rig.manager->pushElfBinaryFromUri(elf(), QStringLiteral("2.0"), QString::fromLatin1(firstId), QString());
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 1);
        const QString firstPath = rig.at(0)->filePath();
        ErrorHandler::instance()->clearNotifications();
        QTest::qWait(0);

        if (second == QLatin1String("link b1"))
            rig.manager->pushElfBinaryFromUri(elf(), QStringLiteral("2.0"), QStringLiteral("b1"), QString());
        else if (second == QLatin1String("link b2"))
            rig.manager->pushElfBinaryFromUri(elf(), QStringLiteral("2.0"), QStringLiteral("b2"), QString());
        else if (second == QLatin1String("link none"))
            rig.manager->pushElfBinaryFromUri(elf(), QStringLiteral("2.0"), QString(), QString());
        else if (second == QLatin1String("screen full"))
            rig.manager->importAppBinary(QUrl::fromLocalFile(outsideApplicationFile(QStringLiteral("balancer.hapbf"),
                                                                                    fullId, "balancer")));
        else if (second == QLatin1String("screen b1"))
            rig.manager->importAppBinary(QUrl::fromLocalFile(outsideApplicationFile(QStringLiteral("balancer.hapbf"),
                                                                                    "b1", "balancer")));
        else
            rig.manager->importAppBinary(QUrl::fromLocalFile(firstPath));

        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), listed);
        // The refused copy was the program's own: it is gone, and not to the user's trash.
        QCOMPARE(BinaryListRig::trashed(), QStringList());
        QVERIFY(QFile::exists(firstPath));
        QCOMPARE(rig.at(0)->filePath(), firstPath);
        QCOMPARE(rig.binaryFiles().size(), listed);
        const bool sawWarning = BinaryListRig::titles().contains(QStringLiteral("Importing binary failed"));
        QCOMPARE(sawWarning, warned);
        if (warned) {
            const AbstractNotification *warning = ErrorHandler::instance()->getNotificationList().constFirst();
            QCOMPARE(warning->getMessage(), QStringLiteral("Could not add the binary into the binary list. This "
                                                           "binary is already added to the binary list"));
            QCOMPARE(warning->getLevel(), halvora::ErrorLevel::Warning);
            QCOMPARE(warning->getOrigin(), QStringLiteral("Binary list"));
        }
        if (second == QLatin1String("listed file"))
            QVERIFY(rig.at(0)->getSelected());
    }

    // An application file of the name and version of a listed one, as a new build of
    // it is: another build goes in under a free name, as an ELF image does; the same
    // build again is refused for what it is; a refusal leaves no file behind.
    void applicationFileOfAListedName_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("firstBuild");
        QTest::addColumn<QByteArray>("secondBuild");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("warning");
        const QStringList both{"balancer[release 1.4.2-rc1]-1.hapbf", "balancer[release 1.4.2-rc1].hapbf"};
        const QStringList one{"balancer[release 1.4.2-rc1].hapbf"};
        const QString already = QStringLiteral("Could not add the binary into the binary list. This binary is "
                                               "already added to the binary list");
        QTest::newRow("another build, from the screen")
            << "screen" << QByteArray("b1") << QByteArray("b2") << both << QString();
        QTest::newRow("another build, from the file dialog")
            << "dialog" << QByteArray("b1") << QByteArray("b2") << both << QString();
        QTest::newRow("the same build, from the screen")
            << "screen" << QByteArray("b1") << QByteArray("b1") << one << already;
        QTest::newRow("the same build, from the file dialog")
            << "dialog" << QByteArray("b1") << QByteArray("b1") << one << already;
        // Without a build ID the same bytes are the same build: it stays listed once.
        QTest::newRow("neither with a build ID") << "screen" << QByteArray() << QByteArray() << one << QString();
    }
    void applicationFileOfAListedName()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, firstBuild);
        QFETCH(QByteArray, secondBuild);
        QFETCH(QStringList, files);
        QFETCH(QString, warning);
        BinaryListRig rig;
        rig.manager->setAutoUpload(false); // the file dialog's imports only list: no upload to tell about
        const auto import = [&](const QByteArray &build) {
            const QString path = outsideApplicationFile(QStringLiteral("balancer.hapbf"), build, "balancer");
            if (source == QLatin1String("screen"))
                rig.manager->importAppBinary(QUrl::fromLocalFile(path));
            else
                rig.manager->pushElfBinaryFromFile(path);
        };
        import(firstBuild);
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 1);
        ErrorHandler::instance()->clearNotifications();

        import(secondBuild);
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.binaryFiles(), files);
        QTRY_COMPARE(rig.count(), files.size());
        QCOMPARE(BinaryListRig::trashed(), QStringList());
        QStringList messages;
        for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList()) {
            if (notification->getLevel() == halvora::ErrorLevel::Warning)
                messages << notification->getMessage();
        }
        QCOMPARE(messages, warning.isEmpty() ? QStringList() : QStringList{warning});
        QStringList builds; // as the header keeps them, NUL-padded
        for (int row = 0; row < rig.count(); ++row)
            builds << QString::fromLatin1(rig.at(row)->buildId()).remove(QChar(0));
        builds.sort();
        QCOMPARE(builds.first(), QString::fromLatin1(firstBuild));
        QCOMPARE(builds.last(), QString::fromLatin1(secondBuild));
    }

    // A file handed again with the bytes, name and version of a listed binary is that
    // binary: nothing is copied, the listed row stands for it (a link's upload goes on
    // with it), and an import says it is listed already. Another build of the same
    // name and version goes in, under a name of its own.
    void sameFileAgain_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("otherBytes");
        for (const char *source : {"link", "dialog elf", "dialog hapbf", "screen"}) {
            QTest::addRow("%s, the same bytes", source) << source << false;
            QTest::addRow("%s, other bytes", source) << source << true;
        }
    }
    void sameFileAgain()
    {
        QFETCH(QString, source);
        QFETCH(bool, otherBytes);
        BinaryListRig rig;
        rig.manager->setAutoUpload(false);
        QDir outside(m_outside.path());
        const auto handOver = [&](int build) {
            QDir folder(outside.filePath(QStringLiteral("build%1").arg(build)));
            QVERIFY(folder.mkpath(QStringLiteral(".")));
            const bool elfSource = source == QLatin1String("link") || source == QLatin1String("dialog elf");
            const QString path = folder.filePath(elfSource ? QStringLiteral("model.elf")
                                                           : QStringLiteral("model.hapbf"));
            QFile::remove(path);
            if (elfSource) {
                QVERIFY(QFile::copy(elf(build == 1 ? QStringLiteral("two_segments") : QStringLiteral("appinfo")),
                                    path));
            } else {
                AppFileBytes::Fields fields;
                fields.buildId.clear();
                fields.appName = "model";
                QVERIFY(ExternalTools::writeFile(
                    path, AppFileBytes::applicationFile(fields, build == 1 ? m_elf : m_elf + QByteArray(16, 'x'))));
            }
            if (source == QLatin1String("link"))
                rig.manager->pushElfBinaryFromUri(path, QStringLiteral("2.0"), QString(), QString());
            else if (source == QLatin1String("screen"))
                rig.manager->importAppBinary(QUrl::fromLocalFile(path));
            else
                rig.manager->pushElfBinaryFromFile(path);
            QVERIFY(rig.importsDone());
        };
        handOver(1);
        QCOMPARE(rig.count(), 1);
        AppFile *first = rig.at(0);
        first->setSelected(false);
        const QStringList filesBefore = rig.binaryFiles();
        ErrorHandler::instance()->clearNotifications();
        rig.manager->setAutoUpload(true);

        for (int again = 0; again < 3; ++again)
            handOver(otherBytes ? 2 : 1);
        QCOMPARE(BinaryListRig::titles().contains(QStringLiteral("Importing binary failed")), false);
        if (otherBytes) {
            // The other build goes in once, and the rows tell the builds apart by their names.
            QCOMPARE(rig.count(), 2);
            QCOMPARE(rig.binaryFiles().size(), 2);
            QStringList names = rig.applicationNames();
            names.removeDuplicates();
            QCOMPARE(names.size(), 2);
            return;
        }
        QCOMPARE(rig.count(), 1);
        QCOMPARE(rig.at(0), first);
        QCOMPARE(rig.binaryFiles(), filesBefore);
        if (source == QLatin1String("link") || source.startsWith(QLatin1String("dialog")))
            QCOMPARE(rig.manager->pendingAppFile(), first); // the upload goes on with the listed row
        if (source == QLatin1String("screen"))
            QVERIFY(first->getSelected());
        if (source != QLatin1String("link")) {
            QStringList said;
            for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList()) {
                if (notification->getTitle() == QStringLiteral("Binary listed already"))
                    said << notification->getMessage();
            }
            QVERIFY2(!said.isEmpty() && said.first().contains(QStringLiteral("model")), qPrintable(said.join('\n')));
        }
    }

    // However long a link's version and a file's name, the binary goes in under a file
    // name the file system takes (255 bytes), another build of it too, and the list
    // keeps the version whole; the header keeps what its field holds.
    void longVersion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::newRow("300 characters") << "model" << QString(300, QLatin1Char('v'));
        QTest::newRow("300 two-byte characters") << "model" << QString(300, QChar(0xE9));
        QTest::newRow("200 three-byte characters") << "model" << QString(200, QChar(0x6F22));
        QTest::newRow("long name and version") << QString(240, QLatin1Char('n')) << QString(100, QLatin1Char('v'));
    }
    void longVersion()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        BinaryListRig rig;
        rig.manager->setAutoUpload(false);
        const QString first = m_outside.filePath(name + QStringLiteral(".elf"));
        QDir(m_outside.path()).mkpath(QStringLiteral("other"));
        const QString second = m_outside.filePath(QStringLiteral("other/") + name + QStringLiteral(".elf"));
        QFile::remove(first);
        QFile::remove(second);
        QVERIFY(QFile::copy(elf(), first) && QFile::copy(elf(QStringLiteral("appinfo")), second));
        rig.manager->pushElfBinaryFromUri(first, version, QString(), QString());
        rig.manager->pushElfBinaryFromUri(second, version, QString(), QString());
        QVERIFY(rig.importsDone());
        QVERIFY2(!BinaryListRig::titles().contains(QStringLiteral("Importing binary failed")),
                 qPrintable(ErrorHandler::instance()->getNotificationList().constFirst()->getMessage()));
        QCOMPARE(rig.count(), 2);
        for (const QString &file : rig.binaryFiles())
            QVERIFY2(QFile::encodeName(file).size() <= 255, qPrintable(file));
        QCOMPARE(rig.at(0)->getAppVersionNumber(), version);
        QCOMPARE(rig.at(1)->getAppVersionNumber(), version);

        rig.manager = std::make_unique<AppBinaryManager>(nullptr, *rig.folders);
        QVERIFY(rig.listed());
        QCOMPARE(rig.count(), 2);
        const QString stored = rig.at(0)->getAppVersionNumber();
        QVERIFY(!stored.isEmpty() && version.startsWith(stored));
    }

    // A link's version and a file's name reach the list as they came, but their format
    // characters are shown escaped, as the log shows them, and kept out of the name the
    // binary gets in the folder; the header keeps them as they were.
    void outsideTextIsShownAsItIs()
    {
        BinaryListRig rig;
        const QString source = m_outside.filePath(QStringLiteral("model\u202Egnp.elf"));
        QFile::remove(source);
        QVERIFY(QFile::copy(elf(), source));
        const QString version = QStringLiteral("\u202E\u6F22\u00FC exe.png \u2066x\u2069\u200B\uFEFF");
        rig.manager->pushElfBinaryFromUri(source, version, QStringLiteral("b1"), QString());
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 1);

        QCOMPARE(rig.binaryFiles(), QStringList{"model_gnp[_\u6F22\u00FC exe.png _x___].hapbf"});
        // What the list screen reads.
        QSortFilterProxyModel *list = rig.manager->getAppBinaryList();
        const QModelIndex row = list->index(0, 0);
        const auto role = [&](const char *name) {
            return list->data(row, rig.manager->appFiles()->roleForName(name)).toString();
        };
        QCOMPARE(role("appVersionNumber"), QStringLiteral("\\u202e\u6F22\u00FC exe.png \\u2066x\\u2069\\u200b\\ufeff"));
        QCOMPARE(role("applicationName"), QStringLiteral("model\\u202egnp"));
        QCOMPARE(rig.at(0)->getAppVersionNumber(), version);

        // Read back from the folder, the header still holds them.
        rig.manager = std::make_unique<AppBinaryManager>(nullptr, *rig.folders);
        QVERIFY(rig.listed());
        QCOMPARE(rig.count(), 1);
        QCOMPARE(rig.at(0)->getAppVersionNumber(), version);
        QCOMPARE(rig.at(0)->getApplicationName(), QStringLiteral("model\u202Egnp"));
    }

    // A link whose "file" is empty names nothing: the user is told so, not that a file
    // of no name does not exist.
    void linkNamingNoFile()
    {
        BinaryListRig rig;
        ErrorHandler::instance()->clearNotifications();
        QSignalSpy failed(rig.manager.get(), &AppBinaryManager::importFailed);
        QTest::ignoreMessage(QtWarningMsg, "The link names no file.");
        rig.manager->pushElfBinaryFromUri(QString(), QStringLiteral("N/A"), QString(), QString(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("The link names no file."));
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), 1u);
        const AbstractNotification *warning = ErrorHandler::instance()->getNotificationList().constFirst();
        QCOMPARE(warning->getTitle(), QStringLiteral("Importing binary failed"));
        QCOMPARE(warning->getMessage(), QStringLiteral("The link names no file."));
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 0);
    }

    // Files that arrive or go outside the program join or leave the list without a
    // prompt, and no number of rescans leaves objects behind.
    void followsTheFolder()
    {
        BinaryListRig rig;
        QVERIFY(rig.manager->isWatching());
        rig.manager->setAutoUpload(false); // the link only lists its binary: no upload to tell about
        rig.manager->pushElfBinaryFromUri(elf(), QStringLiteral("1.0"), QStringLiteral("b1"), QString());
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 1);
        ErrorHandler::instance()->clearNotifications();
        QTRY_COMPARE(rig.manager->notificationKey(), 0);
        AppFile *pushed = rig.at(0);
        pushed->setSelected(true);

        QVERIFY(QFile::copy(outsideApplicationFile(QStringLiteral("from outside.hapbf"), "b2", "copied"),
                            rig.binaries().filePath(QStringLiteral("from outside.hapbf"))));
        QTRY_COMPARE(rig.count(), 2);
        QCOMPARE(rig.applicationNames(), (QStringList{"copied", "two_segments"}));
        QCOMPARE(rig.manager->notificationKey(), 0);
        QVERIFY(BinaryListRig::titles().isEmpty());
        // The entry that stayed is the same, with its selection.
        QVERIFY(rig.manager->appFiles()->indexOf(pushed) >= 0);
        QVERIFY(pushed->getSelected());

        // A duplicate that arrives from outside is listed too: only the program's own
        // imports are checked. A push after the rescan still is.
        QVERIFY(QFile::copy(outsideApplicationFile(QStringLiteral("twin.hapbf"), "b2", "twin"),
                            rig.binaries().filePath(QStringLiteral("twin.hapbf"))));
        QTRY_COMPARE(rig.count(), 3);
        rig.manager->pushElfBinaryFromUri(elf(), QStringLiteral("1.0"), QStringLiteral("b2"), QString());
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 3);
        QVERIFY(BinaryListRig::titles().contains(QStringLiteral("Importing binary failed")));
        QTRY_COMPARE(rig.count(), 3);

        // An ELF image under the name of an application file is left alone: it is not
        // imported into the folder it already lies in.
        const QStringList filesBefore = rig.binaryFiles();
        QVERIFY(QFile::copy(elf(), rig.binaries().filePath(QStringLiteral("stray.hapbf"))));
        QTest::qWait(300);
        rig.manager->handleFolderChanged();
        QCOMPARE(rig.count(), 3);
        QStringList expected = filesBefore;
        expected << QStringLiteral("stray.hapbf");
        expected.sort();
        QCOMPARE(rig.binaryFiles(), expected);
        QVERIFY(QFile::remove(rig.binaries().filePath(QStringLiteral("stray.hapbf"))));

        QVERIFY(QFile::remove(rig.binaries().filePath(QStringLiteral("from outside.hapbf"))));
        QTRY_COMPARE(rig.count(), 2);
        QCOMPARE(rig.applicationNames(), (QStringList{"twin", "two_segments"}));

        // Rescans keep no objects of their own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto objects = [&] { return rig.manager->findChildren<AppFile *>().size(); };
        const qsizetype before = objects();
        QCOMPARE(before, 2);
        for (int i = 0; i < 20; ++i)
            rig.manager->handleFolderChanged();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(objects(), before);
        QCOMPARE(rig.count(), 2);
    }

    // A file replaced under the same name is read again.
    void rereadsAReplacedFile()
    {
        BinaryListRig rig;
        const QString inside = rig.binaries().filePath(QStringLiteral("model.hapbf"));
        QVERIFY(QFile::copy(outsideApplicationFile(QStringLiteral("a.hapbf"), "b1", "first"), inside));
        QTRY_COMPARE(rig.count(), 1);
        QCOMPARE(rig.at(0)->getApplicationName(), QStringLiteral("first"));
        AppFileBytes::Fields fields;
        fields.appName = "second";
        const QString replacement = m_outside.filePath(QStringLiteral("b.hapbf"));
        QVERIFY(ExternalTools::writeFile(replacement,
                                         AppFileBytes::applicationFile(fields, m_elf + QByteArray(100, 'x'))));
        QVERIFY(QFile::remove(inside) && QFile::copy(replacement, inside));
        QTRY_COMPARE(rig.count() == 1 ? rig.at(0)->getApplicationName() : QString(), QStringLiteral("second"));
    }

    // Deleting a row's file, and removing them all: the files go to the trash and the
    // entries leave.
    void removal()
    {
        BinaryListRig rig;
        rig.manager->pushElfBinaryFromUri(elf(), QStringLiteral("1"), QStringLiteral("b1"), QString());
        rig.manager->pushElfBinaryFromUri(elf(QStringLiteral("appinfo")), QStringLiteral("2"), QStringLiteral("b2"),
                                          QString());
        rig.manager->pushElfBinaryFromUri(elf(QStringLiteral("plain_link")), QStringLiteral("3"), QStringLiteral("b3"),
                                          QString());
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 3);

        AppFile *first = rig.at(0);
        const QString firstName = QFileInfo(first->filePath()).fileName();
        first->deleteAppFile();
        QCOMPARE(rig.count(), 2);
        QCOMPARE(BinaryListRig::trashed(), QStringList{firstName});

        QSignalSpy listChanged(rig.manager.get(), &AppBinaryManager::AppBinaryListChanged);
        rig.manager->removeAll();
        QCOMPARE(rig.count(), 0);
        QVERIFY(rig.binaryFiles().isEmpty());
        QCOMPARE(BinaryListRig::trashed().size(), 3);
        QVERIFY(!listChanged.isEmpty());
        // The folder is still followed.
        QVERIFY(QFile::copy(outsideApplicationFile(QStringLiteral("late.hapbf"), "b9", "late"),
                            rig.binaries().filePath(QStringLiteral("late.hapbf"))));
        QTRY_COMPARE(rig.count(), 1);
    }

    void sortsAndFilters()
    {
        BinaryListRig rig;
        // Three sizes: the ELF fixtures differ in length.
        rig.manager->pushElfBinaryFromUri(elf(), QStringLiteral("1"), QStringLiteral("b1"), QString());
        rig.manager->pushElfBinaryFromUri(elf(QStringLiteral("appinfo")), QStringLiteral("2"), QStringLiteral("b2"),
                                          QString());
        rig.manager->pushElfBinaryFromUri(elf(QStringLiteral("plain_link")), QStringLiteral("3"), QStringLiteral("b3"),
                                          QString());
        QVERIFY(rig.importsDone());
        QSortFilterProxyModel *list = rig.manager->getAppBinaryList();
        const auto column = [&](const char *role) {
            QList<QVariant> values;
            const int r = rig.manager->appFiles()->roleForName(role);
            for (int row = 0; row < list->rowCount(); ++row)
                values << list->index(row, 0).data(r);
            return values;
        };
        const auto sizes = [&] {
            QList<qint64> values;
            for (const QVariant &v : column("fileSizeBytes"))
                values << v.toLongLong();
            return values;
        };

        rig.manager->setSortColumn("fileSizeBytes", Qt::AscendingOrder);
        QList<qint64> ascending = sizes();
        QVERIFY(std::is_sorted(ascending.cbegin(), ascending.cend()));
        rig.manager->setSortColumn("fileSizeBytes", Qt::DescendingOrder);
        QList<qint64> descending = sizes();
        QVERIFY(std::is_sorted(descending.crbegin(), descending.crend()));
        QVERIFY(ascending != descending);

        rig.manager->setFilterQuery(QStringLiteral("IN"));
        QCOMPARE(list->rowCount(), 2);
        rig.manager->setFilterQuery(QStringLiteral("*link*"));
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(column("applicationName"), QList<QVariant>{QStringLiteral("plain_link")});
        // Brackets stand for themselves: a second binary of a name carries its counter
        // in them.
        for (const QString &query : {QStringLiteral("appinfo[2]"), QStringLiteral("[2]"), QStringLiteral("?2]")}) {
            rig.manager->setFilterQuery(query);
            QCOMPARE(list->rowCount(), 1);
            QCOMPARE(list->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("appinfo[2]"));
        }
        rig.manager->setFilterQuery(QString());
        QCOMPARE(list->rowCount(), 3);
        // A name that is no role sorts by the display role, the file name.
        rig.manager->setSortColumn("noSuchRole", Qt::AscendingOrder);
        QCOMPARE(list->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("appinfo[2]"));
    }

    void binaryNameByBuildId_data()
    {
        QTest::addColumn<QByteArray>("buildId");
        QTest::addColumn<QString>("name");
        QTest::newRow("listed") << QByteArray("b2") << "appinfo";
        QTest::newRow("not listed") << QByteArray("b9") << "";
        QTest::newRow("a prefix is no match") << QByteArray("b") << "";
        QTest::newRow("empty matches no binary without one") << QByteArray() << "";
    }
    void binaryNameByBuildId()
    {
        QFETCH(QByteArray, buildId);
        QFETCH(QString, name);
        BinaryListRig rig;
        rig.manager->pushElfBinaryFromUri(elf(), QStringLiteral("1"), QString(), QString());
        rig.manager->pushElfBinaryFromUri(elf(QStringLiteral("appinfo")), QStringLiteral("2"), QStringLiteral("b2"),
                                          QString());
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.manager->getBinaryNameByBuildID(buildId), name);
    }

    void showsTheFolder()
    {
        BinaryListRig rig;
        QList<QUrl> opened;
        rig.manager->setFolderOpener([&](const QUrl &url) {
            opened << url;
            return true;
        });
        QCOMPARE(rig.manager->openExplorerWindowBinaries(), 1);
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(rig.manager->binariesFolder())});
        rig.manager->setFolderOpener([](const QUrl &) { return false; });
        QCOMPARE(rig.manager->openExplorerWindowBinaries(), 0);
    }

    void targetTypeOfBoard_data()
    {
        QTest::addColumn<int>("extendedType");
        QTest::addColumn<int>("index");
        QTest::newRow("no shield") << int(ostdevice::NoShield) << 3;
        QTest::newRow("last shield") << int(ostdevice::ShieldX9) << 3;
        QTest::newRow("industrial") << int(ostdevice::Industrial) << 4;
        QTest::newRow("evaluation kit") << int(ostdevice::EVK) << 1;
        QTest::newRow("development board") << int(ostdevice::ZeltoDevboard) << 2;
        QTest::newRow("Tavrin") << int(ostdevice::Tavrin) << 5;
        QTest::newRow("Tavrin 1.4") << int(ostdevice::Tavrin_v1_4) << 5;
        QTest::newRow("Kiro") << int(ostdevice::Kiro_v1_0) << 5;
        QTest::newRow("rugged") << int(ostdevice::Rugged) << 6;
        QTest::newRow("Bexlin") << int(ostdevice::Bexlin) << 7;
        QTest::newRow("test board") << int(ostdevice::TestBoard) << 0;
        QTest::newRow("CES") << int(ostdevice::Zelto_CES) << 0;
        QTest::newRow("read error") << int(ostdevice::ReadError) << 0;
        QTest::newRow("test extension") << int(ostdevice::KestraTestExtension) << 0;
        QTest::newRow("beyond") << 23 << 0;
    }
    void targetTypeOfBoard()
    {
        QFETCH(int, extendedType);
        QFETCH(int, index);
        QCOMPARE(UploadFlow::targetTypeIndexOfBoard(extendedType), index);
    }

    void firmwareNumber_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("number");
        QTest::newRow("three parts") << "2.5.0" << 0;
        QTest::newRow("two parts") << "2.5" << 0;
        QTest::newRow("a number") << "7" << 7;
        QTest::newRow("undefined") << "Undefined" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void firmwareNumber()
    {
        QFETCH(QString, version);
        QFETCH(int, number);
        QCOMPARE(UploadFlow::firmwareNumberOf(version), number);
    }

    void autoUploadSetting()
    {
        BinaryListRig rig;
        QVERIFY(rig.manager->getAutoUploadState());
        QSignalSpy changed(rig.manager.get(), &AppBinaryManager::AutoUploadStateChanged);
        rig.manager->setProperty("autoUploadState", false);
        rig.manager->setAutoUpload(false);
        QCOMPARE(changed.size(), 2); // also when unchanged
        QVERIFY(!rig.manager->getAutoUploadState());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_AppBinaryManager)
#include "tst_AppBinaryManager.moc"
