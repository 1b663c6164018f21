#include "BoardLogFiles.h"
#include "CloseGuard.h"
#include "ErrorHandler.h"
#include "LogCapture.h"
#include "LogCommandQueue.h"
#include "LogDownloadCommand.h"
#include "MatDump.h"
#include "OstDeviceLogEntry.h"
#include "OstDeviceLogProducer.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Stands in for the producer: takes the entries' download requests and ends each
// download when the test says so, or refuses every request at once.
struct Boards
{
    QTemporaryDir folder;
    QObject owner;
    QList<OstDeviceLogEntry *> requests;
    bool refuseAll = false;

    OstDeviceLogEntry *boardLog(int counter)
    {
        boardlogs::Log log;
        log.counter = counter;
        const qint64 size = log.bytes().size();
        auto *entry = new OstDeviceLogEntry(&owner, log.serial,
                                            OstDeviceLogEntry::DirEntry{QDateTime::currentDateTimeUtc(), 8,
                                                                        uint32_t(size), log.name()});
        QObject::connect(entry, &OstDeviceLogEntry::DownloadFromOstDevice, &owner, [this, entry] {
            requests << entry;
            if (refuseAll) {
                entry->finishDownload(false);
                return;
            }
            entry->beginDownload();
        });
        return entry;
    }

    // The download's data arrives and the local copy is attached, as the producer does.
    void succeed(OstDeviceLogEntry *entry)
    {
        boardlogs::Log log;
        log.counter = entry->logCounter();
        entry->setDownloadProgress(1.0f);
        QVERIFY(entry->attachLocalFile(boardlogs::write(folder.path(), log)));
        entry->finishDownload(true);
    }
};

bool queued(const OstDeviceLogEntry *entry)
{
    return entry->property("queuedForDownload").toBool();
}

} // namespace

// Downloads and conversions of board logs, one at a time: when a command ends, what
// becomes of waiting commands whose log goes away, and that a conversion runs once.
class tst_LogCommandQueue : public QObject
{
    Q_OBJECT

private slots:
    void downloadsRunOneAtATime()
    {
        Boards boards;
        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        OstDeviceLogEntry *a = boards.boardLog(1), *b = boards.boardLog(2), *c = boards.boardLog(3);

        queue.scheduleDownload(a);
        queue.scheduleDownload(b);
        queue.scheduleDownload(c);
        queue.scheduleDownload(c); // waits already
        QCOMPARE(boards.requests, (QList<OstDeviceLogEntry *>{a}));
        QVERIFY(!queued(a) && queued(b) && queued(c));
        QCOMPARE(queue.waitingCommands().size(), 2);

        // Progress alone, even a reset to 0 by a listing, does not end a download.
        a->setDownloadProgress(0.4f);
        a->setDeviceFileInfo(OstDeviceLogEntry::DirEntry{{}, 8, uint32_t(a->size()), a->logFileName()});
        a->setDownloadProgress(0.0f);
        QCOMPARE(boards.requests.size(), 1);

        boards.succeed(a);
        QCOMPARE(boards.requests, (QList<OstDeviceLogEntry *>{a, b}));
        boards.succeed(b);
        QVERIFY(complete.isEmpty());
        boards.succeed(c);
        QCOMPARE(boards.requests, (QList<OstDeviceLogEntry *>{a, b, c}));
        QCOMPARE(complete.size(), 1);
        QVERIFY(!queue.currentCommand());
        QVERIFY(a->hasLocalFile() && b->hasLocalFile() && c->hasLocalFile());
    }

    // Commands that end at once (here refused downloads) each let the event loop turn
    // before the next starts, so that a batch of thousands never holds the window's
    // thread: what is scheduled meanwhile waits, and the queue runs empty once.
    void refusedDownloadsEndAtOnce()
    {
        Boards boards;
        boards.refuseAll = true;
        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        OstDeviceLogEntry *a = boards.boardLog(1), *b = boards.boardLog(2), *c = boards.boardLog(3);
        queue.scheduleDownload(a);
        queue.scheduleDownload(b);
        queue.scheduleDownload(c);
        QCOMPARE(boards.requests, (QList<OstDeviceLogEntry *>{a}));
        QCOMPARE(queue.waitingCommands().size(), 2);
        QTRY_COMPARE(boards.requests, (QList<OstDeviceLogEntry *>{a, b, c}));
        QTRY_COMPARE(complete.size(), 1);
        QVERIFY(!queue.currentCommand());
        QCOMPARE(a->getDownloadProgress(), 0.0f);
    }

    // When the queue runs empty it tells how many of its downloads brought nothing, so
    // that the screen never reports failed downloads as done; the next run counts anew.
    void failedDownloadsOfARun_data()
    {
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<int>("failed");
        QTest::newRow("all downloaded") << QStringList{"ok", "ok"} << 0;
        QTest::newRow("one of three fails") << QStringList{"ok", "fails", "ok"} << 1;
        QTest::newRow("every one fails") << QStringList{"fails", "fails"} << 2;
        QTest::newRow("log gone while downloading") << QStringList{"gone", "ok"} << 1;
        QTest::newRow("refused") << QStringList{"refused"} << 1;
    }
    void failedDownloadsOfARun()
    {
        QFETCH(QStringList, outcomes);
        QFETCH(int, failed);
        Boards boards;
        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        int failedAtCompletion = -1;
        connect(&queue, &LogCommandQueue::queueComplete, this,
                [&] { failedAtCompletion = queue.property("failedDownloads").toInt(); });

        boards.refuseAll = outcomes == QStringList{"refused"};
        for (int counter = 1; counter <= outcomes.size(); ++counter)
            queue.scheduleDownload(boards.boardLog(counter));
        for (const QString &outcome : std::as_const(outcomes)) {
            if (outcome == "refused")
                break;
            QVERIFY(queue.currentCommand());
            OstDeviceLogEntry *running = queue.currentCommand()->entry();
            if (outcome == "ok")
                boards.succeed(running);
            else if (outcome == "fails")
                running->finishDownload(false);
            else
                delete running;
        }
        QTRY_COMPARE(complete.size(), 1);
        QCOMPARE(failedAtCompletion, failed);
        QCOMPARE(queue.failedDownloads(), failed);

        boards.refuseAll = false;
        OstDeviceLogEntry *next = boards.boardLog(outcomes.size() + 1);
        queue.scheduleDownload(next);
        boards.succeed(next);
        QCOMPARE(complete.size(), 2);
        QCOMPARE(failedAtCompletion, 0);
    }

    void takingBackWaitingDownloads()
    {
        Boards boards;
        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        OstDeviceLogEntry *a = boards.boardLog(1), *b = boards.boardLog(2), *c = boards.boardLog(3);
        queue.scheduleDownload(a);
        queue.scheduleDownload(b);
        queue.scheduleDownload(c);

        QVERIFY(queue.unschedule(b));
        QVERIFY(!queued(b));
        QVERIFY(!queue.unschedule(b)); // not waiting any more

        // Clearing takes back the waiting ones and ends the running one (here, with no
        // producer to stop a download, at once): nothing runs or starts after it.
        queue.clearSchedule();
        QVERIFY(!queued(c));
        QVERIFY(!queue.currentCommand());
        QCOMPARE(boards.requests, (QList<OstDeviceLogEntry *>{a}));
        QCOMPARE(complete.size(), 1);
        QCOMPARE(queue.failedDownloads(), 1);

        // Taking back the running one ends it, and the next one starts.
        queue.scheduleDownload(b);
        queue.scheduleDownload(c);
        QVERIFY(queue.unschedule(b));
        QCOMPARE(queue.currentCommand()->entry(), c);
        boards.succeed(c);
        QCOMPARE(boards.requests, (QList<OstDeviceLogEntry *>{a, b, c}));
        QCOMPARE(complete.size(), 2);
    }

    // A board that leaves takes its board-only logs along, also those the queue holds.
    void logsThatGoAwayWhileQueued()
    {
        Boards boards;
        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        OstDeviceLogEntry *a = boards.boardLog(1), *b = boards.boardLog(2), *c = boards.boardLog(3);
        OstDeviceLogEntry *d = boards.boardLog(4);
        queue.scheduleDownload(a);
        queue.scheduleDownload(b);
        queue.scheduleDownload(c);
        queue.scheduleDownload(d);

        delete b;
        boards.requests.clear();
        boards.succeed(a);
        QTRY_COMPARE(boards.requests, (QList<OstDeviceLogEntry *>{c}));

        // The running one goes: the queue moves on.
        delete c;
        QCOMPARE(boards.requests.last(), d);
        boards.succeed(d);
        QCOMPARE(complete.size(), 1);

        // A command without a log ends at once.
        queue.scheduleCommand(new LogDownloadCommand(nullptr));
        QTRY_COMPARE(complete.size(), 2);
    }

    // Whatever the user does with the queue's logs (schedule, take back, clear), each log
    // waits at most once, the waiting ones start in the order they were scheduled, and
    // only a log that waits or runs is taken back. The expected queue is kept as the
    // user sees it: a list of the logs waiting and the one running.
    void eachLogWaitsOnceWhateverIsDone()
    {
        enum Step { Schedule, ScheduleMany, TakeBack, Clear };
        HALVORA_CHECK_RULE("a log waits at most once, in the order it was scheduled", [] {
            Boards boards;
            LogCommandQueue queue;
            QList<OstDeviceLogEntry *> logs;
            const int count = *rc::gen::inRange(1, 7);
            for (int counter = 1; counter <= count; ++counter)
                logs << boards.boardLog(counter);
            QList<OstDeviceLogEntry *> waiting;
            OstDeviceLogEntry *running = nullptr;
            const auto startNext = [&] {
                if (!running && !waiting.isEmpty())
                    running = waiting.takeFirst();
            };
            const auto steps = *rc::gen::container<std::vector<std::pair<Step, int>>>(
                rc::gen::pair(rc::gen::element(Schedule, Schedule, ScheduleMany, TakeBack, TakeBack, Clear),
                              rc::gen::inRange(0, count)));
            for (const auto &[step, index] : steps) {
                OstDeviceLogEntry *log = logs.at(index);
                switch (step) {
                case Schedule:
                    queue.scheduleDownload(log);
                    if (!waiting.contains(log))
                        waiting << log;
                    startNext();
                    break;
                case ScheduleMany: {
                    // The log and the ones after it, taken in a slice at a time.
                    const QList<OstDeviceLogEntry *> batch = logs.mid(index);
                    queue.scheduleMany(QList<QObject *>(batch.cbegin(), batch.cend()));
                    QCoreApplication::sendPostedEvents(&queue, QEvent::MetaCall);
                    for (OstDeviceLogEntry *next : batch) {
                        if (!waiting.contains(next))
                            waiting << next;
                        startNext();
                    }
                    break;
                }
                case TakeBack: {
                    const bool held = running == log || waiting.contains(log);
                    RC_ASSERT(queue.unschedule(log) == held);
                    // The running one is ended; scheduled again meanwhile, it waits on.
                    if (running == log)
                        running = nullptr;
                    else
                        waiting.removeOne(log);
                    startNext();
                    break;
                }
                case Clear:
                    queue.clearSchedule();
                    waiting.clear();
                    running = nullptr;
                    break;
                }
                QList<OstDeviceLogEntry *> shown;
                for (LogCommand *command : queue.waitingCommands())
                    shown << command->entry();
                RC_ASSERT(shown == waiting);
                RC_ASSERT((queue.currentCommand() ? queue.currentCommand()->entry() : nullptr) == running);
            }
        });
    }

    void queueGoesWithItsCommands()
    {
        Boards boards;
        OstDeviceLogEntry *a = boards.boardLog(1), *b = boards.boardLog(2);
        {
            LogCommandQueue queue;
            queue.scheduleDownload(a);
            queue.scheduleDownload(b);
            QVERIFY(queued(b));
        }
        QVERIFY(!queued(b));
        // The running download is the producer's; its end reaches nobody.
        boards.succeed(a);
    }

    // The MAT-file is named after the log, in the folder chosen, and written once.
    void convertingALocalCopy()
    {
        Boards boards;
        QTemporaryDir output;
        OstDeviceLogEntry *a = boards.boardLog(1);
        OstDeviceLogEntry *b = boards.boardLog(2);
        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);

        queue.scheduleDownload(a);
        queue.scheduleDownloadAndParse(b, QUrl::fromLocalFile(output.path()));
        // The waiting command's log gets its copy another way: nothing converts yet.
        boards.succeed(b);
        QVERIFY(!b->isConverting());

        boards.succeed(a);
        QCOMPARE(boards.requests, (QList<OstDeviceLogEntry *>{a})); // b had its copy: no download
        QVERIFY(b->isConverting());
        QTRY_COMPARE(complete.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!b->isConverting(), 20000);
        const QString mat = output.filePath(b->logFileName() + ".mat");
        QVERIFY(QFile::exists(mat));
        QVERIFY(matdump::read(mat).contains("speed"));
        QCOMPARE(QDir(output.path()).entryList(QDir::Files), QStringList{b->logFileName() + ".mat"});
    }

    // An export never replaces a file the user has: the new MAT-file takes the first
    // free name, and the conversion reports that name.
    void exportKeepsWhatIsThere_data()
    {
        QTest::addColumn<QStringList>("there");
        QTest::addColumn<QString>("written");
        QTest::newRow("nothing of that name") << QStringList() << "%1.mat";
        QTest::newRow("a file of that name") << QStringList{"%1.mat"} << "%1 (2).mat";
        QTest::newRow("that name and the next") << QStringList{"%1.mat", "%1 (2).mat"} << "%1 (3).mat";
        QTest::newRow("a folder of that name") << QStringList{"%1.mat/"} << "%1 (2).mat";
    }
    void exportKeepsWhatIsThere()
    {
        QFETCH(QStringList, there);
        QFETCH(QString, written);
        Boards boards;
        QTemporaryDir output;
        OstDeviceLogEntry *a = boards.boardLog(1);
        boards.succeed(a);
        QSignalSpy exported(a, &OstDeviceLogEntry::Exported);
        for (const QString &name : there) {
            const QString path = output.filePath(QString(name).replace("%1", a->logFileName()));
            if (path.endsWith('/')) {
                QVERIFY(QDir().mkpath(path));
                continue;
            }
            QFile older(path);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older");
        }
        LogCommandQueue queue;
        queue.scheduleDownloadAndParse(a, QUrl::fromLocalFile(output.path()));
        QTRY_VERIFY_WITH_TIMEOUT(!a->isConverting(), 20000);
        const QString mat = output.filePath(QString(written).replace("%1", a->logFileName()));
        QVERIFY2(matdump::read(mat).contains("speed"), qPrintable(QDir(output.path()).entryList().join(", ")));
        QCOMPARE(exported.size(), 1);
        QCOMPARE(exported[0][0].toUrl().toLocalFile(), mat);
        for (const QString &name : there) {
            QFile older(output.filePath(QString(name).replace("%1", a->logFileName())));
            if (!name.endsWith('/')) {
                QVERIFY(older.open(QIODevice::ReadOnly));
                QCOMPARE(older.readAll(), QByteArray("older"));
            }
        }
    }

    // Exports still waiting are work that closing would drop: the close question names
    // them. When they are dropped all the same (the queue cleared, or gone with its
    // screen), the logs that were not exported are named.
    void exportsCutShortAreNamed_data()
    {
        QTest::addColumn<bool>("queueGoes");
        QTest::newRow("queue cleared") << false;
        QTest::newRow("queue goes") << true;
    }
    void exportsCutShortAreNamed()
    {
        QFETCH(bool, queueGoes);
        Boards boards;
        QTemporaryDir output;
        OstDeviceLogEntry *downloading = boards.boardLog(1);
        OstDeviceLogEntry *a = boards.boardLog(2);
        OstDeviceLogEntry *b = boards.boardLog(3);
        boards.succeed(a);
        boards.succeed(b);
        const CloseGuard guard(nullptr, nullptr, nullptr, nullptr);
        auto queue = std::make_unique<LogCommandQueue>();
        queue->scheduleDownload(downloading); // holds the exports back
        queue->scheduleDownloadAndParse(a, QUrl::fromLocalFile(output.path()));
        queue->scheduleDownloadAndParse(b, QUrl::fromLocalFile(output.path()));
        const QString download = QStringLiteral("Log downloads from SN-0001: 1 under way (0%)");
        QCOMPARE(guard.runningWork(),
                 (QStringList{download, QStringLiteral("Export into %1: 2 logs not written yet").arg(output.path())}));

        const qsizetype notices = ErrorHandler::instance()->getNotificationList().size();
        const LogCapture warnings(LogCapture::ofType(QtWarningMsg));
        if (queueGoes)
            queue.reset();
        else
            queue->clearSchedule();
        // Clearing ends the download under way too; a queue that goes leaves it to its producer.
        QVERIFY(guard.runningWork().isEmpty());
        const QString names = a->getLocalFileName() + QStringLiteral(", ") + b->getLocalFileName();
        // The notification is logged as well.
        const QString line = QStringLiteral("Export into %1 ended early; not exported: %2").arg(output.path(), names);
        QVERIFY2(warnings.count(line) == 1, qPrintable(warnings.lines().join('\n')));
        const auto listed = ErrorHandler::instance()->getNotificationList();
        QCOMPARE(listed.size(), notices + 1);
        const QString message = QStringLiteral("Not exported into %1: %2").arg(output.path(), names);
        QVERIFY2(std::any_of(listed.cbegin(), listed.cend(),
                             [&message](const AbstractNotification *notification) {
                                 return notification->getTitle() == QStringLiteral("Export ended early")
                                        && notification->getMessage() == message;
                             }),
                 qPrintable(message));
        QVERIFY(!a->isConverting() && !b->isConverting());
        QCOMPARE(QDir(output.path()).entryList(QDir::Files), QStringList());
    }

    // The close question and the question before a disconnection name the downloads
    // they would drop, by board: the one under way with its progress and those waiting,
    // counted as they stand when asked; a log that has its copy here already is none,
    // and a download that ended is not listed.
    void questionsNameTheDownloadsAsTheyStand()
    {
        Boards boards;
        QTemporaryDir output;
        const CloseGuard guard(nullptr, nullptr, nullptr, nullptr);
        LogCommandQueue queue;
        OstDeviceLogEntry *a = boards.boardLog(1), *b = boards.boardLog(2), *c = boards.boardLog(3);
        OstDeviceLogEntry *here = boards.boardLog(4);
        boards.succeed(here);
        // As the producer does, a log with its copy here ends its download at once.
        QObject::disconnect(here, &OstDeviceLogEntry::DownloadFromOstDevice, nullptr, nullptr);
        QObject::connect(here, &OstDeviceLogEntry::DownloadFromOstDevice, here, [here] { here->finishDownload(true); });
        // The logs of another board, named as its other work is.
        OstDeviceLogProducer other(nullptr, QStringLiteral("ZT-0042"));
        QVERIFY(other.writeDeviceInfo(QStringLiteral("extended_device_type"),
                                      QStringLiteral("Zelto Development board")));
        OstDeviceLogEntry *otherLog = other.addDeviceEntry({QDateTime::currentDateTimeUtc(), 8, 100, "[7]m_x.hlf"});
        QVERIFY(otherLog);

        queue.scheduleDownload(a);
        queue.scheduleDownload(here);
        queue.scheduleDownloadAndParse(b, QUrl::fromLocalFile(output.path())); // fetched first
        queue.scheduleDownload(otherLog);
        queue.scheduleDownload(c);
        a->setDownloadProgress(0.37f);
        const QString downloads = QStringLiteral("Log downloads from SN-0001: 1 under way (37%), 2 waiting");
        const QString otherDownloads =
            QStringLiteral("Log downloads from Zelto Development board (ZT-0042): 1 waiting");
        const QString exports = QStringLiteral("Export into %1: 1 log not written yet").arg(output.path());
        QCOMPARE(guard.runningWork(), (QStringList{downloads, otherDownloads, exports}));
        QCOMPARE(guard.workOfBoard(QStringLiteral("SN-0001")), QStringList{downloads});
        QCOMPARE(guard.workOfBoard(QStringLiteral("ZT-0042")), QStringList{otherDownloads});
        QCOMPARE(guard.workOfBoard(QStringLiteral("SN-OTHER")), QStringList());

        boards.succeed(a); // the copy here is no download: b's comes next
        QTRY_COMPARE(boards.requests.last(), b);
        QCOMPARE(guard.workOfBoard(QStringLiteral("SN-0001")),
                 QStringList{QStringLiteral("Log downloads from SN-0001: 1 under way (0%), 1 waiting")});
        QVERIFY(queue.unschedule(otherLog));
        QCOMPARE(guard.workOfBoard(QStringLiteral("ZT-0042")), QStringList());
        b->finishDownload(false); // the export ends with its download
        c->finishDownload(false);
        QCOMPARE(guard.workOfBoard(QStringLiteral("SN-0001")), QStringList());
        QTRY_COMPARE(guard.runningWork(), QStringList());
    }

    // Thousands of logs chosen at once are taken in a slice per turn of the event loop,
    // so that the window's thread answers meanwhile; the questions count those not
    // taken in yet as waiting, and clearing the queue drops them, exports named.
    void batchIsTakenInSlices()
    {
        Boards boards;
        QTemporaryDir output;
        const CloseGuard guard(nullptr, nullptr, nullptr, nullptr);
        LogCommandQueue queue;
        QList<QObject *> logs;
        for (int counter = 1; counter <= 200; ++counter)
            logs << boards.boardLog(counter);
        queue.scheduleMany(logs);
        QVERIFY(boards.requests.isEmpty());
        QVERIFY(queue.hasWork());
        QCOMPARE(guard.runningWork(), QStringList{QStringLiteral("Log downloads from SN-0001: 200 waiting")});
        QCoreApplication::sendPostedEvents(&queue, QEvent::MetaCall); // one turn
        QCOMPARE(boards.requests.size(), 1);
        QCOMPARE(queue.waitingCommands().size(), 63);
        QCOMPARE(guard.runningWork(),
                 QStringList{QStringLiteral("Log downloads from SN-0001: 1 under way (0%), 199 waiting")});

        QList<QObject *> exports{boards.boardLog(201), boards.boardLog(202)};
        queue.scheduleMany(exports, QUrl::fromLocalFile(output.path()));
        QCOMPARE(guard.runningWork().last(),
                 QStringLiteral("Export into %1: 2 logs not written yet").arg(output.path()));
        const qsizetype notices = ErrorHandler::instance()->getNotificationList().size();
        queue.clearSchedule();
        QVERIFY(queue.waitingCommands().isEmpty());
        QVERIFY(guard.runningWork().isEmpty()); // the download under way ended too
        QCOMPARE(ErrorHandler::instance()->getNotificationList().size(), notices + 1); // the exports named
    }

    // The close question counts an export from its scheduling until its file is
    // written, the conversion included.
    void closeQuestionFollowsAnExportToItsEnd()
    {
        Boards boards;
        QTemporaryDir output;
        OstDeviceLogEntry *a = boards.boardLog(1);
        boards.succeed(a);
        const CloseGuard guard(nullptr, nullptr, nullptr, nullptr);
        LogCommandQueue queue;
        queue.scheduleDownloadAndParse(a, QUrl::fromLocalFile(output.path()));
        QVERIFY(a->isConverting());
        QCOMPARE(guard.runningWork(),
                 QStringList{QStringLiteral("Export into %1: 1 log not written yet").arg(output.path())});
        QTRY_VERIFY_WITH_TIMEOUT(!a->isConverting(), 20000);
        QCOMPARE(guard.runningWork(), QStringList());
        QVERIFY(QFile::exists(output.filePath(a->logFileName() + ".mat")));
    }

    // Exports of a batch that fail for one cause (a full disk fails them all alike) say
    // so once, naming the logs that were not exported, however many they are; a single
    // export that fails says it as before. Each folder's batch and cause is told apart.
    void aBatchThatFailsSaysItOncePerCause_data()
    {
        QTest::addColumn<int>("missing"); // logs exported into a folder that is not there
        QTest::addColumn<int>("notADir"); // logs exported into a path that is a file
        QTest::newRow("1 log") << 1 << 0;
        QTest::newRow("12 logs, one cause") << 12 << 0;
        QTest::newRow("two folders, a cause each") << 7 << 5;
        QTest::newRow("more logs than are named") << LogCommandQueue::NamedFailures + 9 << 0;
    }
    void aBatchThatFailsSaysItOncePerCause()
    {
        QFETCH(int, missing);
        QFETCH(int, notADir);
        Boards boards;
        QTemporaryDir output;
        const QString gone = output.filePath("gone");
        const QString file = output.filePath("a file");
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QList<QObject *> toGone;
        QList<QObject *> toFile;
        QStringList goneNames;
        QStringList fileNames;
        for (int i = 0; i < missing + notADir; ++i) {
            OstDeviceLogEntry *entry = boards.boardLog(i + 1);
            boards.succeed(entry);
            (i < missing ? toGone : toFile) << entry;
            (i < missing ? goneNames : fileNames) << entry->getLocalFileName();
        }
        const qsizetype notices = ErrorHandler::instance()->getNotificationList().size();
        const LogCapture warnings(LogCapture::ofType(QtWarningMsg));
        LogCommandQueue queue;
        QSignalSpy failed(&queue, &LogCommandQueue::exportFailed);
        queue.scheduleMany(toGone, QUrl::fromLocalFile(gone));
        queue.scheduleMany(toFile, QUrl::fromLocalFile(file));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), missing + notADir, 60000);
        QTRY_COMPARE(CloseGuard(nullptr, nullptr, nullptr, nullptr).runningWork(), QStringList());
        QCoreApplication::processEvents();

        const auto listed = ErrorHandler::instance()->getNotificationList();
        QStringList added;
        for (qsizetype i = notices; i < listed.size(); ++i)
            added << listed[i]->getTitle() + QStringLiteral(" | ") + listed[i]->getMessage();
        QCOMPARE(added.size(), (missing > 0 ? 1 : 0) + (notADir > 0 ? 1 : 0));
        const auto expected = [](const QString &folder, const QStringList &names, const QString &cause) {
            if (names.size() == 1)
                return QStringLiteral("Converting log file failed | %1 could not be converted: Could not write "
                                      "into the folder %2: %3")
                    .arg(names[0], folder, cause);
            QStringList named = names.mid(0, LogCommandQueue::NamedFailures);
            QString list = named.join(QStringLiteral(", "));
            if (names.size() > named.size())
                list += QStringLiteral(" and %1 more").arg(names.size() - named.size());
            return QStringLiteral("Converting log files failed | %1 logs were not exported into %2: %3. Not "
                                  "exported: %4")
                .arg(names.size())
                .arg(folder, cause, list);
        };
        if (missing > 0)
            QVERIFY2(added.contains(expected(gone, goneNames, "no such file or directory")),
                     qPrintable(added.join('\n')));
        if (notADir > 0)
            QVERIFY2(added.contains(expected(file, fileNames, "not a directory")), qPrintable(added.join('\n')));
        // The log names every one.
        if (missing > 1) {
            const QString line = QStringLiteral("Export into %1 failed (no such file or directory); not exported: %2")
                                     .arg(gone, goneNames.join(QStringLiteral(", ")));
            QVERIFY2(warnings.count(line) == 1, qPrintable(warnings.lines().join('\n')));
        }
    }

    // The failures of a batch wait for its last export into the folder; a queue that
    // goes before that tells them as it goes.
    void failuresOfABatchCutShortAreTold()
    {
        Boards boards;
        QTemporaryDir output;
        const QString gone = output.filePath("gone");
        OstDeviceLogEntry *a = boards.boardLog(1);
        OstDeviceLogEntry *b = boards.boardLog(2);
        OstDeviceLogEntry *downloading = boards.boardLog(3);
        boards.succeed(a);
        boards.succeed(b);
        const qsizetype notices = ErrorHandler::instance()->getNotificationList().size();
        auto queue = std::make_unique<LogCommandQueue>();
        QSignalSpy failed(queue.get(), &LogCommandQueue::exportFailed);
        for (OstDeviceLogEntry *entry : {a, b, downloading})
            queue->scheduleDownloadAndParse(entry, QUrl::fromLocalFile(gone));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 20000);
        QCoreApplication::processEvents();
        QCOMPARE(ErrorHandler::instance()->getNotificationList().size(), notices);

        queue.reset();
        const auto listed = ErrorHandler::instance()->getNotificationList();
        QStringList added;
        for (qsizetype i = notices; i < listed.size(); ++i)
            added << listed[i]->getTitle() + QStringLiteral(" | ") + listed[i]->getMessage();
        QCOMPARE(added,
                 (QStringList{QStringLiteral("Export ended early | Not exported into %1: %2")
                                  .arg(gone, downloading->getLocalFileName()),
                              QStringLiteral("Converting log files failed | 2 logs were not exported into %1: no such "
                                             "file or directory. Not exported: %2, %3")
                                  .arg(gone, a->getLocalFileName(), b->getLocalFileName())}));
        // Let go, each log tells its own failures again.
        QCOMPARE(a->exportFollower(), nullptr);
        QCOMPARE(downloading->exportFollower(), nullptr);
        boards.succeed(downloading);
    }

    void downloadingThenConverting_data()
    {
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("download succeeds") << true;
        QTest::newRow("download fails") << false;
    }
    void downloadingThenConverting()
    {
        QFETCH(bool, downloaded);
        Boards boards;
        QTemporaryDir output;
        OstDeviceLogEntry *a = boards.boardLog(1);
        LogCommandQueue queue;
        queue.scheduleDownloadAndParse(a, QUrl::fromLocalFile(output.path()));
        QCOMPARE(boards.requests, (QList<OstDeviceLogEntry *>{a}));
        if (downloaded)
            boards.succeed(a);
        else
            a->finishDownload(false);
        QVERIFY(!queue.currentCommand());
        QCOMPARE(a->isConverting(), downloaded);
        QTRY_VERIFY_WITH_TIMEOUT(!a->isConverting(), 20000);
        QCOMPARE(QFile::exists(output.filePath(a->logFileName() + ".mat")), downloaded);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_LogCommandQueue)
#include "tst_LogCommandQueue.moc"
