#include "BoardLogFiles.h"
#include "DownloadedCopies.h"
#include "ErrorHandler.h"
#include "LogBoardRig.h"
#include "LogCommandQueue.h"
#include "LogFileNames.h"
#include "OstDeviceLogEntry.h"
#include "RegisteredTest.h"
#include "TestFiles.h"

#include <QLockFile>

#include <memory>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

QStringList names(const OstDeviceLogProducer *producer)
{
    QStringList listed;
    for (const OstDeviceLogEntry *entry : producer->entries())
        listed << entry->logFileName();
    return listed;
}

boardlogs::Log boardLog(const QByteArray &serial, int counter, int records = 20)
{
    boardlogs::Log log;
    log.serial = QString::fromLatin1(serial);
    log.counter = counter;
    log.records = records;
    return log;
}

// The texts of the notifications posted so far.
QStringList notifications()
{
    QStringList texts;
    for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
        texts << notification->getMessage();
    return texts;
}

// The notifications' messages as the screens show them.
QStringList shownNotifications()
{
    QStringList texts;
    for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
        texts << notification->shownMessage();
    return texts;
}

// Whether a notification of this title and text was posted.
bool notified(const QString &title, const QString &message)
{
    for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
        if (notification->getTitle() == title && notification->getMessage() == message)
            return true;
    return false;
}

using FileEntry = FileControlChannel::DirEntry;

// A claim on a file as a program that ended without letting go leaves it: this
// process's own claim, naming a process that has ended.
QByteArray claimOfAnEndedProgram()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    if (!ended.waitForStarted())
        return {};
    const qint64 endedProcess = ended.processId();
    if (!ended.waitForFinished())
        return {};
    const QString claimPath = QDir::temp().filePath(QStringLiteral("own-claim.lock"));
    QLockFile own(claimPath);
    if (!own.tryLock(0))
        return {};
    const QByteArray claim = readFile(claimPath);
    own.unlock();
    // The first line names the process that holds the claim.
    return QByteArray::number(endedProcess) + claim.mid(claim.indexOf('\n'));
}

// The claim a program in a sandbox leaves when it is killed: every program there is
// process 1, so the claim names a process that runs, under the program's own name.
QByteArray claimNamingARunningProgram()
{
    const QString claimPath = QDir::temp().filePath(QStringLiteral("own-claim.lock"));
    QLockFile own(claimPath);
    if (!own.tryLock(0))
        return {};
    const QByteArray claim = readFile(claimPath);
    own.unlock();
    return claim;
}

} // namespace

// The logs of a board attached to its producer, against simulated boards: the
// listing of the board's "/log", downloads into the producer's folder, removals on
// the board one at a time, the storage figures, and what is left when the board
// leaves.
class tst_BoardLogTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init() { LogBoardRig::freshLogData(); }

    void listingKeepsBoardLogsOnly()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const QString folder = LogBoardRig::logFolder(board);
        const boardlogs::Log log = boardLog("SN-0001", 1);
        boardlogs::write(folder, log);
        boardlogs::write(folder, boardLog("SN-0001", 2), "b.HLF");
        QDir(folder).mkdir("c.hlf");
        // Listed as 0 bytes, as a log of 4 GiB is: it may be one.
        boardlogs::writeGarbage(folder, "d.hlf", 0);
        boardlogs::writeGarbage(folder, "..\\..\\escape.hlf");
        boardlogs::writeGarbage(folder, "bell\a.hlf");

        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QCOMPARE(names(producer), (QStringList{"d.hlf", log.name()}));
        QVERIFY(producer->entries()[0]->isOnDevice() && producer->entries()[1]->isOnDevice());
        QCOMPARE(producer->totalStorageSize(), 1000u);
        QCOMPARE(producer->usedStorage(), 0.75f);
        QCOMPARE(producer->deviceType(), "Zelto Development board");
        // What cannot be listed is named, escaped, with the reason; once, not at each listing.
        const QString unlisted = "The device holds logs whose names cannot name a file here (a \\, a : or a control "
                                 "character), so they cannot be downloaded: ";
        QStringList told;
        for (const QString &message : shownNotifications())
            if (message.startsWith(unlisted))
                told << message;
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains("..\\..\\escape.hlf") && told[0].contains("bell\\x07.hlf"), qPrintable(told[0]));
        QVERIFY(LogBoardRig::relist(producer));
        QCOMPARE(notifications().filter(unlisted).size(), 1);

        // Names with folders in them, as a board could send them.
        const QList<FileEntry> hostile{{{}, 8, 100, "../../escape.hlf"},
                                       {{}, 8, 100, "sub/x.hlf"},
                                       {{}, 8, 100, "/abs.hlf"},
                                       {{}, 8, 100, log.name()}};
        QMetaObject::invokeMethod(producer, "handleOstDeviceLogDirListCompleted",
                                  Q_ARG(FileControlChannel::ResponseCode, FileControlChannel::Success),
                                  Q_ARG(QList<FileControlChannel::DirEntry>, hostile));
        QTRY_COMPARE(names(producer), QStringList{log.name()});

        // Gone from the board: a log that is only there leaves the list.
        QFile::remove(folder + "/" + log.name());
        QFile::remove(folder + "/d.hlf");
        QSignalSpy changed(producer, &OstDeviceLogProducer::LogListChanged);
        QVERIFY(LogBoardRig::relist(producer));
        QTRY_COMPARE(names(producer), QStringList());
    }

    // A listing that finds the logs as they were tells the list's rows nothing: each
    // change a row hears of costs the window's thread, and a board lists thousands.
    void listingThatChangesNothingTellsTheRowsNothing()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        for (int counter = 1; counter <= 20; ++counter)
            boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", counter));
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QCOMPARE(producer->entries().size(), 20);
        QSignalSpy rowsChanged(producer->entryList(), &QAbstractItemModel::dataChanged);
        QSignalSpy listed(producer, &OstDeviceLogProducer::LogListChanged);
        QVERIFY(LogBoardRig::relist(producer));
        QTRY_COMPARE(listed.size(), 1);
        QCOMPARE(rowsChanged.size(), 0);
    }

    // A listing takes the board's new logs in all at once, each run of them that goes
    // between the same two listed logs as one insertion, in counter order among the
    // logs listed before: a board lists thousands, and each insertion costs the list's
    // views a pass over every row.
    void listingTakesNewLogsInByRuns()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const QString folder = LogBoardRig::logFolder(board);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QCOMPARE(producer->entries().size(), 0);
        for (int counter = 10; counter <= 400; counter += 10)
            boardlogs::write(folder, boardLog("SN-0001", counter, 2));
        QSignalSpy inserted(producer->entryList(), &QAbstractItemModel::rowsInserted);
        QVERIFY(LogBoardRig::relist(producer));
        QTRY_COMPARE(producer->entries().size(), 40);
        QCOMPARE(inserted.size(), 1);

        // Three runs: before the first listed log, between two, after the last.
        for (const int counter : {1, 2, 3, 155, 156, 401, 402})
            boardlogs::write(folder, boardLog("SN-0001", counter, 2));
        inserted.clear();
        QVERIFY(LogBoardRig::relist(producer));
        QTRY_COMPARE(producer->entries().size(), 47);
        QCOMPARE(inserted.size(), 3);
        QList<int> counters;
        for (const OstDeviceLogEntry *entry : producer->entries())
            counters << entry->logCounter();
        QList<int> sorted = counters;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(counters, sorted);
    }

    void storageFigures_data()
    {
        QTest::addColumn<uint>("status");
        QTest::addColumn<bool>("taken");
        QTest::newRow("mounted") << 2u << true;
        QTest::newRow("other status") << 0u << false;
    }
    void storageFigures()
    {
        QFETCH(uint, status);
        QFETCH(bool, taken);
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        LogBoardRig::files(board)->setStorage({2000000, 500000, status});
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QCOMPARE(producer->totalStorageSize(), taken ? 2000u : 0u);
        QCOMPARE(std::isnan(producer->usedStorage()), !taken);
    }

    void fileServiceOpensWhenTheScreenShows()
    {
        LogBoardRig rig(false);
        BoardSimulator *board = rig.board("SN-0001");
        boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", 1));
        QPointer<Zelto> zelto = rig.connect(board);
        QVERIFY(zelto);
        OstDeviceLogProducer *producer = rig.producer("SN-0001");
        QVERIFY(producer && producer->deviceIsConnected());
        QTest::qWait(200);
        QVERIFY(!zelto->fileControl());
        QVERIFY(producer->entries().isEmpty());

        rig.downloader.setVisibility(true);
        QTRY_COMPARE(producer->entries().size(), 1);
    }

    void download()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        LogBoardRig::files(board)->setDownloadChunk(100);
        const boardlogs::Log log = boardLog("SN-0001", 1);
        boardlogs::write(LogBoardRig::logFolder(board), log);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        OstDeviceLogEntry *entry = producer->findEntry(log.name());
        QSignalSpy progress(entry, &OstDeviceLogEntry::DownloadProgressChanged);
        QSignalSpy current(producer, &OstDeviceLogProducer::CurrentDownloadProgressChanged);
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);

        entry->downloadLog();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished[0][0].toBool(), true);
        // Steps of the progress in order, at most every 100 ms, and the end.
        QVERIFY(progress.size() >= 2);
        for (qsizetype step = 1; step < progress.size(); ++step)
            QVERIFY(progress[step][0].toFloat() > progress[step - 1][0].toFloat());
        QCOMPARE(progress.last()[0].toFloat(), 1.0f);
        QVERIFY(current.size() >= 2);
        QCOMPARE(producer->currentDownloadProgress(), 0.0f);
        QVERIFY(entry->hasLocalFile() && entry->isOnDevice() && entry->isLocalFileValid());
        QCOMPARE(entry->localFilePath(), producer->folder().filePath(log.name()));
        QCOMPARE(QDir(producer->folder()).entryList({"*.hlf*"}), QStringList{log.name()});
        QFile copy(entry->localFilePath());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), log.bytes());

        // There is a copy already: nothing is asked of the board, and the log counts
        // as downloaded, not as a download that failed.
        const int downloads = LogBoardRig::requestsOf(board, BoardFileService::Download);
        const QStringList told = notifications();
        entry->downloadLog();
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished[1][0].toBool(), true);
        QVERIFY(!entry->downloadFailed());
        QTest::qWait(100);
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::Download), downloads);
        QCOMPARE(notifications(), told);
        QCOMPARE(entry->localFilePath(), producer->folder().filePath(log.name()));
    }

    // "Download all selected files" over logs some of which the library holds: those
    // are skipped as downloaded, the others come, and no row or notice tells of a
    // failure.
    void queuedDownloadsSkipTheLogsTheLibraryHolds()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const QList<boardlogs::Log> logs{boardLog("SN-0001", 1), boardLog("SN-0001", 2), boardLog("SN-0001", 3)};
        for (const boardlogs::Log &log : logs)
            boardlogs::write(LogBoardRig::logFolder(board), log);
        const QString library = QDir::homePath() + "/HalvoraStudio/LogData/SN-0001";
        QVERIFY(QDir().mkpath(library));
        boardlogs::write(library, logs[0]);
        boardlogs::write(library, logs[2]);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QCOMPARE(producer->entries().size(), 3);
        const QStringList told = notifications();

        LogCommandQueue queue;
        for (OstDeviceLogEntry *entry : producer->entries())
            queue.scheduleDownload(entry);
        QTRY_VERIFY_WITH_TIMEOUT(!queue.currentCommand() && queue.waitingCommands().isEmpty(), 10000);
        QCOMPARE(queue.failedDownloads(), 0);
        for (const boardlogs::Log &log : logs) {
            const OstDeviceLogEntry *entry = producer->findEntry(log.name());
            QVERIFY(entry);
            QVERIFY2(!entry->downloadFailed(), qPrintable(log.name() + ": " + entry->downloadFailure()));
            QVERIFY(entry->hasLocalFile() && entry->isLocalFileValid());
        }
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::Download), 1);
        QCOMPARE(notifications(), told);
    }

    // A damaged copy in the library (unreadable, or not the board's size) is not taken
    // for the log, nor written over: the download says so and asks nothing of the board.
    void downloadOverADamagedCopySaysSo()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log log = boardLog("SN-0001", 1);
        boardlogs::write(LogBoardRig::logFolder(board), log);
        const QString library = QDir::homePath() + "/HalvoraStudio/LogData/SN-0001";
        QVERIFY(QDir().mkpath(library));
        boardlogs::writeGarbage(library, log.name(), 4096);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        OstDeviceLogEntry *entry = producer->findEntry(log.name());
        QVERIFY(entry && entry->hasLocalFile() && !entry->isLocalFileValid());

        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), false);
        QCOMPARE(entry->downloadFailure(), "the library holds a damaged copy of it; delete that copy first");
        QTest::qWait(100);
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::Download), 0);
        QCOMPARE(QFileInfo(library + "/" + log.name()).size(), 4096);
    }

    // A board may hold two logs of the same content under different names (one copied
    // from the other): their headers name the same log. Each row takes the file of its
    // own name, whichever copies the library held before, downloads of both succeed,
    // and the program started again finds each file in its own row.
    void logsOfTheSameContentKeepTheirOwnFiles_data()
    {
        QTest::addColumn<QStringList>("held");
        QTest::newRow("none held") << QStringList{};
        QTest::newRow("the original held") << QStringList{"original"};
        QTest::newRow("the copy held") << QStringList{"copy"};
        QTest::newRow("both held") << QStringList{"original", "copy"};
    }
    void logsOfTheSameContentKeepTheirOwnFiles()
    {
        QFETCH(QStringList, held);
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log log = boardLog("SN-0001", 1);
        const QHash<QString, QString> names{{"original", log.name()},
                                            {"copy", "[2]drive_test_2024-05-06_07-09-09.hlf"}};
        for (const QString &name : names)
            boardlogs::write(LogBoardRig::logFolder(board), log, name);
        const QString library = QDir::homePath() + "/HalvoraStudio/LogData/SN-0001";
        QVERIFY(QDir().mkpath(library));
        // Held as downloaded under each log's name: without that record, a file is the
        // copy of the log its header names.
        DownloadedCopies downloads;
        downloads.load(library);
        for (const QString &which : held)
            downloads.record(boardlogs::write(library, log, names[which]));

        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QCOMPARE(producer->entries().size(), 2);
        const auto ownFiles = [&](const OstDeviceLogProducer *listing) {
            for (const QString &name : names) {
                const OstDeviceLogEntry *entry = listing->findEntry(name);
                QVERIFY2(entry, qPrintable(name + " is not listed"));
                QVERIFY2(!entry->downloadFailed(), qPrintable(name + ": " + entry->downloadFailure()));
                QVERIFY2(entry->hasLocalFile(), qPrintable(name + " has no local file"));
                QCOMPARE(entry->localFilePath(), library + "/" + name);
                QCOMPARE(entry->getLocalFileName(), name);
                QVERIFY(entry->isLocalFileValid());
            }
        };
        for (const QString &which : held)
            QCOMPARE(producer->findEntry(names[which])->localFilePath(), library + "/" + names[which]);

        LogCommandQueue queue;
        for (OstDeviceLogEntry *entry : producer->entries())
            queue.scheduleDownload(entry);
        QTRY_VERIFY_WITH_TIMEOUT(!queue.currentCommand() && queue.waitingCommands().isEmpty(), 10000);
        ownFiles(producer);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(producer->entries().size(), 2);
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::Download), 2 - held.size());

        // The program starts again: the library's two files, each in its row.
        OstDeviceLogProducer restarted(nullptr, "SN-0001");
        QCOMPARE(restarted.entries().size(), 2);
        for (const QString &name : names) {
            const OstDeviceLogEntry *entry = restarted.findEntry(name);
            QVERIFY2(entry, qPrintable(name + " is not listed after a restart"));
            QCOMPARE(entry->localFilePath(), library + "/" + name);
        }
    }

    void noDownloadWhileAModelRuns()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log log = boardLog("SN-0001", 1);
        boardlogs::write(LogBoardRig::logFolder(board), log);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        LogBoardRig::control(board)->state().appStatus = ControlChannel::Running;
        QTRY_COMPARE(producer->device()->getAppRunningState(), ControlChannel::Running);

        OstDeviceLogEntry *entry = producer->findEntry(log.name());
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(entry->getDownloadProgress(), 0.0f);
        QVERIFY(notified("Downloading log file failed",
                         log.name()
                             + " could not be downloaded: a model is running on the device; stop it and try "
                               "again."));
        QVERIFY(entry->downloadFailed());
        QCOMPARE(entry->downloadFailure(), "a model is running on the device; stop it and try again");
        QTest::qWait(100);
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::Download), 0);
        QVERIFY(!entry->hasLocalFile());

        // Once the model stopped, the download goes, and the row no longer says it failed.
        LogBoardRig::control(board)->state().appStatus = ControlChannel::Stopped;
        QTRY_COMPARE(producer->device()->getAppRunningState(), ControlChannel::Stopped);
        entry->downloadLog();
        QVERIFY(!entry->downloadFailed());
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(finished[1][0].toBool(), true);
        QVERIFY(!entry->downloadFailed());
    }

    // A board that leaves in the middle of a download leaves no partial log behind,
    // and the log can be downloaded once it is back.
    void downloadCutOffThenRetried()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log log = boardLog("SN-0001", 1, 2000);
        boardlogs::write(LogBoardRig::logFolder(board), log);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        // A local copy keeps the entry when the board goes.
        boardlogs::write(producer->folder().path(), boardLog("SN-0001", 7));
        producer->initLocalLogs();
        QCOMPARE(producer->entries().size(), 2);

        LogBoardRig::files(board)->setDownloadChunk(1000);
        LogBoardRig::files(board)->setFault(BoardFileService::Fault::StopMidway);
        OstDeviceLogEntry *entry = producer->findEntry(log.name());
        QPointer<OstDeviceLogEntry> watched = entry;
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QTRY_VERIFY(entry->getDownloadProgress() > 0);
        QVERIFY(QFile::exists(producer->folder().filePath(log.name() + ".part")));

        QVERIFY(rig.unplug(board));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), false);
        QVERIFY(notified("Downloading log file failed",
                         log.name() + " could not be downloaded: the device was disconnected."));
        QTRY_VERIFY(!watched); // it was only on the board
        QCOMPARE(producer->entries().size(), 1);
        QCOMPARE(producer->currentDownloadProgress(), 0.0f);
        QVERIFY(!producer->deviceIsConnected());
        QCOMPARE(QDir(producer->folder()).entryList({"*.hlf*"}), QStringList{boardLog("SN-0001", 7).name()});

        LogBoardRig::files(board)->setFault(BoardFileService::Fault::None);
        QCOMPARE(rig.connectAndList(board), producer);
        entry = producer->findEntry(log.name());
        QVERIFY(entry);
        QSignalSpy again(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QVERIFY(again.wait(5000));
        QCOMPARE(again[0][0].toBool(), true);
        QVERIFY(entry->hasLocalFile() && entry->isLocalFileValid());
    }

    // A board that stops sending a log short of its declared size (its file cut while it
    // sent it) and goes on answering: the download ends after the stall time with its
    // reason, its partial file goes, and the queue goes on to the next log, which comes
    // whole.
    void downloadStoppedShortEndsAndTheQueueGoesOn()
    {
        using namespace std::chrono_literals;
        LogBoardRig rig(true, LogBoardRig::Steady);
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log cut = boardLog("SN-0001", 1, 4000);
        const boardlogs::Log small = boardLog("SN-0001", 2);
        boardlogs::write(LogBoardRig::logFolder(board), cut);
        boardlogs::write(LogBoardRig::logFolder(board), small);
        QVERIFY(small.bytes().size() < 4000 && cut.bytes().size() > 8000);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        producer->fileControl()->setStallTimeout(500ms);
        LogBoardRig::files(board)->setDownloadChunk(1000);
        LogBoardRig::files(board)->setDownloadsStopAfter(4000);

        OstDeviceLogEntry *cutEntry = producer->findEntry(cut.name());
        OstDeviceLogEntry *smallEntry = producer->findEntry(small.name());
        QSignalSpy cutFinished(cutEntry, &OstDeviceLogEntry::DownloadFinished);
        QSignalSpy smallFinished(smallEntry, &OstDeviceLogEntry::DownloadFinished);
        LogCommandQueue queue;
        queue.scheduleDownload(cutEntry);
        queue.scheduleDownload(smallEntry);
        QTRY_VERIFY_WITH_TIMEOUT(!smallFinished.isEmpty(), 30000);
        QCOMPARE(cutFinished.size(), 1);
        QCOMPARE(cutFinished[0][0].toBool(), false);
        QCOMPARE(cutEntry->downloadFailure(), QString("the device stopped sending it: nothing came for 1 s"));
        QVERIFY(notified("Downloading log file failed",
                         cut.name()
                             + " could not be downloaded: the device stopped sending it: nothing came for 1 s."));
        QCOMPARE(smallFinished[0][0].toBool(), true);
        QCOMPARE(readFile(smallEntry->localFilePath()), small.bytes());
        QVERIFY(!cutEntry->hasLocalFile());
        QCOMPARE(QDir(producer->folder()).entryList({"*.hlf*"}), QStringList{small.name()});
        QCOMPARE(queue.failedDownloads(), 1);
    }

    // Every log the board lists is shown: also those whose 32-bit size reads 0, a log of
    // exactly 4 GiB or a multiple of it (sparse files here), which the row says it may be.
    void everyListedLogIsShown()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const qint64 span = qint64(1) << 32;
        const QList<qint64> hugeSizes{span, 2 * span, span + 1};
        QStringList expected;
        for (int counter = 1; counter <= 6; ++counter)
            expected
                << QFileInfo(boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", counter))).fileName();
        for (int i = 0; i < hugeSizes.size(); ++i) {
            const QString path = boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", 10 + i));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(hugeSizes[i])); // sparse
            expected << QFileInfo(path).fileName();
        }
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QStringList listed = names(producer);
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        for (int i = 0; i < hugeSizes.size(); ++i) {
            const OstDeviceLogEntry *entry = producer->findEntry(boardLog("SN-0001", 10 + i).name());
            const qint64 listedSize = hugeSizes[i] % span;
            QCOMPARE(entry->size(), listedSize);
            QCOMPARE(entry->property("fileSize").toString(),
                     listedSize == 0 ? QString("0B or 4GiB and more") : logname::sizeText(listedSize));
        }
    }

    // A log whose name begins with "." is a log like any other: downloaded, it stays in
    // the library when the program starts again, is its own copy while the board still
    // lists it (no download, no file in the way), and keeps its row once the board no
    // longer does.
    void logNamedWithALeadingDotStaysInTheLibrary()
    {
        boardlogs::Log log = boardLog("SN-0001", 1);
        log.prefix = ".";
        QString copy;
        {
            LogBoardRig rig;
            BoardSimulator *board = rig.board("SN-0001");
            boardlogs::write(LogBoardRig::logFolder(board), log);
            OstDeviceLogProducer *producer = rig.connectAndList(board);
            QVERIFY(producer);
            OstDeviceLogEntry *entry = producer->findEntry(log.name());
            QVERIFY(entry);
            QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
            entry->downloadLog();
            QVERIFY(finished.wait(10000));
            QCOMPARE(finished[0][0].toBool(), true);
            copy = entry->localFilePath();
            QCOMPARE(QFileInfo(copy).fileName(), log.name());
        }
        {
            LogBoardRig rig;
            BoardSimulator *board = rig.board("SN-0001");
            boardlogs::write(LogBoardRig::logFolder(board), log);
            OstDeviceLogProducer *producer = rig.connectAndList(board);
            QVERIFY(producer);
            QCOMPARE(names(producer), QStringList{log.name()});
            OstDeviceLogEntry *entry = producer->findEntry(log.name());
            QVERIFY(entry->hasLocalFile() && entry->isLocalFileValid());
            QCOMPARE(entry->localFilePath(), copy);
            QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
            entry->downloadLog();
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished[0][0].toBool(), true);
            QVERIFY(!entry->downloadFailed());
            QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::Download), 0);
        }
        {
            LogBoardRig rig;
            OstDeviceLogProducer *producer = rig.producer("SN-0001");
            QVERIFY(producer);
            QCOMPARE(names(producer), QStringList{log.name()});
            QCOMPARE(producer->findEntry(log.name())->localFilePath(), copy);
        }
    }

    // Clearing the queue, or cancelling the row's download, ends the download under way
    // too: at once, without a notice, its partial file gone; the next log downloads
    // whole.
    void clearingOrCancellingEndsTheRunningDownload_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("clear the queue") << true;
        QTest::newRow("cancel the row") << false;
    }
    void clearingOrCancellingEndsTheRunningDownload()
    {
        QFETCH(bool, clear);
        LogBoardRig rig(true, LogBoardRig::Steady);
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log stuck = boardLog("SN-0001", 1, 4000);
        const boardlogs::Log next = boardLog("SN-0001", 2);
        boardlogs::write(LogBoardRig::logFolder(board), stuck);
        boardlogs::write(LogBoardRig::logFolder(board), next);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        LogBoardRig::files(board)->setDownloadChunk(1000);
        LogBoardRig::files(board)->setDownloadsStopAfter(4000);

        OstDeviceLogEntry *stuckEntry = producer->findEntry(stuck.name());
        OstDeviceLogEntry *nextEntry = producer->findEntry(next.name());
        QSignalSpy stuckFinished(stuckEntry, &OstDeviceLogEntry::DownloadFinished);
        QSignalSpy nextFinished(nextEntry, &OstDeviceLogEntry::DownloadFinished);
        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        queue.scheduleDownload(stuckEntry);
        queue.scheduleDownload(nextEntry);
        QTRY_VERIFY(stuckEntry->getDownloadProgress() > 0);
        const QString part = producer->folder().filePath(stuck.name() + ".part");
        QVERIFY(QFileInfo::exists(part));
        QVERIFY(stuckEntry->isDownloading());
        const QStringList told = notifications();

        if (clear)
            queue.clearSchedule();
        else
            QVERIFY(queue.unschedule(stuckEntry));
        QTRY_COMPARE_WITH_TIMEOUT(stuckFinished.size(), 1, 10000);
        QCOMPARE(stuckFinished[0][0].toBool(), false);
        QVERIFY(!stuckEntry->downloadFailed());
        QVERIFY(!stuckEntry->isDownloading());
        QVERIFY(!QFileInfo::exists(part));
        QCOMPARE(notifications(), told);
        if (clear) {
            QTRY_COMPARE(complete.size(), 1);
            QVERIFY(nextFinished.isEmpty());
            QVERIFY(!nextEntry->getQueuedForDownload());
            queue.scheduleDownload(nextEntry);
        }
        QTRY_COMPARE_WITH_TIMEOUT(nextFinished.size(), 1, 10000);
        QCOMPARE(nextFinished[0][0].toBool(), true);
        QCOMPARE(readFile(nextEntry->localFilePath()), next.bytes());
        QCOMPARE(QDir(producer->folder()).entryList({"*.hlf*"}), QStringList{next.name()});
    }

    // Two programs on one log folder, each with the board: while one downloads a log,
    // the other is told so and leaves that download's partial file alone; once the
    // first has ended, the other downloads the log whole.
    void twoProgramsDownloadingOneLog()
    {
        LogBoardRig first;
        BoardSimulator *board = first.board("SN-0001");
        const boardlogs::Log log = boardLog("SN-0001", 1, 2000);
        boardlogs::write(LogBoardRig::logFolder(board), log);
        LogBoardRig second;
        BoardSimulator *sameBoard = second.board("SN-0001");
        LogBoardRig::files(sameBoard)->setRootFolder(LogBoardRig::files(board)->rootFolder());
        OstDeviceLogProducer *firstProducer = first.connectAndList(board);
        OstDeviceLogProducer *secondProducer = second.connectAndList(sameBoard);
        QVERIFY(firstProducer && secondProducer);
        QCOMPARE(firstProducer->folder(), secondProducer->folder());

        // The first program's download stays half-way.
        LogBoardRig::files(board)->setDownloadChunk(1000);
        LogBoardRig::files(board)->setFault(BoardFileService::Fault::StopMidway);
        OstDeviceLogEntry *firstEntry = firstProducer->findEntry(log.name());
        firstEntry->downloadLog();
        QTRY_VERIFY(firstEntry->getDownloadProgress() > 0);
        const QString part = firstProducer->folder().filePath(log.name() + ".part");
        QVERIFY(QFileInfo::exists(part));

        OstDeviceLogEntry *secondEntry = secondProducer->findEntry(log.name());
        QSignalSpy secondFinished(secondEntry, &OstDeviceLogEntry::DownloadFinished);
        secondEntry->downloadLog();
        QTRY_COMPARE(secondFinished.size(), 1);
        QCOMPARE(secondFinished[0][0].toBool(), false);
        QCOMPARE(secondEntry->downloadFailure(), QString("another program is downloading it"));
        QVERIFY(notified("Downloading log file failed",
                         log.name() + " could not be downloaded: another program is downloading it (" + part + ")."));
        QCOMPARE(LogBoardRig::requestsOf(sameBoard, BoardFileService::Download), 0);
        QVERIFY(QFileInfo::exists(part));

        QVERIFY(first.unplug(board));
        QVERIFY(!QFileInfo::exists(part));
        secondEntry->downloadLog();
        QTRY_COMPARE(secondFinished.size(), 2);
        QCOMPARE(secondFinished[1][0].toBool(), true);
        QCOMPARE(readFile(secondEntry->localFilePath()), log.bytes());
        QCOMPARE(QDir(secondProducer->folder()).entryList({"*.hlf*"}), QStringList{log.name()});
    }

    // What a download of a program that ended left behind goes, and the log comes
    // whole: its partial file, also with the claim that program held on it.
    void downloadAfterAProgramThatEnded_data()
    {
        QTest::addColumn<int>("claimLeft");
        QTest::newRow("partial file") << 0;
        QTest::newRow("partial file and its claim") << 1;
        QTest::newRow("partial file and a claim naming a running program, as in a sandbox") << 2;
    }
    void downloadAfterAProgramThatEnded()
    {
        QFETCH(int, claimLeft);
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log log = boardLog("SN-0001", 1, 200);
        boardlogs::write(LogBoardRig::logFolder(board), log);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        const QString part = producer->folder().filePath(log.name() + ".part");
        QVERIFY(writeFile(part, "cut off"));
        if (claimLeft > 0) {
            const QByteArray claim = claimLeft == 1 ? claimOfAnEndedProgram() : claimNamingARunningProgram();
            QVERIFY(!claim.isEmpty());
            QVERIFY(writeFile(part + ".lock", claim));
        }

        OstDeviceLogEntry *entry = producer->findEntry(log.name());
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY2(finished[0][0].toBool(), qPrintable(entry->downloadFailure()));
        QCOMPARE(readFile(entry->localFilePath()), log.bytes());
        QCOMPARE(QDir(producer->folder()).entryList({"*.hlf*"}), QStringList{log.name()});
    }

    // A log whose name is as long as a file's name may be (up to 255 bytes) is
    // downloaded: its partial file and claim do not need room beyond the name.
    void downloadOfALogWithTheLongestName_data()
    {
        QTest::addColumn<int>("nameBytes");
        QTest::newRow("246 bytes") << 246;
        QTest::newRow("250 bytes") << 250;
        QTest::newRow("255 bytes") << 255;
    }
    void downloadOfALogWithTheLongestName()
    {
        QFETCH(int, nameBytes);
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log log = boardLog("SN-0001", 1, 200);
        const QString name = "[1]" + QString(nameBytes - 7, QLatin1Char('a')) + ".hlf";
        QCOMPARE(name.toUtf8().size(), nameBytes);
        boardlogs::write(LogBoardRig::logFolder(board), log, name);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        OstDeviceLogEntry *entry = producer->findEntry(name);
        QVERIFY(entry);
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY2(finished[0][0].toBool(), qPrintable(entry->downloadFailure()));
        QCOMPARE(readFile(producer->folder().filePath(name)), log.bytes());
        QCOMPARE(QDir(producer->folder()).entryList({"*.part", "*.lock"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A downloaded copy that another log of the board, of the same size, was written
    // over is that other log's, not the one whose name it bears: after a refresh and
    // after a restart, the log of its name has no copy, and the file goes to the log
    // its header names.
    void copyWrittenOverByAnotherLog_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("refresh") << false;
        QTest::newRow("restart") << true;
    }
    void copyWrittenOverByAnotherLog()
    {
        QFETCH(bool, restart);
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log first = boardLog("SN-0001", 1, 200);
        const boardlogs::Log second = boardLog("SN-0001", 2, 200);
        QCOMPARE(first.bytes().size(), second.bytes().size());
        boardlogs::write(LogBoardRig::logFolder(board), first);
        boardlogs::write(LogBoardRig::logFolder(board), second);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        OstDeviceLogEntry *entry = producer->findEntry(first.name());
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(entry->hasLocalFile());
        const QString copy = entry->localFilePath();
        QVERIFY(writeFile(copy, second.bytes()));

        // The program started again: another one on the same folder and board.
        LogBoardRig next;
        if (restart) {
            QVERIFY(rig.unplug(board));
            BoardSimulator *again = next.board("SN-0001");
            LogBoardRig::files(again)->setRootFolder(LogBoardRig::files(board)->rootFolder());
            producer = next.connectAndList(again);
            QVERIFY(producer);
        } else {
            producer->initLocalLogs();
            QCoreApplication::processEvents();
        }
        entry = producer->findEntry(first.name());
        QVERIFY(entry);
        QVERIFY2(!entry->hasLocalFile(), qPrintable(entry->localFilePath()));
        OstDeviceLogEntry *holder = producer->findEntry(second.name());
        QVERIFY(holder);
        QCOMPARE(holder->localFilePath(), copy);
        QVERIFY(holder->isLocalFileValid());
    }

    // Every download waits its turn; one that fails does not hold up the rest.
    void queueOfDownloadsWithOneFailing()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const QString folder = LogBoardRig::logFolder(board);
        const QList<boardlogs::Log> logs{boardLog("SN-0001", 1), boardLog("SN-0001", 2), boardLog("SN-0001", 3)};
        for (const boardlogs::Log &log : logs)
            boardlogs::write(folder, log);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QCOMPARE(producer->entries().size(), 3);
        // The second log vanishes from the board before its turn.
        QFile::remove(folder + "/" + logs[1].name());

        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        for (OstDeviceLogEntry *entry : producer->entries())
            queue.scheduleDownload(entry);
        QVERIFY(complete.wait(10000));
        QCOMPARE(complete.size(), 1);
        QVERIFY(producer->findEntry(logs[0].name())->hasLocalFile());
        QVERIFY(!producer->findEntry(logs[1].name())->hasLocalFile());
        QVERIFY(producer->findEntry(logs[2].name())->hasLocalFile());
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::Download), 3);
        QVERIFY(notifications().contains(logs[1].name() + " could not be downloaded: the device refused to send it."));
        QCOMPARE(QDir(producer->folder()).entryList({"*.part"}), QStringList());
    }

    // A download that fails says which log and why, in a notification and on the log's
    // row (the entry's failure), and says what became of it: the warning names a file
    // only where that file is, and the folder (%3) with the system's cause where the
    // download could not be written.
    void failedDownloadSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("keptDownload");
        QTest::newRow("the board refuses the transfer") << "refused"
                                                        << "%1 could not be downloaded: the device refused to send it."
                                                        << "the device refused to send it" << false;
        QTest::newRow("the download cannot be written to the disk")
            << "disk"
            << "%1 could not be downloaded: it could not be written into %3: Not a directory."
            << "it could not be written into %3: Not a directory" << false;
        QTest::newRow("a file of the log's name is there before")
            << "file in the way"
            << "%1 could not be downloaded: a file of that name is in the way (%2)."
            << "a file of that name is in the way" << false;
        // The cause is on this side, and the message says so, not that the device
        // did not take the request; the folder is left as it is.
        QTest::newRow("a folder stands where the download is written")
            << "folder in the way"
            << "%1 could not be downloaded: a folder stands where its download is written (%2.part)."
            << "a folder stands where its download is written" << false;
        QTest::newRow("another file took the name meanwhile")
            << "name taken"
            << "%1 was downloaded, but %2 already holds another file. The download was discarded and that file "
               "left as it was."
            << "another file took its name" << false;
        QTest::newRow("the download is no log of this board")
            << "foreign log"
            << "There is something wrong with the log file. You can find the file at %2, but you cannot export it "
               "to Matlab."
            << "it is no readable log of this device" << true;
    }
    void failedDownloadSaysWhatHappened()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        QFETCH(bool, keptDownload);
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        boardlogs::Log log = boardLog("SN-0001", 1, 2000);
        if (failure == "foreign log")
            log.serial = "SN-0002"; // its header names another board
        boardlogs::write(LogBoardRig::logFolder(board), log);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        OstDeviceLogEntry *entry = producer->findEntry(log.name());
        QVERIFY(entry);
        const QString path = producer->folder().filePath(log.name());
        if (failure == "refused")
            LogBoardRig::files(board)->setFault(BoardFileService::Fault::ErrorResponse);
        LogBoardRig::files(board)->setDownloadChunk(1000);
        if (failure == "file in the way") {
            QFile other(path);
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write("another file") > 0);
        } else if (failure == "folder in the way") {
            QVERIFY(QDir().mkpath(path + ".part/inside"));
        }
        // The folder the log goes to is a file now: the download has nowhere to go.
        const QString folder = producer->folder().path();
        const auto restoreFolder = qScopeGuard([folder] {
            if (QFileInfo(folder).isFile())
                QFile::remove(folder);
            QDir().mkpath(folder);
        });
        if (failure == "disk") {
            QVERIFY(QDir(folder).removeRecursively());
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        // The other file appears while the first part of the log arrives.
        if (failure == "name taken") {
            connect(entry, &OstDeviceLogEntry::DownloadProgressChanged, this, [&] {
                QFile other(path);
                if (!other.exists() && other.open(QIODevice::WriteOnly))
                    other.write("another file");
            });
        }
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), false);
        QVERIFY2(notified("Downloading log file failed",
                          QString(message).replace("%1", log.name()).replace("%2", path).replace("%3", folder)),
                 qPrintable(notifications().join('\n')));
        QVERIFY(entry->downloadFailed());
        QCOMPARE(entry->downloadFailure(), QString(reason).replace("%3", folder));
        QCOMPARE(entry->getDownloadProgress(), 0.0f);
        QCOMPARE(QDir(producer->folder()).entryList({"*.part"}, QDir::Files), QStringList());
        QCOMPARE(QFileInfo::exists(path + ".part/inside"), failure == "folder in the way");
        QFile stored(path);
        if (failure == "refused" || failure == "disk" || failure == "folder in the way") {
            QVERIFY(!stored.exists());
        } else if (failure == "file in the way") {
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QCOMPARE(stored.readAll(), "another file");
        } else {
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QCOMPARE(stored.readAll() == log.bytes(), keptDownload);
        }
    }

    // Downloads of one queue that the system fails alike (the folder became a file) are
    // told in one notification with the cause, naming the logs; one that fails for a
    // cause of its own is told alone, and every row says why it failed.
    void aQueueTellsDownloadsFailedAlikeOnce()
    {
        ErrorHandler::instance()->clearNotifications();
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        QList<boardlogs::Log> logs;
        for (int counter = 1; counter <= 4; ++counter) {
            logs << boardLog("SN-0001", counter);
            boardlogs::write(LogBoardRig::logFolder(board), logs.back());
        }
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        // The first log is in the way of its own download.
        const QString folder = producer->folder().path();
        QVERIFY(QDir().mkpath(producer->folder().filePath(logs[0].name()) + ".part/inside"));
        QList<QObject *> entries;
        for (const boardlogs::Log &log : std::as_const(logs))
            entries << producer->findEntry(log.name());
        const auto restoreFolder = qScopeGuard([folder] {
            if (QFileInfo(folder).isFile())
                QFile::remove(folder);
            QDir().mkpath(folder);
        });

        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        // The folder goes once the first download has failed.
        connect(qobject_cast<OstDeviceLogEntry *>(entries[0]), &OstDeviceLogEntry::DownloadFinished, this, [&] {
            QVERIFY(QDir(folder).removeRecursively());
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        });
        queue.scheduleMany(entries);
        QVERIFY(complete.wait(LogBoardRig::HangLimitMs));
        QCOMPARE(queue.failedDownloads(), 4);

        const QStringList told = notifications();
        QCOMPARE(told.size(), 2);
        QVERIFY2(told[0].startsWith(logs[0].name() + " could not be downloaded: a folder stands where its download"),
                 qPrintable(told[0]));
        QCOMPARE(told[1],
                 QStringLiteral("3 logs could not be written into %1: Not a directory. Not downloaded: %2, %3, %4")
                     .arg(folder, logs[1].name(), logs[2].name(), logs[3].name()));
        for (int i = 1; i < logs.size(); ++i)
            QCOMPARE(producer->findEntry(logs[i].name())->downloadFailure(),
                     QStringLiteral("it could not be written into %1: Not a directory").arg(folder));
    }

    // A row's failed download still says so when the board leaves and comes back, and
    // the row is made anew: with the board's producer kept (another log has a local
    // copy) or made anew too (none has). It stays until the user downloads that log
    // again.
    void downloadFailureOutlivesAReconnect_data()
    {
        QTest::addColumn<bool>("localCopy");
        QTest::newRow("another log has a local copy") << true;
        QTest::newRow("no log has a local copy") << false;
    }
    void downloadFailureOutlivesAReconnect()
    {
        QFETCH(bool, localCopy);
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const boardlogs::Log failing = boardLog("SN-0001", 1);
        const boardlogs::Log other = boardLog("SN-0001", 2);
        boardlogs::write(LogBoardRig::logFolder(board), failing);
        boardlogs::write(LogBoardRig::logFolder(board), other);
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        if (localCopy) {
            OstDeviceLogEntry *copied = producer->findEntry(other.name());
            QSignalSpy finished(copied, &OstDeviceLogEntry::DownloadFinished);
            copied->downloadLog();
            QVERIFY(finished.wait(5000));
            QVERIFY(finished[0][0].toBool());
        }
        LogBoardRig::files(board)->setFault(BoardFileService::Fault::ErrorResponse);
        {
            OstDeviceLogEntry *entry = producer->findEntry(failing.name());
            QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
            entry->downloadLog();
            QVERIFY(finished.wait(5000));
            QVERIFY(entry->downloadFailed());
        }
        LogBoardRig::files(board)->setFault(BoardFileService::Fault::None);

        const auto reconnect = [&] {
            if (!rig.unplug(board))
                return false;
            QTest::qWait(50); // the producer without a board goes, when it has no log left
            producer = rig.connectAndList(board);
            return producer != nullptr;
        };
        QVERIFY(reconnect());
        OstDeviceLogEntry *entry = producer->findEntry(failing.name());
        QVERIFY(entry);
        QVERIFY(entry->downloadFailed());
        QCOMPARE(entry->downloadFailure(), "the device refused to send it");
        QVERIFY(!producer->findEntry(other.name())->downloadFailed());

        // Downloaded again, the log's row no longer says it failed, also once the board
        // came back once more.
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QVERIFY(finished.wait(5000));
        QVERIFY(finished[0][0].toBool());
        QVERIFY(!entry->downloadFailed());
        QVERIFY(reconnect());
        QVERIFY(!producer->findEntry(failing.name())->downloadFailed());
    }

    // A listing the board refuses is reported as the listing that failed, not as a
    // failed download, and the producer says so (the screen does not call the board
    // empty) until a listing works again or the board goes; it also says whether the
    // board has listed its logs at all.
    void failedListingSaysSo()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", 1));
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QVERIFY(producer->boardListed());
        QVERIFY(!producer->listingFailed());
        QSignalSpy failedChanged(producer, &OstDeviceLogProducer::ListingStateChanged);
        LogBoardRig::files(board)->setFault(BoardFileService::Fault::ErrorResponse);
        producer->initOstDeviceLogs();
        QTRY_VERIFY(notified("Listing the device's log files failed",
                             "The log files on the device could not be listed."));
        QVERIFY(!notified("Downloading log file failed",
                          "Downloading log file from device failed with an unknown error."));
        QCOMPARE(producer->entries().size(), 1); // the entries stay as they were
        QTRY_VERIFY(producer->listingFailed());
        QCOMPARE(failedChanged.size(), 1);
        QVERIFY(producer->boardListed()); // what it listed before is still shown

        LogBoardRig::files(board)->setFault(BoardFileService::Fault::None);
        QVERIFY(LogBoardRig::relist(producer));
        QVERIFY(!producer->listingFailed());

        LogBoardRig::files(board)->setFault(BoardFileService::Fault::ErrorResponse);
        producer->initOstDeviceLogs();
        QTRY_VERIFY(producer->listingFailed());
        producer->setDevice(nullptr, false);
        QVERIFY(!producer->listingFailed());
        QVERIFY(!producer->boardListed());
    }

    // The downloads that wait when the board leaves end at once: the queue never
    // waits for a board that is gone.
    void queuedDownloadsWhenTheBoardLeaves()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        for (int counter = 1; counter <= 3; ++counter)
            boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", counter, 2000));
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        // A local log keeps the producer when the board goes.
        const boardlogs::Log local = boardLog("SN-0001", 9);
        boardlogs::write(producer->folder().path(), local);
        producer->initLocalLogs();
        LogBoardRig::files(board)->setDownloadChunk(1000);
        LogBoardRig::files(board)->setFault(BoardFileService::Fault::StopMidway);

        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        for (OstDeviceLogEntry *entry : producer->entries())
            if (entry->isOnDevice())
                queue.scheduleDownload(entry);
        QTRY_VERIFY(producer->currentDownloadProgress() > 0);
        QVERIFY(rig.unplug(board));
        QTRY_COMPARE(complete.size(), 1);
        QVERIFY(!queue.currentCommand());
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::Download), 1);
        QTRY_COMPARE(producer->entries().size(), 1);
        QCOMPARE(QDir(producer->folder()).entryList({"*.part", "*.hlf"}), QStringList{local.name()});
    }

    void removalsOneAtATime()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const QString folder = LogBoardRig::logFolder(board);
        for (int counter = 1; counter <= 3; ++counter)
            boardlogs::write(folder, boardLog("SN-0001", counter));
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QSignalSpy deleting(producer, &OstDeviceLogProducer::deletingOnDeviceChanged);

        producer->removeAllZeltoLogs();
        QVERIFY(producer->deletingOnDevice());
        QCOMPARE(deleting.size(), 1);
        // Shown on the board until the board confirms.
        QCOMPARE(producer->entries().size(), 3);
        QTRY_VERIFY(!producer->deletingOnDevice());
        QCOMPARE(deleting.size(), 2);
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::RemoveFile), 3);
        QTRY_COMPARE(producer->entries().size(), 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    // The log screen hands over the rows it has selected in the sorted list.
    void removingSelectedLogs()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const QString folder = LogBoardRig::logFolder(board);
        for (int counter = 1; counter <= 3; ++counter) {
            boardlogs::Log log = boardLog("SN-0001", counter);
            log.date = log.date.addDays(counter);
            boardlogs::write(folder, log);
        }
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        // Newest first: rows 0 and 1 are the logs counted 3 and 2.
        producer->removeSelectedZeltoLogs(producer->getRangeLogsSelection(0, 1).indexes());
        QTRY_COMPARE(producer->entries().size(), 1);
        QCOMPARE(producer->entries()[0]->logCounter(), 1);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{producer->entries()[0]->logFileName()});
    }

    void failedRemovalEmptiesTheQueue()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        const QString folder = LogBoardRig::logFolder(board);
        for (int counter = 1; counter <= 3; ++counter)
            boardlogs::write(folder, boardLog("SN-0001", counter));
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        LogBoardRig::files(board)->setFault(BoardFileService::Fault::ErrorResponse);

        producer->removeAllZeltoLogs();
        QTRY_VERIFY(!producer->deletingOnDevice());
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::RemoveFile), 1);
        QCOMPARE(producer->entries().size(), 3);
        for (const OstDeviceLogEntry *entry : producer->entries())
            QVERIFY(entry->isOnDevice());
        QVERIFY(notifications().contains("Could not remove " + producer->entries()[0]->logFileName()
                                         + " from the device."));

        // The next removal is sent again.
        LogBoardRig::files(board)->setFault(BoardFileService::Fault::None);
        producer->entries()[0]->removeFileOnDevice();
        QTRY_COMPARE(producer->entries().size(), 2);
    }

    void boardLeavesDuringRemovals()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        for (int counter = 1; counter <= 3; ++counter)
            boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", counter));
        QPointer<OstDeviceLogProducer> producer = rig.connectAndList(board);
        QVERIFY(producer);
        boardlogs::write(producer->folder().path(), boardLog("SN-0001", 9)); // keeps the producer
        producer->initLocalLogs();
        LogBoardRig::files(board)->setFault(BoardFileService::Fault::Silent);
        producer->removeAllZeltoLogs();
        QVERIFY(producer->deletingOnDevice());

        QVERIFY(rig.unplug(board));
        QVERIFY(!producer->deletingOnDevice());
    }

    // The board's replies are handled once also when the board announces its file
    // service a second time.
    void secondAnnouncementOfTheFileService()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", 1));
        boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", 2));
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        Zelto *zelto = producer->device();
        emit zelto->FileControlOpenedClosed(zelto->fileControl());

        producer->removeAllZeltoLogs();
        QTRY_VERIFY(!producer->deletingOnDevice());
        QTRY_COMPARE(producer->entries().size(), 0);
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::RemoveFile), 2);
    }

    void boardLeaves()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        for (int counter = 1; counter <= 5; ++counter)
            boardlogs::write(LogBoardRig::logFolder(board), boardLog("SN-0001", counter));
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        for (int counter = 10; counter <= 11; ++counter)
            boardlogs::write(producer->folder().path(), boardLog("SN-0001", counter));
        producer->initLocalLogs();
        QCOMPARE(producer->entries().size(), 7);
        QList<qsizetype> listedAtChange;
        connect(producer, &OstDeviceLogProducer::LogListChanged, this,
                [&] { listedAtChange << producer->entries().size(); });

        QVERIFY(rig.unplug(board));
        QTRY_COMPARE(producer->entries().size(), 2);
        QTest::qWait(50);
        // The refresh when the selection clears, then one change for the five removals.
        QCOMPARE(listedAtChange, (QList<qsizetype>{7, 2}));
        QCOMPARE(producer->totalStorageSize(), 0u);
        QVERIFY(std::isnan(producer->usedStorage()));
        QCOMPARE(producer->deviceType(), "Zelto Development board"); // from its folder now
    }
};

HALVORA_TEST_MAIN(tst_BoardLogTransfer)
#include "tst_BoardLogTransfer.moc"
