#include "AppBinaryManager.h"
#include "AppFile.h"
#include "ErrorHandler.h"
#include "EventLoopWatch.h"
#include "ProcessorTime.h"
#include "RegisteredTest.h"

#include "support/AppFileBytes.h"
#include "support/BinaryListRig.h"
#include "support/ExternalTools.h"
#include "support/Readelf.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Makes a file or folder unwritable for everyone, the owner and root included, for as
// long as the object lives: permissions alone do not stop root, which runs the tests
// on some machines; the immutable attribute does.
class Unwritable
{
public:
    explicit Unwritable(QString path)
        : m_path(std::move(path))
    {
        m_made = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
    }
    ~Unwritable()
    {
        if (m_made)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
    }
    Unwritable(const Unwritable &) = delete;
    Unwritable &operator=(const Unwritable &) = delete;
    bool made() const { return m_made; }

private:
    QString m_path;
    bool m_made = false;
};

QStringList notifications(halvora::ErrorLevel level)
{
    QStringList list;
    for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList()) {
        if (notification->getLevel() == level)
            list << notification->getTitle() + QStringLiteral(": ") + notification->getMessage();
    }
    return list;
}

// Lets this process write no file larger than `bytes` while the object lives: a write
// past that fails (EFBIG) as one on a full disk does, and the signal it would raise is
// ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signalBefore = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signalBefore);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before = {};
    void (*m_signalBefore)(int) = nullptr;
};

} // namespace

// The binary list whatever state its folders are in: folders that cannot be made,
// that are read-only, removed or replaced while the program runs, and files in them
// that are no binaries.
class tst_BinaryLibraryFolders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_outside;
    QByteArray m_elf;

    QString outsideApplicationFile(const QString &name, const QByteArray &appName)
    {
        AppFileBytes::Fields fields;
        fields.buildId = QByteArray();
        fields.appName = appName;
        fields.targetTypeIndex = 0;
        const QString path = m_outside.filePath(name);
        return ExternalTools::writeFile(path, AppFileBytes::applicationFile(fields, m_elf + appName)) ? path
                                                                                                      : QString();
    }

    // Two binaries in the folder before the list is made again.
    void placeTwo(BinaryListRig &rig)
    {
        rig.manager.reset();
        QDir binaries(rig.root.filePath(QStringLiteral("home/HalvoraStudio/AppBinaries")));
        QVERIFY(binaries.mkpath(QStringLiteral(".")));
        QVERIFY(QFile::copy(outsideApplicationFile(QStringLiteral("a.hapbf"), "first"),
                            binaries.filePath(QStringLiteral("first.hapbf"))));
        AppFileBytes::Fields old;
        old.version = 2; // its header is brought up to date when it can be
        old.appName.clear();
        QVERIFY(ExternalTools::writeFile(binaries.filePath(QStringLiteral("second[1.0].hapbf")),
                                         AppFileBytes::applicationFile(old, m_elf)));
    }

private slots:
    void initTestCase()
    {
        m_elf = ExternalTools::readFile(elfFixture(QStringLiteral("two_segments.elf")));
        QVERIFY(m_elf.startsWith("\x7F"
                                 "ELF"));
    }

    void init() { BinaryListRig::emptyTrash(); }

    // A library of thousands of binaries is listed at start in a time that grows with
    // their count, not with its square: 3,000 took tens of seconds when every file read
    // resolved the path of every file already listed. The bound is on the work the
    // program did (its processor time, the system's work for it included), which a
    // loaded machine stretches less than the time on the clock: 3,000 took 18 to 42 s
    // beside two suites and four builds; their work is 7 to 10 s in this sanitized build,
    // more where a busy loop shares each core.
    void largeLibraryIsListedAtOnce()
    {
        constexpr int Binaries = 3000;
        BinaryListRig rig(false);
        rig.manager.reset();
        QDir binaries(rig.root.filePath(QStringLiteral("home/HalvoraStudio/AppBinaries")));
        QVERIFY(binaries.mkpath(QStringLiteral(".")));
        for (int i = 0; i < Binaries; ++i) {
            AppFileBytes::Fields fields;
            fields.buildId = QByteArray("build-") + QByteArray::number(i).rightJustified(26, '0');
            fields.appName = QByteArray("model") + QByteArray::number(i);
            QVERIFY(ExternalTools::writeFile(binaries.filePath(QStringLiteral("model%1.hapbf").arg(i)),
                                             AppFileBytes::applicationFile(fields, m_elf)));
        }
        QElapsedTimer clock;
        clock.start();
        const std::chrono::milliseconds workBefore = processorTime();
        rig.manager = std::make_unique<AppBinaryManager>(nullptr, *rig.folders);
        QVERIFY(rig.listed());
        const qint64 workMs = (processorTime() - workBefore).count();
        const qint64 listedMs = clock.elapsed();
        QCOMPARE(rig.count(), Binaries);
        qInfo("%d binaries listed in %lld ms, %lld ms of processor time", Binaries, listedMs, workMs);
        QVERIFY2(workMs < 30000,
                 qPrintable(QStringLiteral("%1 binaries took %2 ms of processor time").arg(Binaries).arg(workMs)));
    }

    // A library of large binaries does not hold the start: the list is made at once and
    // the files are read for their digests away from the window's thread; an import of
    // one of them waits until they are listed and is then known as the listed binary.
    void startsWhileItsBinariesAreRead()
    {
        constexpr int Binaries = 4;
        QThread *const windowThread = QThread::currentThread();
        std::atomic_int readOnWindowThread{0};
        QSemaphore letRead;
        // Each file's reading waits until the test lets it go, or 5 s.
        const AppFile::DigestReader heldReader = [&](const QString &path) {
            if (QThread::currentThread() == windowThread)
                ++readOnWindowThread;
            letRead.tryAcquire(1, 5000);
            return AppFile::readDigest(path);
        };
        BinaryListRig rig(false);
        rig.manager.reset();
        QDir binaries(rig.root.filePath(QStringLiteral("home/HalvoraStudio/AppBinaries")));
        QVERIFY(binaries.mkpath(QStringLiteral(".")));
        QStringList sources;
        for (int i = 0; i < Binaries; ++i) {
            const QString name = QStringLiteral("large%1.hapbf").arg(i);
            sources << outsideApplicationFile(name, "large" + QByteArray::number(i));
            QVERIFY(QFile::copy(sources.last(), binaries.filePath(name)));
        }

        QElapsedTimer clock;
        clock.start();
        rig.manager = std::make_unique<AppBinaryManager>(nullptr, *rig.folders, heldReader);
        const qint64 madeMs = clock.elapsed();
        QVERIFY2(readOnWindowThread == 0, qPrintable(QStringLiteral("%1 of %2 files were read on the window's "
                                                                    "thread; the list took %3 ms to make")
                                                         .arg(int(readOnWindowThread))
                                                         .arg(Binaries)
                                                         .arg(madeMs)));
        QVERIFY(rig.manager->isListing());
        rig.manager->importAppBinary(QUrl::fromLocalFile(sources.first()));
        QTest::qWait(50);
        QCOMPARE(rig.count(), 0);

        letRead.release(Binaries);
        QVERIFY(rig.listed());
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), Binaries);
        for (int row = 0; row < Binaries; ++row) {
            const QByteArray bytes = ExternalTools::readFile(rig.at(row)->filePath());
            QCOMPARE(rig.at(row)->digest(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        }
        QCOMPARE(rig.binaryFiles().size(), Binaries);
        QVERIFY(BinaryListRig::titles().contains(QStringLiteral("Binary listed already")));
        rig.manager.reset();
    }

    // The program that closes while its library is read does not wait for the files
    // still to read: each of these would take 300 ms.
    void closesWithoutReadingTheRest()
    {
        constexpr int Binaries = 10;
        std::atomic_int reads{0};
        const AppFile::DigestReader slowReader = [&](const QString &path) {
            ++reads;
            QThread::msleep(300);
            return AppFile::readDigest(path);
        };
        BinaryListRig rig(false);
        rig.manager.reset();
        QDir binaries(rig.root.filePath(QStringLiteral("home/HalvoraStudio/AppBinaries")));
        QVERIFY(binaries.mkpath(QStringLiteral(".")));
        for (int i = 0; i < Binaries; ++i) {
            const QString name = QStringLiteral("model%1.hapbf").arg(i);
            QVERIFY(QFile::rename(outsideApplicationFile(name, "model" + QByteArray::number(i)),
                                  binaries.filePath(name)));
        }
        rig.manager = std::make_unique<AppBinaryManager>(nullptr, *rig.folders, slowReader);
        QVERIFY(QTest::qWaitFor([&] { return reads > 0; }, 10000));
        rig.manager.reset();
        QVERIFY2(
            reads <= 2,
            qPrintable(
                QStringLiteral("%1 of %2 files were read after the program closed").arg(int(reads) - 1).arg(Binaries)));
    }

    // The manager's own data folder is used by nothing: that it cannot be made (its
    // parent is a file) leaves the list and its imports as they are.
    void listsWithoutItsDataFolder()
    {
        BinaryListRig rig(false);
        placeTwo(rig);
        rig.manager = std::make_unique<AppBinaryManager>(nullptr, *rig.folders);
        QVERIFY(rig.listed());
        QVERIFY(rig.manager->isReady());
        QVERIFY(rig.manager->isWatching());
        QCOMPARE(rig.applicationNames(), (QStringList{"first", "second"}));
        rig.manager->setAutoUpload(false);
        rig.manager->pushElfBinaryFromUri(elfFixture(QStringLiteral("appinfo.elf")), QStringLiteral("2.0"), QString(),
                                          QString());
        QVERIFY(rig.importsDone());
        QCOMPARE(rig.count(), 3);
    }

    // Binaries that can be read are listed, whether or not the folder or the files
    // could be written; an old header that cannot be brought up to date is read as it is.
    void listsWhatItCannotWrite_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("read-only files") << false;
        QTest::newRow("read-only folder and files") << true;
    }
    void listsWhatItCannotWrite()
    {
        QFETCH(bool, folder);
        BinaryListRig rig;
        placeTwo(rig);
        const QDir binaries(rig.root.filePath(QStringLiteral("home/HalvoraStudio/AppBinaries")));
        std::vector<std::unique_ptr<Unwritable>> locks;
        for (const QString &name : binaries.entryList(QDir::Files))
            locks.push_back(std::make_unique<Unwritable>(binaries.filePath(name)));
        if (folder)
            locks.push_back(std::make_unique<Unwritable>(binaries.path()));
        for (const auto &lock : locks) {
            if (!lock->made())
                QSKIP("chattr cannot make files immutable here");
        }
        rig.manager = std::make_unique<AppBinaryManager>(nullptr, *rig.folders);
        QVERIFY(rig.listed());
        QCOMPARE(rig.applicationNames(), (QStringList{"first", "second"}));
        rig.manager.reset();
        locks.clear();
    }

    // What lies in the folder and is no readable binary is left out, and the user is
    // told once which file it is and why.
    void namesWhatItLeavesOut()
    {
        BinaryListRig rig;
        placeTwo(rig);
        const QDir binaries(rig.root.filePath(QStringLiteral("home/HalvoraStudio/AppBinaries")));
        const QByteArray whole = ExternalTools::readFile(binaries.filePath(QStringLiteral("first.hapbf")));
        QVERIFY(ExternalTools::writeFile(binaries.filePath(QStringLiteral("cut.hapbf")), whole.left(400)));
        // 200 MB of zeros, as a sparse file: its first bytes already say it is no binary.
        QFile zeros(binaries.filePath(QStringLiteral("zeros.hapbf")));
        QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(200LL * 1024 * 1024));
        zeros.close();
        QVERIFY(QFile::copy(elfFixture(QStringLiteral("two_segments.elf")),
                            binaries.filePath(QStringLiteral("bare.hapbf"))));

        rig.manager = std::make_unique<AppBinaryManager>(nullptr, *rig.folders);
        QVERIFY(rig.listed());
        QCOMPARE(rig.applicationNames(), (QStringList{"first", "second"}));
        QStringList warnings = notifications(halvora::ErrorLevel::Warning);
        warnings.sort();
        QCOMPARE(warnings.size(), 3);
        QVERIFY2(warnings.at(0).contains(QStringLiteral("bare.hapbf")) && warnings.at(0).contains("ELF image"),
                 qPrintable(warnings.join('\n')));
        QVERIFY2(warnings.at(1).contains(QStringLiteral("cut.hapbf")), qPrintable(warnings.at(1)));
        QVERIFY2(warnings.at(2).contains(QStringLiteral("zeros.hapbf")), qPrintable(warnings.at(2)));
        for (const QString &warning : warnings)
            QVERIFY2(warning.startsWith(QStringLiteral("Binary not listed: ")), qPrintable(warning));

        // Once is enough: rescans of the same files say nothing more.
        ErrorHandler::instance()->clearNotifications();
        rig.manager->handleFolderChanged();
        rig.manager->handleFolderChanged();
        QCOMPARE(notifications(halvora::ErrorLevel::Warning), QStringList());
        QCOMPARE(rig.count(), 2);
    }

    // Every binary of the folder is listed whatever its name: one whose name starts
    // with a dot too; one whose name is not UTF-8 text, which cannot be opened by name,
    // is named in a notice, once.
    void listsOrNamesEveryFileWhateverItsName()
    {
        BinaryListRig rig;
        placeTwo(rig);
        const QDir binaries(rig.root.filePath(QStringLiteral("home/HalvoraStudio/AppBinaries")));
        QVERIFY(QFile::rename(binaries.filePath(QStringLiteral("second[1.0].hapbf")),
                              binaries.filePath(QStringLiteral(".second[1.0].hapbf"))));
        const QByteArray whole = ExternalTools::readFile(binaries.filePath(QStringLiteral("first.hapbf")));
        // The list takes a suffix whatever its letters' case, and so does the notice.
        for (const char *name : {"caf\xff.hapbf", "\xc3\x28.hapbf", "NOTE\xff.HAPBF"}) {
            const QByteArray path = QFile::encodeName(binaries.path()) + '/' + name;
            FILE *file = std::fopen(path.constData(), "wb");
            QVERIFY(file);
            std::fwrite(whole.constData(), 1, size_t(whole.size()), file);
            std::fclose(file);
        }

        rig.manager = std::make_unique<AppBinaryManager>(nullptr, *rig.folders);
        QVERIFY(rig.listed());
        QCOMPARE(rig.applicationNames(), (QStringList{".second", "first"}));
        QStringList warnings = notifications(halvora::ErrorLevel::Warning);
        warnings.sort();
        QCOMPARE(warnings,
                 (QStringList{"Binary not listed: NOTE\\xff.HAPBF is not listed: its name is not UTF-8 text, and "
                              "Halvora Lab opens files only by such names. Rename it to list it.",
                              "Binary not listed: \\xc3(.hapbf is not listed: its name is not UTF-8 text, and "
                              "Halvora Lab opens files only by such names. Rename it to list it.",
                              "Binary not listed: caf\\xff.hapbf is not listed: its name is not UTF-8 text, and "
                              "Halvora Lab opens files only by such names. Rename it to list it."}));
        ErrorHandler::instance()->clearNotifications();
        rig.manager->handleFolderChanged();
        QCOMPARE(notifications(halvora::ErrorLevel::Warning), QStringList());
    }

    // The binaries folder removed while the program runs is made again by the next
    // import, which is listed, and the folder is followed again.
    void makesTheFolderAgain()
    {
        BinaryListRig rig;
        rig.manager->setAutoUpload(false);
        QDir binaries(rig.manager->binariesFolder());
        QVERIFY(binaries.removeRecursively());
        QTRY_VERIFY(!QFileInfo::exists(binaries.path()));
        rig.manager->pushElfBinaryFromUri(elfFixture(QStringLiteral("two_segments.elf")), QStringLiteral("1.0"),
                                          QString(), QString());
        QVERIFY(rig.importsDone());
        QCOMPARE(notifications(halvora::ErrorLevel::Warning), QStringList());
        QCOMPARE(rig.count(), 1);
        QCOMPARE(rig.binaryFiles(), QStringList{"two_segments[1.0].hapbf"});
        QVERIFY(QFile::copy(outsideApplicationFile(QStringLiteral("late.hapbf"), "late"),
                            binaries.filePath(QStringLiteral("late.hapbf"))));
        QTRY_COMPARE(rig.count(), 2);
    }

    // An import that cannot be written says why on the screen, not only in the log.
    void saysWhyAnImportFails_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("cause");
        QTest::newRow("the folder is a file") << "file"
                                              << "is not a folder";
        QTest::newRow("the folder is read-only") << "read-only"
                                                 << "is read-only";
        // Files may grow no larger than 700 bytes (a header and a little more): each write past that fails as on a
        // full disk, with the system's cause.
        QTest::newRow("the disk is full") << "full"
                                          << "File too large";
    }
    void saysWhyAnImportFails()
    {
        QFETCH(QString, state);
        QFETCH(QString, cause);
        BinaryListRig rig;
        rig.manager->setAutoUpload(false);
        const QString folder = rig.manager->binariesFolder();
        std::unique_ptr<Unwritable> lock;
        if (state == QLatin1String("file")) {
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(ExternalTools::writeFile(folder, "not a folder"));
        } else if (state == QLatin1String("read-only")) {
            lock = std::make_unique<Unwritable>(folder);
            if (!lock->made())
                QSKIP("chattr cannot make folders immutable here");
        }
        const QString outside = outsideApplicationFile("x.hapbf", "x" + QByteArray(2000, 'x'));
        std::optional<FileSizeLimit> full;
        if (state == QLatin1String("full"))
            full.emplace(700);
        ErrorHandler::instance()->clearNotifications();
        for (const std::function<void()> &import : std::initializer_list<std::function<void()>>{
                 [&] { rig.manager->pushElfBinaryFromFile(elfFixture(QStringLiteral("two_segments.elf"))); },
                 [&] { rig.manager->importAppBinary(QUrl::fromLocalFile(outside)); }}) {
            ErrorHandler::instance()->clearNotifications();
            import();
            QVERIFY(rig.importsDone());
            const QStringList warnings = notifications(halvora::ErrorLevel::Warning);
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().startsWith(
                         QStringLiteral("Importing binary failed: Could not add the binary into the binary list."))
                         && warnings.first().contains(cause),
                     qPrintable(warnings.first()));
            QCOMPARE(rig.count(), 0);
            // What the failed write began is gone: nothing that a later start would
            // warn about, or whose name the next import would have to step around.
            if (state != QLatin1String("file"))
                QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        }
        full.reset();
        rig.manager.reset();
        lock.reset();
    }
    // A binary replaced by another build of the same size and modification time (a copy
    // that keeps times, a build that stamps a fixed time) is listed as the build it now
    // holds, however it was replaced: renamed over, written in place, copied by cp -p.
    void aBinaryReplacedKeepingSizeAndTimeIsListedAsItIs()
    {
        BinaryListRig rig;
        const QStringList ways{QStringLiteral("renamed over"), QStringLiteral("written in place"),
                               QStringLiteral("copied by cp -p")};
        for (int way = 0; way < ways.size(); ++way) {
            const QString source = outsideApplicationFile(QStringLiteral("build%1.hapbf").arg(way),
                                                          "old-build-" + QByteArray::number(way));
            QVERIFY(QFile::rename(source, rig.binaries().filePath(QFileInfo(source).fileName())));
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.applicationNames(), (QStringList{"old-build-0", "old-build-1", "old-build-2"}),
                                  30000);

        for (int way = 0; way < ways.size(); ++way) {
            const QString listed = rig.binaries().filePath(QStringLiteral("build%1.hapbf").arg(way));
            struct stat before
            {
            };
            QCOMPARE(::stat(QFile::encodeName(listed).constData(), &before), 0);
            const QString next = outsideApplicationFile(QStringLiteral("next%1.hapbf").arg(way),
                                                        "new-build-" + QByteArray::number(way));
            QCOMPARE(QFileInfo(next).size(), qint64(before.st_size));
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            if (way == 0) {
                const QString beside = rig.binaries().filePath(QStringLiteral(".next.tmp"));
                QVERIFY(QFile::copy(next, beside));
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(beside).constData(), times, 0), 0);
                QCOMPARE(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(listed).constData()), 0);
            } else if (way == 1) {
                QVERIFY(ExternalTools::writeFile(listed, ExternalTools::readFile(next)));
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(listed).constData(), times, 0), 0);
            } else {
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(next).constData(), times, 0), 0);
                QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-p"), next, listed}), 0);
            }
            struct stat after
            {
            };
            QCOMPARE(::stat(QFile::encodeName(listed).constData(), &after), 0);
            QVERIFY2(after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec
                         && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec,
                     qPrintable(ways.at(way) + ": the replacement did not keep size and time"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.applicationNames(), (QStringList{"new-build-0", "new-build-1", "new-build-2"}),
                                  30000);
        for (int row = 0; row < rig.count(); ++row) {
            const QByteArray bytes = ExternalTools::readFile(rig.at(row)->filePath());
            QCOMPARE(rig.at(row)->digest(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        }
    }

    // Binaries added to the folder while the program runs are read whole (for the
    // digest an upload checks) away from the window's thread: the thread keeps
    // answering while they are listed. Large files (sparse, so that they take no disk)
    // make the reading take seconds; the thread's own CPU time between two turns of its
    // loop shows the work it did without answering, whatever the machine's load.
    void readsAddedBinariesAwayFromTheWindow()
    {
        BinaryListRig rig;
        constexpr int kFiles = 4;
        constexpr qint64 kSize = 250LL * 1024 * 1024;
        QStringList sources;
        for (int i = 0; i < kFiles; ++i) {
            const QString path = outsideApplicationFile(QStringLiteral("big%1.hapbf").arg(i),
                                                        "big" + QByteArray::number(i));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(kSize));
            sources << path;
        }
        EventLoopWatch watch;
        watch.startMeasuring();
        for (const QString &source : sources)
            QVERIFY(QFile::rename(source, rig.binaries().filePath(QFileInfo(source).fileName())));
        // As the application runs: in its event loop, the folder's watch telling the change.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (rig.count() == kFiles && !rig.manager->isImporting())
                loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(180000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(rig.count(), kFiles);
        for (int row = 0; row < kFiles; ++row)
            QCOMPARE(rig.at(row)->digest().size(), 32);
        qInfo("The window's thread worked at most %lld ms without answering",
              qlonglong(watch.longestBusySpell().count()));
        QVERIFY2(watch.longestBusySpell() < std::chrono::seconds(2),
                 qPrintable(QStringLiteral("the window's thread worked %1 ms without answering")
                                .arg(watch.longestBusySpell().count())));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_BinaryLibraryFolders)
#include "tst_BinaryLibraryFolders.moc"
