#include "BoardLogFiles.h"
#include "DownloadedCopies.h"
#include "ErrorHandler.h"
#include "OstDeviceLogProducer.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

#include <cstdio>
#include <memory>

namespace {

QDir logData()
{
    return QDir(QDir::homePath() + QStringLiteral("/HalvoraStudio/LogData"));
}

QString serialFolder(const QString &serial)
{
    return logData().filePath(serial);
}

boardlogs::Log log(int counter, int day = 6, int records = 20)
{
    boardlogs::Log made;
    made.counter = counter;
    made.date = QDateTime(QDate(2024, 5, day), QTime(7, 8, 9));
    made.records = records;
    return made;
}

QList<int> counters(const OstDeviceLogProducer &producer)
{
    QList<int> listed;
    for (const OstDeviceLogEntry *entry : producer.entries())
        listed << entry->logCounter();
    return listed;
}

// The sorted list's rows as the value of one role of each row's entry.
QVariantList column(const OstDeviceLogProducer &producer, const char *property)
{
    QVariantList values;
    const QSortFilterProxyModel *sorted = producer.sortedList();
    for (int row = 0; row < sorted->rowCount(); ++row)
        values << sorted->index(row, 0).data(Qt::UserRole).value<QObject *>()->property(property);
    return values;
}

using DirEntry = FileControlChannel::DirEntry;

void takeListing(OstDeviceLogProducer &producer, const QList<DirEntry> &listing)
{
    QMetaObject::invokeMethod(&producer, "handleOstDeviceLogDirListCompleted", Qt::DirectConnection,
                              Q_ARG(FileControlChannel::ResponseCode, FileControlChannel::Success),
                              Q_ARG(QList<FileControlChannel::DirEntry>, listing));
}

// What findEntry is to give: the first row of that name, looked for row by row.
const OstDeviceLogEntry *firstRowNamed(const OstDeviceLogProducer &producer, const QString &name)
{
    for (const OstDeviceLogEntry *entry : producer.entries()) {
        if (entry->logFileName() == name)
            return entry;
    }
    return nullptr;
}

} // namespace

// The local side of the logs of one board serial: its folder, the logs found there
// or imported, the order, sorting, filtering and selections the log screen uses,
// and the board's type name remembered in the folder.
class tst_OstDeviceLogProducer : public QObject
{
    Q_OBJECT

private slots:
    void init() { logData().removeRecursively(); }

    void entriesInCounterOrder()
    {
        for (int counter : {5, 2, 9})
            boardlogs::write(serialFolder("SN-0001"), log(counter));
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        QVERIFY(producer.isValid());
        QCOMPARE(counters(producer), (QList<int>{2, 5, 9}));

        QTemporaryDir elsewhere;
        OstDeviceLogEntry *second = producer.addLocalLogFile(boardlogs::write(elsewhere.path(), log(5, 20)));
        QVERIFY(second);
        QCOMPARE(counters(producer), (QList<int>{2, 5, 5, 9}));
        QCOMPARE(producer.entries()[2], second);
    }

    // The file service reports a download's progress for every message of the board,
    // thousands in a fast download, and each step the window shows costs it a frame:
    // the log's entry hears of the first step and the end at once, of the steps
    // between at most every interval, and of the last step before a pause.
    void downloadProgressReachesTheEntryThrottled()
    {
        boardlogs::write(serialFolder("SN-0001"), log(1));
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        QCOMPARE(producer.entries().size(), 1);
        OstDeviceLogEntry *entry = producer.entries().first();
        const QString part = producer.folder().filePath(entry->logFileName() + ".part");
        QSignalSpy shown(entry, &OstDeviceLogEntry::DownloadProgressChanged);
        const auto report = [&](float progress) {
            QVERIFY(QMetaObject::invokeMethod(&producer, "handleDownloadProgressUpdate", Q_ARG(float, progress),
                                              Q_ARG(QString, part)));
        };

        for (int step = 1; step <= 500; ++step)
            report(float(step) / 1000);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toFloat(), 0.001f);
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown[1][0].toFloat(), 0.5f);
        QCOMPARE(producer.currentDownloadProgress(), 0.5f);
        report(1.0f);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(entry->getDownloadProgress(), 1.0f);
    }

    void sortingAndFiltering()
    {
        // Newer logs are smaller here, so date and size order differ.
        for (int counter = 1; counter <= 5; ++counter)
            boardlogs::write(serialFolder("SN-0001"), log(counter, counter, 1000 * ((counter * 3) % 5 + 1)));
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        QCOMPARE(column(producer, "logCounter"), (QVariantList{5, 4, 3, 2, 1}));

        producer.setSortColumn("fileSizeBytes", Qt::AscendingOrder);
        QVariantList sizes = column(producer, "fileSizeBytes");
        QCOMPARE(sizes.size(), 5);
        for (int row = 1; row < sizes.size(); ++row)
            QVERIFY(sizes[row - 1].toInt() < sizes[row].toInt());

        producer.setSortColumn("noSuchColumn", Qt::AscendingOrder);
        QCOMPARE(column(producer, "logCounter"), (QVariantList{1, 2, 3, 4, 5}));

        producer.setFilterQuery("*2024-05-02*");
        QCOMPARE(column(producer, "logCounter"), (QVariantList{2}));
        producer.setFilterQuery("*DRIVE*");
        QCOMPARE(producer.sortedList()->rowCount(), 5);
    }

    // The list of logs has a role only for what the log screen sorts by (its sortable
    // columns), searches (the names as shown) and shows (each row reads its log, the
    // name is the display): the list hears the change signal of each role of every log,
    // and a board lists thousands of logs. Sorting and searching go on as before.
    void listHasRolesOnlyForWhatTheScreenUses()
    {
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        const QList<QByteArray> named = producer.entryList()->roleNames().values();
        const QSet<QByteArray> roles(named.cbegin(), named.cend());
        QCOMPARE(roles, (QSet<QByteArray>{"qtObject", "display", "serialNumber", "fileName", "modelName", "createDate",
                                          "fileSizeBytes", "shownFileName"}));
        for (int counter = 1; counter <= 3; ++counter)
            QVERIFY(producer.addDeviceEntry({{}, 8, uint32_t(1000 * (4 - counter)), log(counter, counter).name()}));
        producer.setSortColumn("fileName", Qt::AscendingOrder);
        QCOMPARE(column(producer, "logCounter"), (QVariantList{1, 2, 3}));
        producer.setSortColumn("fileSizeBytes", Qt::AscendingOrder);
        QCOMPARE(column(producer, "logCounter"), (QVariantList{3, 2, 1}));
        producer.setSortColumn("createDate", Qt::DescendingOrder);
        QCOMPARE(column(producer, "logCounter"), (QVariantList{3, 2, 1}));
        producer.setFilterQuery("[2]");
        QCOMPARE(column(producer, "logCounter"), (QVariantList{2}));
    }

    // Sorting by size orders the logs by their real sizes, also past 2 GiB (where a
    // 32-bit signed size turns negative) and 4 GiB (where it starts again): sizes the
    // board lists up to 4 GiB less a byte, and copies here (sparse) past 4 GiB.
    void sortingBySizeFollowsTheRealSizes()
    {
        HALVORA_CHECK_RULE("the rows sorted by size are in the order of the logs' sizes", [] {
            const qint64 span = qint64(1) << 32;
            const auto boardSize =
                rc::gen::oneOf(rc::gen::inRange<qint64>(1, 100000),
                               rc::gen::inRange<qint64>((qint64(1) << 31) - 1000, (qint64(1) << 31) + 1000),
                               rc::gen::inRange<qint64>(span - 1000, span), rc::gen::inRange<qint64>(1, span));
            const int boardLogs = *rc::gen::inRange(1, 8);
            const int localLogs = *rc::gen::inRange(0, 3);
            QDir(serialFolder("SN-0001")).removeRecursively();
            QHash<int, qint64> sizeOf;
            for (int i = 0; i < localLogs; ++i) {
                const int counter = 100 + i;
                const qint64 size = span + *rc::gen::inRange<qint64>(0, 3 * span);
                QFile file(boardlogs::write(serialFolder("SN-0001"), log(counter)));
                RC_ASSERT(file.open(QIODevice::ReadWrite) && file.resize(size)); // sparse
                sizeOf.insert(counter, size);
            }
            OstDeviceLogProducer producer(nullptr, "SN-0001");
            QList<FileControlChannel::DirEntry> listed;
            for (int counter = 1; counter <= boardLogs; ++counter) {
                const qint64 size = *boardSize;
                RC_TAG(size >= (qint64(1) << 31) ? "listed past 2 GiB" : "listed below 2 GiB");
                listed << FileControlChannel::DirEntry{QDateTime::currentDateTimeUtc(),
                                                       FileControlChannel::DirEntry::RegularFile, uint32_t(size),
                                                       log(counter).name()};
                sizeOf.insert(counter, size);
            }
            RC_TAG(localLogs > 0 ? "copies past 4 GiB" : "no copies past 4 GiB");
            producer.addDeviceEntries(listed);
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                producer.setSortColumn("fileSizeBytes", order);
                const QVariantList rows = column(producer, "logCounter");
                RC_ASSERT(rows.size() == sizeOf.size());
                for (int row = 1; row < rows.size(); ++row) {
                    const qint64 before = sizeOf.value(rows[row - 1].toInt());
                    const qint64 after = sizeOf.value(rows[row].toInt());
                    const bool inOrder = order == Qt::AscendingOrder ? before <= after : before >= after;
                    RC_ASSERT(inOrder);
                }
            }
        });
        QDir(serialFolder("SN-0001")).removeRecursively();
    }

    // A board's listing of many logs is taken in by slices, one a turn of the event
    // loop, so the window's thread answers meanwhile: no turn takes in more than a
    // slice, the list is complete (and said to have changed) once the last is in, and a
    // listing that comes while one is being taken in replaces what is left of it, so
    // the list ends as the board's last word with every log once.
    void longListingIsTakenInBySlices()
    {
        static constexpr int Slice = 64;
        HALVORA_CHECK_RULE("a listing comes in slices and ends as the board's last listing, each log once", [] {
            // The last: sorted out over more than one turn.
            const auto listingSize = rc::gen::oneOf(rc::gen::inRange<int>(0, 4),
                                                    rc::gen::inRange<int>(Slice - 2, Slice + 3),
                                                    rc::gen::inRange<int>(2 * Slice - 2, 4 * Slice + 3),
                                                    rc::gen::inRange<int>(1360, 1400));
            const int first = *listingSize;
            const int second = *listingSize;
            const int secondAfterTurns = *rc::gen::inRange(0, 6); // 5: the first listing taken in whole before
            const int secondFrom = *rc::gen::inRange<int>(1, 2 * Slice);
            RC_TAG(first > Slice ? "first listing beyond a slice" : "first listing within a slice");
            RC_TAG(secondAfterTurns == 0 ? "second at once" : "second later");
            QDir(serialFolder("SN-0001")).removeRecursively();
            OstDeviceLogProducer producer(nullptr, "SN-0001");
            const auto listing = [](int from, int count) {
                QList<FileControlChannel::DirEntry> entries;
                for (int counter = from; counter < from + count; ++counter)
                    entries << FileControlChannel::DirEntry{QDateTime::currentDateTimeUtc(),
                                                            FileControlChannel::DirEntry::RegularFile, 500,
                                                            log(counter).name()};
                return entries;
            };
            const auto list = [&producer](const QList<FileControlChannel::DirEntry> &entries) {
                QMetaObject::invokeMethod(&producer, "handleOstDeviceLogDirListCompleted", Qt::DirectConnection,
                                          Q_ARG(FileControlChannel::ResponseCode, FileControlChannel::Success),
                                          Q_ARG(QList<FileControlChannel::DirEntry>, entries));
            };
            QSignalSpy changed(&producer, &OstDeviceLogProducer::LogListChanged);
            qsizetype before = 0;
            const auto turn = [&] {
                QCoreApplication::sendPostedEvents(&producer, QEvent::MetaCall);
                RC_ASSERT(producer.entries().size() - before <= Slice);
                before = producer.entries().size();
            };
            list(listing(1, first));
            RC_ASSERT(producer.entries().size() <= Slice);
            before = producer.entries().size();
            for (int i = 0; i < secondAfterTurns; ++i)
                turn();
            list(listing(secondFrom, second));
            RC_ASSERT(producer.entries().size() - before <= Slice);
            before = producer.entries().size();
            for (int i = 0; i < 4 * second / Slice + 4; ++i)
                turn();
            QCoreApplication::sendPostedEvents(&producer, 0); // the removals asked for
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QStringList names;
            for (const OstDeviceLogEntry *entry : producer.entries())
                names << entry->logFileName();
            QStringList expected;
            for (const FileControlChannel::DirEntry &entry : listing(secondFrom, second))
                expected << entry.name;
            names.sort();
            expected.sort();
            RC_ASSERT(names == expected);
            RC_ASSERT(!changed.isEmpty());
        });
    }

    // A board's listing is sorted out a share at a time too: a listing of the same
    // logs again, each of a new size, changes a bounded number of rows in each turn of
    // the event loop, and the list ends as the board's last word: every log once, of
    // its new size, the logs it no longer names gone, what is no log left out.
    void longListingIsSortedOutBySlices_data()
    {
        QTest::addColumn<int>("logs");
        QTest::newRow("20,000 logs") << 20000;
        // The passes over the listing together cross a turn's share.
        QTest::newRow("1,400 logs") << 1400;
    }
    void longListingIsSortedOutBySlices()
    {
        static constexpr int ScanSlice = 4096;
        static constexpr int Slice = 64;
        QFETCH(int, logs);
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        const auto listing = [logs](uint32_t size, int from) {
            QList<DirEntry> entries;
            for (int counter = from; counter <= logs; ++counter)
                entries << DirEntry{QDateTime::currentDateTimeUtc(), DirEntry::RegularFile, size, log(counter).name()};
            // Neither a folder nor another kind of file is a log.
            entries << DirEntry{QDateTime::currentDateTimeUtc(), 4, 0, "[1]a_folder.hlf"}
                    << DirEntry{QDateTime::currentDateTimeUtc(), DirEntry::RegularFile, 10, "notes.txt"};
            return entries;
        };
        QSignalSpy changed(&producer, &OstDeviceLogProducer::LogListChanged);
        const auto turnsUntilChanged = [&](const std::function<void()> &eachTurn) {
            int turns = 0;
            while (changed.isEmpty() && turns < 10 * logs) {
                QCoreApplication::sendPostedEvents(&producer, QEvent::MetaCall);
                eachTurn();
                ++turns;
            }
            return turns;
        };
        qsizetype before = 0;
        int mostMade = 0;
        takeListing(producer, listing(100, 1));
        const auto countMade = [&] {
            mostMade = std::max(mostMade, int(producer.entries().size() - before));
            before = producer.entries().size();
        };
        countMade();
        turnsUntilChanged(countMade);
        QVERIFY2(mostMade <= Slice, qPrintable(QStringLiteral("%1 rows made in one turn").arg(mostMade)));
        QCOMPARE(producer.entries().size(), logs);

        // The same board lists its logs again, each grown, and the oldest gone.
        int rowsChanged = 0;
        int mostChanged = 0;
        connect(producer.entryList(), &QAbstractItemModel::dataChanged,
                [&](const QModelIndex &top, const QModelIndex &bottom) {
                    rowsChanged += bottom.row() - top.row() + 1;
                });
        changed.clear();
        const auto countChanged = [&] { mostChanged = std::max(mostChanged, std::exchange(rowsChanged, 0)); };
        takeListing(producer, listing(200, 2));
        countChanged();
        const int turns = turnsUntilChanged(countChanged);
        QVERIFY2(mostChanged <= ScanSlice,
                 qPrintable(QStringLiteral("%1 rows changed in one turn, of %2").arg(mostChanged).arg(logs)));
        QVERIFY2(turns > 0, "the listing was sorted out in the turn it came in");
        QCoreApplication::sendPostedEvents(&producer, 0); // the removal asked for
        QCOMPARE(producer.entries().size(), logs - 1);
        QVERIFY(!producer.findEntry(log(1).name()));
        for (const OstDeviceLogEntry *entry : producer.entries()) {
            QCOMPARE(entry->size(), qint64(200));
            QVERIFY(entry->isOnDevice());
        }
    }

    // A log is found by its name on the board, also after rows came and went and were
    // renamed: the first row of that name, as looking through the rows finds it, and no
    // row once it is gone. The rows change as a board's listings, imported copies (some
    // under another log's name, recorded as downloaded, which a listing names after the
    // board's log), copies and logs removed and logs listed twice change them.
    void aLogIsFoundByItsNameWhateverHappenedToTheRows()
    {
        HALVORA_CHECK_RULE("a log's name finds the first row of that name, and a row gone is not found", [] {
            logData().removeRecursively();
            QTemporaryDir elsewhere;
            OstDeviceLogProducer producer(nullptr, "SN-0001");
            const auto name = [](int counter) { return log(counter).name(); };
            bool shared = false;
            bool renamed = false;
            QList<std::pair<QPointer<OstDeviceLogEntry>, QString>> namesBefore;
            const auto allFound = [&] {
                for (int counter = 1; counter <= 7; ++counter) // 7: never a log here
                    RC_ASSERT(producer.findEntry(name(counter)) == firstRowNamed(producer, name(counter)));
                QSet<QString> names;
                for (const auto &[entry, before] : std::as_const(namesBefore))
                    renamed = renamed || (entry && entry->logFileName() != before);
                namesBefore.clear();
                for (OstDeviceLogEntry *entry : producer.entries()) {
                    shared = shared || names.contains(entry->logFileName());
                    names.insert(entry->logFileName());
                    namesBefore.append({entry, entry->logFileName()});
                }
            };
            const auto turn = [&] {
                for (int i = 0; i < 4; ++i) {
                    QCoreApplication::sendPostedEvents(&producer, 0);
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                }
            };
            const auto anyRow = [&producer]() -> OstDeviceLogEntry * {
                const QList<OstDeviceLogEntry *> rows = producer.entries();
                return rows.isEmpty() ? nullptr : rows.at(*rc::gen::inRange<qsizetype>(0, rows.size()));
            };
            const int steps = *rc::gen::inRange(1, 20);
            for (int step = 0; step < steps; ++step) {
                // A listing, a copy imported, a copy under another log's name, a copy
                // removed, a log removed, a log listed twice, the queued work done.
                switch (*rc::gen::inRange(0, 7)) {
                case 0: {
                    // Some of the logs, now and then one of them twice.
                    QList<DirEntry> listing;
                    for (int counter = 1; counter <= 6; ++counter) {
                        const int times = *rc::gen::weightedElement<int>({{4, 0}, {4, 1}, {1, 2}});
                        for (int i = 0; i < times; ++i)
                            listing << DirEntry{QDateTime::currentDateTimeUtc(), DirEntry::RegularFile, 500,
                                                name(counter)};
                    }
                    takeListing(producer, listing);
                    break;
                }
                case 1:
                    producer.addLocalLogFile(boardlogs::write(elsewhere.path(), log(*rc::gen::inRange(1, 7))));
                    break;
                case 2: {
                    // A recorded download whose header names another log: named after
                    // that log until a listing names its own.
                    const int header = *rc::gen::inRange(1, 7);
                    const int under = *rc::gen::distinctFrom(rc::gen::inRange(1, 7), header);
                    const QString path = boardlogs::write(producer.folder().path(), log(header), name(under));
                    DownloadedCopies records;
                    records.load(producer.folder().path());
                    records.record(path);
                    producer.initLocalLogs();
                    break;
                }
                case 3:
                    if (OstDeviceLogEntry *row = anyRow()) {
                        row->removeLocalFile();
                    }
                    break;
                case 4:
                    if (OstDeviceLogEntry *row = anyRow()) {
                        row->removeFileOnDevice();
                    }
                    break;
                case 5:
                    producer.addDeviceEntry({{}, DirEntry::RegularFile, 100, name(*rc::gen::inRange(1, 7))});
                    break;
                default:
                    turn();
                    break;
                }
                allFound();
            }
            turn();
            allFound();
            RC_TAG(renamed ? "a row renamed" : "no row renamed");
            RC_TAG(shared ? "rows that shared a name" : "no name shared");
        });
    }

    // A long listing is taken in newest first, as the list shows it at first: the first
    // slice brings the rows the view shows, and the later ones go in below them, so the
    // view does not make its rows again for every slice. The board's order does not
    // matter.
    void longListingIsTakenInNewestFirst_data()
    {
        QTest::addColumn<bool>("boardListsOldestFirst");
        QTest::newRow("board lists oldest first") << true;
        QTest::newRow("board lists newest first") << false;
    }
    void longListingIsTakenInNewestFirst()
    {
        QFETCH(bool, boardListsOldestFirst);
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        QList<FileControlChannel::DirEntry> listing;
        for (int counter = 1; counter <= 600; ++counter)
            listing << FileControlChannel::DirEntry{QDateTime::currentDateTimeUtc(),
                                                    FileControlChannel::DirEntry::RegularFile, 500,
                                                    log(counter, counter % 28 + 1).name()};
        if (!boardListsOldestFirst)
            std::reverse(listing.begin(), listing.end());
        QMetaObject::invokeMethod(&producer, "handleOstDeviceLogDirListCompleted", Qt::DirectConnection,
                                  Q_ARG(FileControlChannel::ResponseCode, FileControlChannel::Success),
                                  Q_ARG(QList<FileControlChannel::DirEntry>, listing));
        const QList<OstDeviceLogEntry *> first = producer.entries();
        QVERIFY(!first.isEmpty() && first.size() < 600);
        for (const OstDeviceLogEntry *entry : first)
            QVERIFY2(entry->logCounter() > 600 - first.size(), qPrintable(entry->logFileName()));
        QTRY_COMPARE(producer.entries().size(), 600);
    }

    // The search takes the text as typed: brackets, dots and the like stand for
    // themselves (every log's name starts with its counter in brackets), "*" stands
    // for any text and "?" for one character, and case does not matter.
    void searchFindsNamesAsTyped_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("found");
        QTest::newRow("empty") << "" << QList<int>{3, 2, 1};
        QTest::newRow("counter and start of the model") << "[3]run" << QList<int>{3};
        QTest::newRow("counter only") << "[3]" << QList<int>{3};
        QTest::newRow("closing bracket") << "]run_b" << QList<int>{2};
        QTest::newRow("part of the model") << "arm_cal" << QList<int>{3};
        QTest::newRow("another case") << "ARM_Cal" << QList<int>{3};
        QTest::newRow("star") << "[2]*v3" << QList<int>{2};
        QTest::newRow("question mark") << "run_?rm" << QList<int>{3};
        QTest::newRow("a dot is a dot") << "a.m" << QList<int>{};
        QTest::newRow("a plus is a plus") << "v3+" << QList<int>{};
        QTest::newRow("a backslash is a backslash") << "\\" << QList<int>{};
        QTest::newRow("whole name") << "[1]run_drive_test_v1_2024-05-01_07-08-09.hlf" << QList<int>{1};
    }
    void searchFindsNamesAsTyped()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, found);
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        const QStringList models{"run_drive_test_v1", "run_balance_loop_v3", "run_arm_calibration_v2"};
        for (int counter = 1; counter <= 3; ++counter) {
            boardlogs::Log made = log(counter, counter);
            made.model = models[counter - 1];
            QVERIFY(producer.addDeviceEntry({{}, 8, 100, made.name()}));
        }
        producer.setFilterQuery(query);
        QVariantList rows;
        for (int counter : found)
            rows << counter;
        QCOMPARE(column(producer, "logCounter"), rows);
    }

    void rangeSelections_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("backwards") << 7 << 3 << QList<int>{3, 4};
        QTest::newRow("from before the start") << -2 << 1 << QList<int>{0, 1};
        QTest::newRow("one row") << 2 << 2 << QList<int>{2};
        QTest::newRow("all") << 0 << 4 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("beyond the end") << 9 << 12 << QList<int>{};
    }
    void rangeSelections()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(QList<int>, rows);
        for (int counter = 1; counter <= 5; ++counter)
            boardlogs::write(serialFolder("SN-0001"), log(counter));
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        QList<int> selected;
        for (const QModelIndex &index : producer.getRangeLogsSelection(a, b).indexes())
            selected << index.row();
        QCOMPARE(selected, rows);
        QCOMPARE(producer.getAllLogsSelection().indexes().size(), 5);
    }

    void importing()
    {
        QTemporaryDir elsewhere;
        const QString source = boardlogs::write(elsewhere.path(), log(3), "x.hlf");
        OstDeviceLogProducer producer(nullptr, "SN-0001");

        OstDeviceLogEntry *entry = producer.addLocalLogFile(source);
        QVERIFY(entry);
        QCOMPARE(entry->localFilePath(), serialFolder("SN-0001") + "/x.hlf");
        QCOMPARE(entry->logFileName(), log(3).name());
        QCOMPARE(producer.entries().size(), 1);
        // A second time the copy finds the first one there.
        QVERIFY(!producer.addLocalLogFile(source));
        QCOMPARE(producer.entries().size(), 1);

        // Another board's log: the copy made for it goes again, the original stays.
        boardlogs::Log foreign = log(4);
        foreign.serial = "SN-0002";
        const QString foreignSource = boardlogs::write(elsewhere.path(), foreign, "y.hlf");
        QVERIFY(!producer.addLocalLogFile(foreignSource));
        QVERIFY(QFile::exists(foreignSource));
        QVERIFY(!QFile::exists(serialFolder("SN-0001") + "/y.hlf"));
        QVERIFY(!producer.addLocalLogFile(elsewhere.filePath("missing.hlf")));
    }

    // A file the user keeps in the folder is never thrown away by a rescan, even
    // when it does not fit the log of its name.
    void rescanKeepsTheUsersFiles()
    {
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        const boardlogs::Log boardOnly = log(6);
        QVERIFY(producer.addDeviceEntry({{}, 8, 100, boardOnly.name()}));
        boardlogs::Log foreign = boardOnly;
        foreign.serial = "SN-0002";
        const QString path = boardlogs::write(serialFolder("SN-0001"), foreign);

        producer.initLocalLogs();
        QVERIFY(QFile::exists(path));
        QVERIFY(!producer.findEntry(boardOnly.name())->hasLocalFile());
    }

    void deviceTypeFile()
    {
        QDir().mkpath(serialFolder("SN-0001"));
        QFile file(serialFolder("SN-0001") + "/.deviceType.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"extended_device_type": "A", "note": "kept"})");
        file.close();

        OstDeviceLogProducer producer(nullptr, "SN-0001");
        QCOMPARE(producer.deviceType(), "A");
        QVERIFY(producer.writeDeviceInfo("extended_device_type", "B"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QCOMPARE(written.value("note").toString(), "kept");
        QCOMPARE(written.value("extended_device_type").toString(), "B");
        QCOMPARE(producer.readDeviceInfo("missing", 7).toInt(), 7);

        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not json");
        file.close();
        QCOMPARE(producer.deviceType(), "Unknown device");
        QVERIFY(file.remove());
        QCOMPARE(producer.deviceType(), "Unknown device");
    }

    // A type file that is no regular file of a type's size is left out with a warning
    // and never written through: the board's type shows as unknown, and a device (one
    // the test made) or a pipe it leads to stays as it was.
    void unreadableDeviceTypeFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a link to a device") << "zero"
                                            << "is a device";
        QTest::newRow("a named pipe") << "pipe"
                                      << "is a named pipe";
        QTest::newRow("larger than a type") << "large"
                                            << "is larger than 64 KB";
        QTest::newRow("a link to nothing") << "dangling"
                                           << "is a link that leads to no file";
    }
    void unreadableDeviceTypeFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(serialFolder("SN-0001")));
        const QString path = serialFolder("SN-0001") + "/.deviceType.json";
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("target");
        const QByteArray large = "{\"extended_device_type\": \"A\", \"pad\": \"" + QByteArray(1 << 20, ' ') + "\"}";
        if (kind == "zero") {
            QString skip;
            if (!makeDeviceNode(target, &skip))
                QSKIP(qPrintable(skip));
            QVERIFY(QFile::link(target, path));
        } else if (kind == "pipe") {
            QVERIFY(makeNamedPipe(path));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(target, path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(large), large.size());
        }

        auto producer = std::make_unique<OstDeviceLogProducer>(nullptr, "SN-0001");
        QVERIFY(producer->isValid());
        if (kind != "dangling")
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("Leaving out the board type of SN-0001 - .*" + reason));
        QCOMPARE(producer->deviceType(), "Unknown device");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not writing the board type of SN-0001 - .*" + reason));
        QVERIFY(!producer->writeDeviceInfo("extended_device_type", "B"));
        QCOMPARE(QFileInfo(path).isSymLink(), kind == "zero" || kind == "dangling");
        QCOMPARE(QFileInfo(path).size(), kind == "large" ? large.size() : 0);
        QCOMPARE(isDeviceNode(target), kind == "zero");
        QCOMPARE(isNamedPipe(path), kind == "pipe");
        QCOMPARE(QFileInfo::exists(target), kind == "zero");

        // Closing takes only files the program wrote: what is no file stays, and so
        // does the folder that holds it.
        producer.reset();
        const bool notAFile = kind != "large";
        QCOMPARE(QFileInfo(path).isSymLink() || isNamedPipe(path), notAFile);
        QCOMPARE(QFileInfo::exists(serialFolder("SN-0001")), notAFile);
    }

    void folderGoesWithTheProducerWhenEmpty_data()
    {
        QTest::addColumn<bool>("withLog");
        QTest::newRow("only the type file") << false;
        QTest::newRow("a log left") << true;
    }
    void folderGoesWithTheProducerWhenEmpty()
    {
        QFETCH(bool, withLog);
        {
            OstDeviceLogProducer producer(nullptr, "SN-0001");
            QVERIFY(producer.writeDeviceInfo("extended_device_type", "A"));
            if (withLog)
                boardlogs::write(serialFolder("SN-0001"), log(1));
        }
        QCOMPARE(QFileInfo::exists(serialFolder("SN-0001")), withLog);
    }

    // Serials come from boards and from log headers: one that cannot name a folder
    // gets a folder inside "LogData" all the same, which keeps the serial.
    void serialsThatNameNoFolder_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::newRow("empty") << "";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("parent folder") << "../escaped";
        QTest::newRow("sub folder") << "a/b";
        QTest::newRow("backslash") << "..\\escaped";
    }
    void serialsThatNameNoFolder()
    {
        QFETCH(QString, serial);
        OstDeviceLogProducer producer(nullptr, serial);
        QVERIFY(producer.isValid());
        QCOMPARE(producer.folder().dirName(), OstDeviceLogProducer::folderNameFor(serial));
        QCOMPARE(QFileInfo(producer.folder().absolutePath()).absolutePath(), logData().absolutePath());
        QCOMPARE(OstDeviceLogProducer::serialOfFolder(producer.folder()), serial);
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/HalvoraStudio/escaped"));
        QVERIFY(!QFileInfo::exists(serialFolder("a")));
    }

    // A downloaded log the program may read but not write (a read-only home) is
    // listed as downloaded all the same. Root writes whatever the permissions say:
    // the immutable attribute stops it too.
    void readOnlyLogsAreListed()
    {
        const QString path = boardlogs::write(serialFolder("SN-0001"), log(5));
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0)
            QSKIP("chattr cannot make files immutable here");
        const auto writable = [&] { return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); };
        std::unique_ptr<OstDeviceLogProducer> producer = std::make_unique<OstDeviceLogProducer>(nullptr, "SN-0001");
        const QList<int> listed = counters(*producer);
        producer.reset();
        QCOMPARE(writable(), 0);
        QCOMPARE(listed, QList<int>{5});
    }

    // A log whose name is not UTF-8 text cannot be opened by name: it is named in a
    // notice with the reason, once, instead of missing from the library without a word.
    void namesLogsWhoseNamesAreNotText()
    {
        ErrorHandler::instance()->clearNotifications();
        const QString listedPath = boardlogs::write(serialFolder("SN-0001"), log(5));
        const QByteArray bytes = readFile(listedPath);
        // A suffix in capitals is a log's too, as the library lists it.
        for (const char *name : {"caf\xff.hlf", "\xc3\x28.hlf", "NOTE\xff.HLF"}) {
            const QByteArray path = QFile::encodeName(serialFolder("SN-0001")) + '/' + name;
            FILE *file = std::fopen(path.constData(), "wb");
            QVERIFY(file);
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
            std::fclose(file);
        }
        OstDeviceLogProducer producer(nullptr, "SN-0001");
        QCOMPARE(counters(producer), QList<int>{5});
        QStringList told;
        for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
            told << notification->getTitle() + QStringLiteral(": ") + notification->getMessage();
        told.sort();
        const QString folder = QDir::toNativeSeparators(serialFolder("SN-0001"));
        QCOMPARE(told, (QStringList{QStringLiteral("Log not listed: NOTE\\xff.HLF in %1 is not listed: its name is not "
                                                   "UTF-8 text, and Halvora Lab opens files only by such names. "
                                                   "Rename it to list it.")
                                        .arg(folder),
                                    QStringLiteral("Log not listed: \\xc3(.hlf in %1 is not listed: its name is not "
                                                   "UTF-8 text, and Halvora Lab opens files only by such names. "
                                                   "Rename it to list it.")
                                        .arg(folder),
                                    QStringLiteral("Log not listed: caf\\xff.hlf in %1 is not listed: its name is not "
                                                   "UTF-8 text, and Halvora Lab opens files only by such names. "
                                                   "Rename it to list it.")
                                        .arg(folder)}));
        ErrorHandler::instance()->clearNotifications();
        producer.initLocalLogs();
        QVERIFY(ErrorHandler::instance()->getNotificationList().isEmpty());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_OstDeviceLogProducer)
#include "tst_OstDeviceLogProducer.moc"
