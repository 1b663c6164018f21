#include "BoardLogFiles.h"
#include "ErrorHandler.h"
#include "LogBoardRig.h"
#include "LogCapture.h"
#include "LogCommandQueue.h"
#include "OstDeviceLogEntry.h"
#include "RegisteredTest.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr qint64 Page = 4096;
// The board sends the file in replies of this much, two pages each: a room of whole
// pages ends either at a reply's end or inside one.
constexpr qint64 Chunk = 2 * Page;

const QString NoSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

boardlogs::Log boardLog(int counter, int records)
{
    boardlogs::Log log;
    log.serial = QStringLiteral("SN-0001");
    log.counter = counter;
    log.records = records;
    return log;
}

// A log of about 20 replies whose last reply is longer than a page.
boardlogs::Log sweptLog()
{
    return boardLog(1, 7000);
}

// The log on a board of the rig, listed by the program and sent in replies of Chunk
// bytes: its entry, or null.
OstDeviceLogEntry *listedOnABoard(LogBoardRig &rig, const boardlogs::Log &log)
{
    BoardSimulator *board = rig.board("SN-0001");
    boardlogs::write(LogBoardRig::logFolder(board), log);
    LogBoardRig::files(board)->setDownloadChunk(Chunk);
    OstDeviceLogProducer *producer = rig.connectAndList(board);
    return producer ? producer->findEntry(log.name()) : nullptr;
}

QStringList notifications()
{
    QStringList texts;
    for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
        texts << notification->getTitle() + QStringLiteral(": ") + notification->getMessage();
    return texts;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// A download into a folder on a disk that fills before the log's end: the user reads
// the system's cause and the folder, never "Unknown error", whatever write meets the
// full disk (the first, one inside a reply, one at a reply's end, the last); nothing of
// the download is left. The disk is a tmpfs of the wanted room, mounted over the
// board's log folder in a mount namespace of this test program's own, which takes root.
class tst_LogDownloadDiskFull : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small disk takes root");
        // The mounts below stay this process's and go with it, however it ends.
        if (::unshare(CLONE_NEWNS) != 0)
            QSKIP(qPrintable(QStringLiteral("no mount namespace of its own (%1)").arg(systemError())));
        QVERIFY2(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, qPrintable(systemError()));
    }

    void init()
    {
        ErrorHandler::instance()->clearNotifications();
        m_folder = LogBoardRig::freshLogData().filePath(OstDeviceLogProducer::folderNameFor("SN-0001"));
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY2(::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, "size=64m") == 0,
                 qPrintable(systemError()));
        // tmpfs takes a size of 0 for no bound: one page is always taken.
        QFile filler(m_folder + QStringLiteral("/.filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly) && filler.write(QByteArray(Page, 'f')) == Page);
    }

    void cleanup() { ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH); }

    // Every room of whole pages from none to one page short of the log.
    void aFullDiskSaysItsCause_data()
    {
        QTest::addColumn<qint64>("roomPages");
        const qint64 size = sweptLog().bytes().size();
        const qint64 filePages = (size + Page - 1) / Page;
        QVERIFY(size % Chunk > Page); // the last reply is cut inside
        for (qint64 pages = 0; pages < filePages; ++pages)
            QTest::addRow("%lld of %lld pages: %s", pages, filePages, boundOf(pages, filePages)) << pages;
    }
    void aFullDiskSaysItsCause()
    {
        QFETCH(qint64, roomPages);
        LogCapture lines(LogCapture::everyLine());
        LogBoardRig rig;
        const boardlogs::Log log = sweptLog();
        OstDeviceLogEntry *entry = listedOnABoard(rig, log);
        QVERIFY(entry);
        QVERIFY(leaveRoom(roomPages * Page));

        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QVERIFY(finished.wait(LogBoardRig::HangLimitMs));
        QCOMPARE(finished.first().first().toBool(), false);

        const QString failure = entry->downloadFailure();
        QVERIFY2(failure.contains(NoSpace), qPrintable(failure));
        const QStringList told = notifications();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(log.name()) && told[0].contains(NoSpace) && told[0].contains(m_folder),
                 qPrintable(told[0]));
        for (const QString &line : lines.lines())
            QVERIFY2(!line.contains(QLatin1String("Unknown error")), qPrintable(line));
        QCOMPARE(QDir(m_folder).entryList({QStringLiteral("*.hlf*")}, QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!entry->hasLocalFile());
    }

    // With room for the log the same download keeps it.
    void aDiskWithRoomKeepsTheLog()
    {
        LogBoardRig rig;
        const boardlogs::Log log = sweptLog();
        OstDeviceLogEntry *entry = listedOnABoard(rig, log);
        QVERIFY(entry);
        QVERIFY(leaveRoom(log.bytes().size() + 4 * Page));
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);
        entry->downloadLog();
        QVERIFY(finished.wait(LogBoardRig::HangLimitMs));
        QVERIFY2(finished.first().first().toBool(), qPrintable(entry->downloadFailure()));
        QVERIFY(entry->hasLocalFile());
        QCOMPARE(notifications(), QStringList());
    }

    // Logs of a batch that one full disk fails alike are told in one notification, with
    // the cause and the folder, naming them; a failure of another cause keeps its own.
    void aBatchOnAFullDiskSaysItOnce()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        QList<boardlogs::Log> logs;
        for (int counter = 1; counter <= 5; ++counter) {
            logs << boardLog(counter, 2000);
            boardlogs::write(LogBoardRig::logFolder(board), logs.back());
        }
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        QCOMPARE(producer->entries().size(), 5);
        // The first log fits, the others find the disk full.
        QVERIFY(leaveRoom(logs[0].bytes().size() + 2 * Page));

        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        QList<QObject *> entries;
        for (const boardlogs::Log &log : std::as_const(logs))
            entries << producer->findEntry(log.name());
        queue.scheduleMany(entries);
        QVERIFY(complete.wait(LogBoardRig::HangLimitMs));
        QCOMPARE(queue.failedDownloads(), 4);

        const QStringList told = notifications();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(NoSpace) && told[0].contains(m_folder) && told[0].startsWith("Downloading"),
                 qPrintable(told[0]));
        for (int i = 1; i < logs.size(); ++i)
            QVERIFY2(told[0].contains(logs[i].name()), qPrintable(told[0]));
        QVERIFY(!told[0].contains(logs[0].name()));
        QVERIFY(producer->findEntry(logs[0].name())->hasLocalFile());
    }

private:
    static const char *boundOf(qint64 roomPages, qint64 filePages)
    {
        if (roomPages == 0)
            return "no byte";
        if (roomPages * Page < Chunk)
            return "inside the first write";
        if (roomPages == filePages - 1)
            return "the last byte";
        if (roomPages * Page % Chunk == 0)
            return "a reply's end";
        return "inside a reply";
    }

    // Makes the disk as small as what it holds and room bytes more.
    bool leaveRoom(qint64 room) const
    {
        struct statvfs disk = {};
        if (::statvfs(QFile::encodeName(m_folder).constData(), &disk) != 0)
            return false;
        const qint64 used = qint64(disk.f_blocks - disk.f_bfree) * qint64(disk.f_frsize);
        const QByteArray options = "size=" + QByteArray::number(used + room);
        if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_REMOUNT, options.constData()) != 0) {
            qWarning("The disk cannot be made smaller: %s", std::strerror(errno));
            return false;
        }
        return ::statvfs(QFile::encodeName(m_folder).constData(), &disk) == 0
               && qint64(disk.f_bavail) * qint64(disk.f_frsize) == (room + Page - 1) / Page * Page;
    }

    QString m_folder;
};

HALVORA_TEST_MAIN(tst_LogDownloadDiskFull)
#include "tst_LogDownloadDiskFull.moc"
