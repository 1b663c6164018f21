#include "FolderListing.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QMutex>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void makeFile(const QString &path, const QByteArray &content = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// The names of the rows, in their order.
QStringList rowNames(const FolderListing &listing)
{
    QStringList names;
    for (int row = 0; row < listing.rowCount(); ++row)
        names << listing.data(listing.index(row), FolderListing::FileNameRole).toString();
    return names;
}

// Lets the continuations of readings that ended run.
void finishReadings()
{
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

} // namespace

class tst_FolderListing : public QObject
{
    Q_OBJECT

private slots:
    // Folders first, then the files the patterns take whatever the letters' case; hidden
    // entries, pipes and links that lead nowhere are no rows; each row has its size.
    void readsTheFolderAsTheListShowsIt()
    {
        QTemporaryDir folder;
        const QDir place(folder.path());
        for (const char *name : {"sub", "Zeta", ".hidden"})
            QVERIFY(place.mkdir(QLatin1String(name)));
        makeFile(place.filePath("b.HAPBF"), "0123456789");
        makeFile(place.filePath("a.hapbf"));
        makeFile(place.filePath("c.txt"));
        makeFile(place.filePath(".x.hapbf"));
        QVERIFY(QFile::link(place.filePath("sub"), place.filePath("link.hapbf")));
        QVERIFY(QFile::link(place.filePath("gone"), place.filePath("broken.hapbf")));
        QCOMPARE(::mkfifo(QFile::encodeName(place.filePath("pipe.hapbf")).constData(), 0600), 0);

        const FolderListing::Contents contents = FolderListing::read(folder.path(), {QStringLiteral("*.hapbf")});
        QStringList names;
        for (const FolderListing::Entry &entry : contents.entries)
            names << entry.name + (entry.isDir ? QStringLiteral("/") : QString());
        QCOMPARE(names, (QStringList{"link.hapbf/", "sub/", "Zeta/", "a.hapbf", "b.HAPBF"}));
        QCOMPARE(contents.entries.last().size, 10);
        QVERIFY(contents.entries.last().modified.isValid());
        QVERIFY(contents.problem.isEmpty());

        // No pattern: the folders alone, as a dialog that chooses a folder lists them.
        QStringList folders;
        for (const FolderListing::Entry &entry : FolderListing::read(folder.path(), {}).entries)
            folders << entry.name;
        QCOMPARE(folders, (QStringList{"link.hapbf", "sub", "Zeta"}));

        QVERIFY(FolderListing::shows(QStringLiteral("B.HapBf"), {QStringLiteral("*.hapbf")}));
        QVERIFY(!FolderListing::shows(QStringLiteral(".b.hapbf"), {QStringLiteral("*")}));
    }

    // The files a list cannot show, as their names are not UTF-8 text, are named escaped
    // for its notice, under the same name patterns as the list, whatever the case.
    void namesTheFilesTheListCannotShow()
    {
        QTemporaryDir folder;
        const std::initializer_list<const char *> names{"caf\xff.hapbf", "CAF\xff.HAPBF", "\xc3\x28.txt", "ok.hapbf"};
        // QTemporaryDir cannot remove what it cannot name.
        const auto removeNames = qScopeGuard([&] {
            for (const char *name : names)
                ::unlink((QFile::encodeName(folder.path()) + '/' + name).constData());
        });
        for (const char *name : names) {
            FILE *file = std::fopen((QFile::encodeName(folder.path()) + '/' + name).constData(), "wb");
            QVERIFY(file);
            std::fclose(file);
        }
        FolderListing::Contents contents = FolderListing::read(folder.path(), {QStringLiteral("*.hapbf")});
        QCOMPARE(contents.notShown, (QStringList{"CAF\\xff.HAPBF", "caf\\xff.hapbf"}));
        QCOMPARE(contents.entries.size(), 1);
        contents = FolderListing::read(folder.path(), {QStringLiteral("*")});
        QCOMPARE(contents.notShown, (QStringList{"CAF\\xff.HAPBF", "\\xc3(.txt", "caf\\xff.hapbf"}));
    }

    // A folder that is gone, or that cannot be read, says why.
    void saysWhyAFolderCannotBeRead()
    {
        QTemporaryDir folder;
        QCOMPARE(FolderListing::read(folder.filePath("gone"), {QStringLiteral("*")}).problem,
                 QStringLiteral("This folder is no longer there."));
        makeFile(folder.filePath("file"));
        QCOMPARE(FolderListing::read(folder.filePath("file"), {QStringLiteral("*")}).problem,
                 QStringLiteral("This is no folder."));
        if (::geteuid() == 0)
            QSKIP("root reads every folder");
        QVERIFY(QDir(folder.path()).mkdir("closed"));
        QVERIFY(QFile::setPermissions(folder.filePath("closed"), QFile::WriteOwner));
        QCOMPARE(FolderListing::read(folder.filePath("closed"), {QStringLiteral("*")}).problem,
                 QStringLiteral("This folder cannot be read: you have no permission to open it."));
    }

    // The rows of a folder left go at the moment it is left, and a reading of it that
    // ends after the next folder was listed never replaces that folder's rows. Each
    // reading runs away from the model's thread and its rows come in one reset.
    void aFolderLeftNeverStandsUnderTheNext()
    {
        QSemaphore releaseFirst;
        QSemaphore firstEnded;
        // Two readings run at once, each on a pool thread.
        QMutex readersGuard;
        QList<QThread *> readers;
        FolderListing listing;
        QAbstractItemModelTester tester(&listing, QAbstractItemModelTester::FailureReportingMode::QtTest);
        listing.setReader([&](const QString &folder, const QStringList &) {
            {
                const QMutexLocker lock(&readersGuard);
                readers << QThread::currentThread();
            }
            FolderListing::Contents contents;
            if (folder == QLatin1String("/first")) {
                releaseFirst.acquire();
                contents.entries = {{QStringLiteral("first.hapbf"), false, 1, {}}};
                firstEnded.release();
            } else if (folder == QLatin1String("/second")) {
                for (int i = 0; i < 20000; ++i)
                    contents.entries.append({QStringLiteral("second%1.hapbf").arg(i), false, 1, {}});
            } else {
                contents.entries = {{QStringLiteral("start.hapbf"), false, 1, {}}};
            }
            return contents;
        });
        QSignalSpy inserted(&listing, &QAbstractItemModel::rowsInserted);
        QStringList seen;
        connect(&listing, &FolderListing::listed, this, [&] {
            const QStringList names = rowNames(listing);
            seen << (names.isEmpty() ? QString() : names.first());
        });

        listing.setFolder(QUrl::fromLocalFile("/start"));
        QTRY_COMPARE(rowNames(listing), QStringList{"start.hapbf"});

        listing.setFolder(QUrl::fromLocalFile("/first"));
        QCOMPARE(listing.rowCount(), 0);
        QVERIFY(listing.isListing());
        listing.setFolder(QUrl::fromLocalFile("/second"));
        QCOMPARE(listing.rowCount(), 0);
        QTRY_VERIFY(!listing.isListing());
        QCOMPARE(listing.rowCount(), 20000);

        releaseFirst.release();
        QVERIFY(firstEnded.tryAcquire(1, 30000));
        finishReadings();
        QCOMPARE(listing.rowCount(), 20000);
        QCOMPARE(listing.data(listing.index(0), FolderListing::FileNameRole).toString(), "second0.hapbf");
        QVERIFY(!listing.isListing());
        QVERIFY2(!seen.contains("first.hapbf"), qPrintable(seen.join(',')));
        QCOMPARE(inserted.count(), 0);
        const QMutexLocker lock(&readersGuard);
        QCOMPARE(readers.size(), 3);
        for (QThread *thread : std::as_const(readers))
            QVERIFY(thread != listing.thread());
    }

    // A listing that goes while its folder is being read is left alone by that reading:
    // the file dialog closed during a slow read takes nothing down when the read ends.
    void aReadingThatOutlivesItsListingIsDropped()
    {
        QSemaphore started;
        QSemaphore release;
        {
            FolderListing listing;
            listing.setReader([&](const QString &, const QStringList &) {
                started.release();
                release.acquire();
                return FolderListing::Contents{{{QStringLiteral("late.hapbf"), false, 1, {}}}, {}, {}};
            });
            listing.setFolder(QUrl::fromLocalFile(QStringLiteral("/slow")));
            QVERIFY(started.tryAcquire(1, 30000));
        }
        release.release();
        // The reading ends and its end is delivered with no listing left to take it.
        finishReadings();
    }

    // Whatever a folder shown became, a new reading of it leaves exactly its rows, in
    // its order; the rows that stay are never taken out and put back (the view keeps
    // its current row), and the model's signals stay consistent throughout.
    void aNewReadingKeepsTheRowsThatStay()
    {
        HALVORA_CHECK_RULE("the rows after a new reading are that reading's, and those that stay stay", [] {
            // Names in the order a listing gives them: folders, then files.
            const auto generated = [] {
                const auto picks = *rc::gen::container<std::vector<int>>(rc::gen::inRange(0, 40));
                QList<FolderListing::Entry> entries;
                for (int pick : std::set<int>(picks.begin(), picks.end()))
                    entries.append({QStringLiteral("n%1").arg(pick % 20, 2, 10, QLatin1Char('0')),
                                    pick < 20,
                                    *rc::gen::inRange<qint64>(0, 3),
                                    {}});
                std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
                    return a.isDir != b.isDir ? a.isDir : a.name < b.name;
                });
                return entries;
            };
            const QList<FolderListing::Entry> before = generated();
            const QList<FolderListing::Entry> after = generated();
            QMutex guard;
            QList<FolderListing::Entry> onDisk = before;
            FolderListing listing;
            QAbstractItemModelTester tester(&listing, QAbstractItemModelTester::FailureReportingMode::Fatal);
            listing.setReader([&](const QString &, const QStringList &) {
                const QMutexLocker lock(&guard);
                return FolderListing::Contents{onDisk, {}, {}};
            });
            listing.setFolder(QUrl::fromLocalFile(QStringLiteral("/shown")));
            finishReadings();
            RC_ASSERT(listing.rowCount() == before.size());

            {
                const QMutexLocker lock(&guard);
                onDisk = after;
            }
            int resets = 0;
            QList<QPair<QString, bool>> removed;
            QObject::connect(&listing, &QAbstractItemModel::modelReset, [&] { ++resets; });
            QObject::connect(
                &listing, &QAbstractItemModel::rowsAboutToBeRemoved, [&](const QModelIndex &, int first, int last) {
                    for (int row = first; row <= last; ++row)
                        removed.append({listing.data(listing.index(row), FolderListing::FileNameRole).toString(),
                                        listing.data(listing.index(row), FolderListing::FileIsDirRole).toBool()});
                });
            listing.refresh();
            finishReadings();
            RC_ASSERT(!listing.isListing());
            RC_ASSERT(listing.rowCount() == after.size());
            for (int row = 0; row < after.size(); ++row) {
                const QModelIndex at = listing.index(row);
                RC_ASSERT(at.data(FolderListing::FileNameRole).toString() == after.at(row).name);
                RC_ASSERT(at.data(FolderListing::FileIsDirRole).toBool() == after.at(row).isDir);
                RC_ASSERT(at.data(FolderListing::FileSizeRole).toLongLong() == after.at(row).size);
            }
            if (!before.isEmpty() && !after.isEmpty()) {
                RC_ASSERT(resets == 0);
                for (const auto &[name, isDir] : std::as_const(removed))
                    RC_ASSERT(std::none_of(after.cbegin(), after.cend(), [&](const FolderListing::Entry &entry) {
                        return entry.name == name && entry.isDir == isDir;
                    }));
            }
        });
    }

    // The folder shown is listed again when it changes, and says so when it goes; a
    // chosen file can be looked up among the rows, and each row's URL names its file,
    // also one whose name starts with ":".
    void followsTheFolderShown()
    {
        QTemporaryDir root;
        const QString path = root.filePath("shown");
        QVERIFY(QDir().mkdir(path));
        makeFile(path + "/one.hapbf");
        makeFile(path + "/:colon.txt", "12345");
        {
            FolderListing all;
            all.setFolder(QUrl::fromLocalFile(path));
            QTRY_COMPARE(rowNames(all), (QStringList{":colon.txt", "one.hapbf"}));
            QCOMPARE(all.data(all.index(0), FolderListing::FileUrlRole).toUrl().toLocalFile(), path + "/:colon.txt");
            QCOMPARE(all.data(all.index(0), FolderListing::FileSizeRole).toLongLong(), 5);
        }
        FolderListing listing;
        listing.setNameFilters({QStringLiteral("*.hapbf")});
        listing.setFolder(QUrl::fromLocalFile(path));
        QTRY_COMPARE(rowNames(listing), QStringList{"one.hapbf"});
        QVERIFY(listing.contains(QUrl::fromLocalFile(path + "/one.hapbf")));
        QVERIFY(!listing.contains(QUrl::fromLocalFile(path + "/two.hapbf")));

        makeFile(path + "/two.hapbf");
        QTRY_COMPARE(rowNames(listing), (QStringList{"one.hapbf", "two.hapbf"}));
        QVERIFY(listing.contains(QUrl::fromLocalFile(path + "/two.hapbf")));

        QVERIFY(QDir(path).removeRecursively());
        QTRY_COMPARE(listing.problem(), QStringLiteral("This folder is no longer there."));
        QCOMPARE(listing.rowCount(), 0);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_FolderListing)
#include "tst_FolderListing.moc"
