#include "AppBinaryManager.h"
#include "AppFile.h"
#include "AppFileHeader.h"
#include "ElfImage.h"
#include "ErrorHandler.h"
#include "EventLoopWatch.h"
#include "FileDialogHandler.h"
#include "LogCapture.h"
#include "RegisteredTest.h"
#include "main_Application.h"

#include "support/Readelf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQmlContext>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A refusal that waited for a writer to the named pipe, or read the file it refuses,
// takes tens of seconds; one made at once, well under this even on a busy machine.
constexpr qint64 RefusalLimitMs = 10000;
// How long the stand-in writer waits before it opens the named pipe.
constexpr int PipeWriterDelayMs = 30000;

} // namespace

// The roads by which binaries reach the binary list in the running program: a
// "halvora:upload_app" link and a file chosen in the file dialog.
class tst_BinaryImportRoutes : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The ELF fixture under a name with characters that travel percent-encoded.
    QString awkwardlyNamedElf()
    {
        const QString path = m_dir.filePath(QStringLiteral("my model [v2] & co.elf"));
        if (!QFile::exists(path))
            QFile::copy(elfFixture(QStringLiteral("two_segments.elf")), path);
        return path;
    }

    // The first bytes of an ELF file: its header with the given class, type and machine.
    static QByteArray elfHeader(char elfClass, quint16 type, quint16 machine)
    {
        QByteArray header(64, '\0');
        header.replace(0, 4,
                       "\x7F"
                       "ELF");
        header[4] = elfClass;
        header[5] = 1; // little-endian
        header[6] = 1;
        header[16] = char(type);
        header[18] = char(machine);
        return header;
    }

    // Hands the file to the program by one road: "link", "dialog" or the list's own "list".
    static void importBy(main_Application &app, const QString &route, const QString &path)
    {
        if (route == QLatin1String("link"))
            app.uriReceived(QUrl(QStringLiteral("halvora:upload_app?file=%1&version=7")
                                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(path)))));
        else if (route == QLatin1String("dialog"))
            app.fileDialogHandler()->fileDialogUrlReceived(QUrl::fromLocalFile(path));
        else
            app.appBinaryManager()->importAppBinary(QUrl::fromLocalFile(path));
    }

    static bool write(const QString &path, const QByteArray &bytes, qint64 size = -1)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && (size < 0 || file.resize(size));
    }

private slots:
    void binManagerForQml()
    {
        main_Application app(nullptr, qApp);
        QVERIFY(app.appBinaryManager());
        QCOMPARE(app.appBinaryManager()->parent(), &app);
        QCOMPARE(app.engine().rootContext()->contextProperty(QStringLiteral("binManager")).value<QObject *>(),
                 app.appBinaryManager());
    }

    void routes_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("buildId");
        QTest::addColumn<QString>("deviceType");
        QTest::addColumn<quint32>("flags");
        QTest::newRow("link with every item") << "link"
                                              << "release 2.0 (beta)" << QByteArray("0a1b") << "Zelto Rugged" << 5u;
        QTest::newRow("link with the file only") << "link file only"
                                                 << "N/A" << QByteArray() << "Any board" << 0u;
        QTest::newRow("ELF from the file dialog") << "dialog"
                                                  << "" << QByteArray() << "Any board" << 0u;
    }
    void routes()
    {
        QFETCH(QString, route);
        QFETCH(QString, version);
        QFETCH(QByteArray, buildId);
        QFETCH(QString, deviceType);
        QFETCH(quint32, flags);
        main_Application app(nullptr, qApp);
        AppBinaryManager *manager = app.appBinaryManager();
        QVERIFY(QTest::qWaitFor([manager] { return !manager->isListing(); }, 60000));
        manager->removeAll();
        QCOMPARE(manager->appFiles()->count(), 0);
        const QString elf = awkwardlyNamedElf();
        const QByteArray file = QUrl::toPercentEncoding(elf);
        if (route == QLatin1String("link"))
            app.uriReceived(QUrl(QStringLiteral("halvora:upload_app?file=%1&version=%2&build=0a1b&boardType="
                                                "Zelto_Rugged&flags=5")
                                     .arg(QString::fromLatin1(file),
                                          QString::fromLatin1(QUrl::toPercentEncoding(version)))));
        else if (route == QLatin1String("link file only"))
            app.uriReceived(QUrl(QStringLiteral("halvora:upload_app?file=") + QString::fromLatin1(file)));
        else
            app.fileDialogHandler()->fileDialogUrlReceived(QUrl::fromLocalFile(elf));

        // An import copies and reads the file on a worker: seconds on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(!manager->isImporting(), 60000);
        QCOMPARE(manager->appFiles()->count(), 1);
        const AppFile *listed = manager->appFiles()->at(0);
        QCOMPARE(listed->getApplicationName(), QStringLiteral("my model [v2] & co"));
        QCOMPARE(listed->getAppVersionNumber(), version);
        QCOMPARE(listed->buildId(), buildId);
        QCOMPARE(listed->getDeviceType(), deviceType);
        QCOMPARE(listed->flags(), flags);
        QVERIFY(QFile::exists(listed->filePath()));
        QCOMPARE(QFileInfo(listed->filePath()).absolutePath(), manager->binariesFolder());
    }

    // What no road may bring in: anything but a regular file (opening a named pipe
    // would wait for a writer for good), a file beyond an application file's size, and
    // an ELF file that does not run on the board (a system library was taken in, one
    // copy for each version named in a link). Each is refused at once, before its
    // bytes are read, and the user is told why.
    void hostileFilesAreRefused_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // in the warning posted to the user
        for (const char *route : {"link", "dialog"}) {
            QTest::addRow("named pipe, %s", route) << route << "fifo"
                                                   << "is a named pipe, not a file";
            QTest::addRow("folder, %s", route) << route << "folder"
                                               << "is a folder, not a file";
            QTest::addRow("ELF file of 64 GB, %s", route) << route << "huge"
                                                          << "is larger than";
            QTest::addRow("x86-64 shared library, %s", route)
                << route << "x86-64"
                << "is a 64-bit shared library for x86-64; only 32-bit ARM executables";
            QTest::addRow("32-bit ARM object file, %s", route)
                << route << "arm object"
                << "is a 32-bit object file for ARM; only 32-bit ARM executables";
            QTest::addRow("64-bit ARM executable, %s", route) << route << "aarch64"
                                                              << "is a 64-bit executable for 64-bit ARM";
        }
    }
    void hostileFilesAreRefused()
    {
        QFETCH(QString, route);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        main_Application app(nullptr, qApp);
        AppBinaryManager *manager = app.appBinaryManager();
        QVERIFY(QTest::qWaitFor([manager] { return !manager->isListing(); }, 60000));
        manager->removeAll();
        ErrorHandler::instance()->clearNotifications();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("model.elf"));
        std::unique_ptr<QThread> unblocker;
        QSemaphore imported;
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            // Should the import open the pipe and wait, a writer lets it go on after a
            // while, so that the test fails instead of hanging.
            unblocker.reset(QThread::create([path, &imported] {
                if (imported.tryAcquire(1, PipeWriterDelayMs))
                    return;
                const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }));
            unblocker->start();
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("huge")) {
            QVERIFY(write(path, elfHeader(1, 2, 40), 64LL << 30)); // sparse: no disk taken
        } else if (kind == QLatin1String("x86-64")) {
            QVERIFY(write(path, elfHeader(2, 3, 62) + QByteArray(4096, 'x')));
        } else if (kind == QLatin1String("arm object")) {
            QVERIFY(write(path, elfHeader(1, 1, 40) + QByteArray(4096, 'x')));
        } else {
            QVERIFY(write(path, elfHeader(2, 2, 183) + QByteArray(4096, 'x')));
        }

        LogCapture log(LogCapture::everyLine());
        QElapsedTimer clock;
        clock.start();
        importBy(app, route, path);
        const qint64 took = clock.elapsed();
        imported.release();
        if (unblocker)
            unblocker->wait();

        QVERIFY2(took < RefusalLimitMs, qPrintable(QStringLiteral("the import held the thread for %1 ms").arg(took)));
        QCOMPARE(manager->appFiles()->count(), 0);
        QCOMPARE(QDir(manager->binariesFolder()).entryList(QDir::Files), QStringList());
        const NotificationList posted = ErrorHandler::instance()->getNotificationList();
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first()->getTitle(), QStringLiteral("Importing binary failed"));
        QVERIFY2(posted.first()->getMessage().contains(reason), qPrintable(posted.first()->getMessage()));
        QVERIFY2(posted.first()->getMessage().startsWith(QStringLiteral("model.elf ")),
                 qPrintable(posted.first()->getMessage()));
    }

    // The largest binary the list takes is read and copied off the window's thread: the
    // window goes on drawing and answering while it comes in, whichever road brings it.
    // The call that hands the file in returns with the import under way, and the
    // thread's event loop turns again and again before it ends (a copy on the thread
    // would be one long turn). How long the thread worked at a stretch is reported.
    void largestBinaryKeepsTheWindowResponsive_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("link") << "link";
        QTest::newRow("file dialog") << "dialog";
        QTest::newRow("binary list import") << "list";
    }
    void largestBinaryKeepsTheWindowResponsive()
    {
        QFETCH(QString, route);
        main_Application app(nullptr, qApp);
        AppBinaryManager *manager = app.appBinaryManager();
        QVERIFY(QTest::qWaitFor([manager] { return !manager->isListing(); }, 60000));
        manager->removeAll();
        ErrorHandler::instance()->clearNotifications();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("large model.elf"));
        // An ARM executable that a board takes, as large as an ELF image may be: the
        // fixture, and zeros after it up to that size; sparse: no disk taken.
        QFile fixture(elfFixture(QStringLiteral("two_segments.elf")));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QVERIFY(write(path, fixture.readAll(), ElfImage::kMaximumFileSize));

        EventLoopWatch watch;
        watch.startMeasuring();
        QElapsedTimer clock;
        clock.start();
        importBy(app, route, path);
        QVERIFY(manager->isImporting());
        const qint64 ticksAtStart = watch.ticks();
        qint64 ticksWhileImporting = 0;
        // As the application runs: in an event loop, not in QTest's waits, which sleep.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (manager->isImporting())
                ticksWhileImporting = watch.ticks() - ticksAtStart;
            if (manager->appFiles()->count() > 0 || clock.elapsed() > 600000)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        const qint64 tookMs = clock.elapsed();
        qInfo("%s: listed after %lld ms, over %lld turns of the event loop; the thread was held up at most %lld ms, "
              "of which it worked %lld ms",
              qPrintable(route), tookMs, ticksWhileImporting, qlonglong(watch.longestLateness().count()),
              qlonglong(watch.longestBusySpell().count()));

        QCOMPARE(manager->appFiles()->count(), 1);
        const AppFile *listed = manager->appFiles()->at(0);
        QCOMPARE(listed->getFileSizeBytes(), AppFileHeader::kCurrentLength + ElfImage::kMaximumFileSize);
        QCOMPARE(QFileInfo(listed->filePath()).size(), listed->getFileSizeBytes());
        QVERIFY2(
            ticksWhileImporting >= 3,
            qPrintable(QStringLiteral("the event loop turned %1 times during the import").arg(ticksWhileImporting)));
        // What the user sees comes in the order it did: the entry, then the prompt for it.
        QCOMPARE(ErrorHandler::instance()->getNotificationList().size(), 1);
        QCOMPARE(ErrorHandler::instance()->getNotificationList().first()->getTitle(),
                 QStringLiteral("Connect device to upload model"));
        QFile::remove(listed->filePath());
    }

    // A NUL in the link's file name would name another file once it reaches the
    // system: the link is refused, and the user is told as for every other refusal.
    void linkWithANulInTheFileNameIsRefused_data()
    {
        QTest::addColumn<QString>("before"); // the percent-encoded text before the NUL
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("shown"); // the name the notification gives
        const QString elf = QString::fromLatin1(QUrl::toPercentEncoding(awkwardlyNamedElf()));
        QTest::newRow("after the name") << elf << ".txt"
                                        << "my model [v2] & co.elf";
        QTest::newRow("inside the name") << elf.chopped(4) << ".elf"
                                         << "my model [v2] & co";
        QTest::newRow("first") << "" << elf << "";
    }
    void linkWithANulInTheFileNameIsRefused()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        main_Application app(nullptr, qApp);
        AppBinaryManager *manager = app.appBinaryManager();
        QVERIFY(QTest::qWaitFor([manager] { return !manager->isListing(); }, 60000));
        manager->removeAll();
        ErrorHandler::instance()->clearNotifications();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("holds a NUL character"));
        app.uriReceived(QUrl(QStringLiteral("halvora:upload_app?file=") + before + QStringLiteral("%00") + after));
        QCOMPARE(manager->appFiles()->count(), 0);
        const NotificationList posted = ErrorHandler::instance()->getNotificationList();
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first()->getTitle(), QStringLiteral("Importing binary failed"));
        QCOMPARE(posted.first()->getLevel(), halvora::ErrorLevel::Warning);
        QCOMPARE(posted.first()->getMessage(),
                 QStringLiteral("The file named in the link (\"%1\" and more) holds a NUL character; nothing is "
                                "imported")
                     .arg(shown));
    }
};

HALVORA_TEST_MAIN(tst_BinaryImportRoutes)
#include "tst_BinaryImportRoutes.moc"
