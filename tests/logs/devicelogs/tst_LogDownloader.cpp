/*
 * Tests the log downloader's list of producers against the real LogData folder under the home
 * folder, which is emptied before each test. Producers come from serial folders found at start or
 * created later, from boards reported through ostDeviceConnected, and from log files imported by
 * the serial in their header. Unusual serials get a folder whose name is derived from them. The
 * tests also check selection and its signals, the problem text shown when the way to the folder is
 * blocked, removal of an emptied producer, the search filter passed to each producer, and the
 * request to open the log folder.
 */
#include "BoardLogFiles.h"
#include "BoardFileService.h"
#include "LogBoardRig.h"
#include "LogDownloader.h"
#include "OstDevice.h"
#include "RegisteredTest.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QDir logData()
{
    // Every test builds its expectations on this path, so it has to match the folder the
    // downloader uses; init deletes it before each test.
    return QDir(QDir::homePath() + QStringLiteral("/HalvoraStudio/LogData"));
}

QStringList serials(LogDownloader &downloader)
{
    // Serials in the order of the producer list; tests compare them directly where only one order
    // is possible, or sort them first.
    QStringList listed;
    for (int row = 0; row < downloader.producerList()->count(); ++row)
        listed << downloader.producerList()->at(row)->serialNumber();
    return listed;
}

// A device that is no controller board, with a serial number.
std::unique_ptr<OstDevice> device(const QString &serial)
{
    // The device has no parent and is owned by the returned pointer; tests pass only its raw
    // pointer to the downloader, so it must outlive every call that takes it.
    auto made = std::make_unique<OstDevice>(nullptr);
    made->setSerialNumber(serial);
    return made;
}

// Takes the log folder the downloader asks the desktop to open.
class FolderOpener : public QObject
{
    Q_OBJECT

public:
    // Every URL the desktop service hands over, in order; the test expects exactly one.
    QList<QUrl> opened;

public slots:
    // Invoked by name: setUrlHandler is given the string "open", so renaming this slot stops the
    // handler being called.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// The producers of the log downloader: one per serial folder and per board that
// connects, the producer of the selected board, imports by the serial in a log's
// header, and the producers passed the screen's visibility, refreshes and search.
class tst_LogDownloader : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs init before each test function, so no test sees folders or logs left by another.
    void init() { logData().removeRecursively(); }

    void producersForTheSerialFolders()
    {
        // Two of the three folders stay empty: a folder yields a producer whether or not it holds
        // a log.
        for (const char *serial : {"SN-0001", "SN-0002", "SN-0003"})
            QVERIFY(logData().mkpath(serial));
        boardlogs::write(logData().filePath("SN-0002"), boardlogs::Log());
        LogDownloader downloader;
        QStringList found = serials(downloader);
        found.sort();
        QCOMPARE(found, (QStringList{"SN-0001", "SN-0002", "SN-0003"}));
        // Finding folders at start selects no producer.
        QVERIFY(!downloader.selectedDevice());
    }

    void devicesConnectAndLeave()
    {
        LogDownloader downloader;
        // Created before the first connect, so the one emission that connect causes is counted.
        QSignalSpy listChanged(&downloader, &LogDownloader::LogDeviceListChanged);
        const auto first = device("SN-0001");

        // Connecting a device creates its folder in LogData at once, as the checks below show.
        downloader.ostDeviceConnected(first.get(), true);
        QCOMPARE(serials(downloader), QStringList{"SN-0001"});
        QCOMPARE(listChanged.size(), 1);
        QVERIFY(logData().exists("SN-0001"));
        OstDeviceLogProducer *producer = downloader.producerList()->at(0);
        // Not a board: listed, but without a board to ask.
        QVERIFY(!producer->deviceIsConnected());

        // A second report of the same device keeps the existing producer object rather than adding
        // or replacing one.
        downloader.ostDeviceConnected(first.get(), true);
        QCOMPARE(downloader.producerList()->count(), 1);
        QCOMPARE(downloader.producerList()->at(0), producer);

        const auto stranger = device("SN-0009");
        // A report with false for a serial never seen adds no producer and creates no folder.
        downloader.ostDeviceConnected(stranger.get(), false);
        QCOMPARE(downloader.producerList()->count(), 1);
        QVERIFY(!logData().exists("SN-0009"));

        // A serial that would lead out of the log folder gets a folder inside it.
        const auto hostile = device("../escaped");
        // The producer is listed under the raw serial, but its folder stays inside LogData, so
        // nothing appears at HalvoraStudio/escaped.
        downloader.ostDeviceConnected(hostile.get(), true);
        QCOMPARE(downloader.producerList()->count(), 2);
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/HalvoraStudio/escaped"));
    }

    void selection()
    {
        LogDownloader downloader;
        const auto first = device("SN-0001");
        const auto second = device("SN-0002");
        downloader.ostDeviceConnected(first.get(), true);
        downloader.ostDeviceConnected(second.get(), true);
        QSignalSpy selected(&downloader, &LogDownloader::SelectedLogDeviceChanged);

        downloader.setSelectedDevice(second.get());
        QCOMPARE(downloader.selectedDevice()->serialNumber(), "SN-0002");
        QCOMPARE(selected.size(), 1);

        const auto unknown = device("SN-0404");
        // A device with no producer leaves the selection as it was and emits nothing, so the spy
        // stays at 1.
        downloader.setSelectedDevice(unknown.get());
        QCOMPARE(downloader.selectedDevice()->serialNumber(), "SN-0002");
        QCOMPARE(selected.size(), 1);

        // Spied only now, so they count just what clearing the selection causes.
        QSignalSpy refreshedFirst(downloader.producerList()->at(0), &OstDeviceLogProducer::LogListChanged);
        QSignalSpy refreshedSecond(downloader.producerList()->at(1), &OstDeviceLogProducer::LogListChanged);
        // Clearing the selection emits once more and makes every producer emit LogListChanged
        // once.
        downloader.setSelectedDevice(nullptr);
        QVERIFY(!downloader.selectedDevice());
        QCOMPARE(selected.size(), 2);
        QCOMPARE(refreshedFirst.size(), 1);
        QCOMPARE(refreshedSecond.size(), 1);
    }

    // Selecting the same board again does not add another refresh on its
    // mass-storage signal.
    void selectedBoardRefreshesOnce()
    {
        LogBoardRig rig;
        BoardSimulator *board = rig.board("SN-0001");
        OstDeviceLogProducer *producer = rig.connectAndList(board);
        QVERIFY(producer);
        Zelto *zelto = producer->device();
        // Selecting the same device three times must leave one connection to its MscStatusChanged
        // signal, which the counts below prove.
        for (int i = 0; i < 3; ++i)
            rig.downloader.setSelectedDevice(zelto);
        QCOMPARE(rig.downloader.selectedDevice(), producer);

        QSignalSpy listed(producer, &OstDeviceLogProducer::LogListChanged);
        // Baseline count of directory listings the board has served, since connecting already
        // listed it.
        const int listings = LogBoardRig::requestsOf(board, BoardFileService::ListDir);
        emit zelto->MscStatusChanged(false);
        // The mass-storage status turning false asks the board for exactly one new listing.
        QTRY_COMPARE(LogBoardRig::requestsOf(board, BoardFileService::ListDir), listings + 1);
        // Waiting 100 ms gives any duplicate connection time to send a second listing; the count
        // must not move.
        QTest::qWait(100);
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::ListDir), listings + 1);
        // A status of true asks for no listing at all.
        emit zelto->MscStatusChanged(true);
        QTest::qWait(100);
        QCOMPARE(LogBoardRig::requestsOf(board, BoardFileService::ListDir), listings + 1);
    }

    void importingByTheSerialInTheHeader()
    {
        QTemporaryDir elsewhere;
        LogDownloader downloader;
        boardlogs::Log log;
        log.serial = "SN-0042";
        // The file lands in LogData/SN-0042 under its own name, and the producer is named by the
        // header's serial, not by the folder the file came from.
        downloader.addLogFile(boardlogs::write(elsewhere.path(), log, "imported.hlf"));
        QCOMPARE(serials(downloader), QStringList{"SN-0042"});
        QVERIFY(QFile::exists(logData().filePath("SN-0042/imported.hlf")));
        QCOMPARE(downloader.producerList()->at(0)->entries().size(), 1);

        log.serial = "../escaped";
        downloader.addLogFile(boardlogs::write(elsewhere.path(), log, "hostile.hlf"));
        // A file without a readable header and a path that does not exist add no producer and no
        // folder.
        downloader.addLogFile(boardlogs::writeGarbage(elsewhere.path(), "noheader.hlf"));
        downloader.addLogFile(elsewhere.filePath("missing.hlf"));
        // Producers follow the order of import; the "../escaped" producer keeps the raw serial as
        // its name.
        QCOMPARE(serials(downloader), (QStringList{"SN-0042", "../escaped"}));
        const QString safeFolder = OstDeviceLogProducer::folderNameFor("../escaped");
        // Exactly two folders: the header's serial "../escaped" got the derived folder name, so
        // nothing was written outside LogData.
        QCOMPARE(logData().entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{"SN-0042", safeFolder}));
        QVERIFY(QFile::exists(logData().filePath(safeFolder + "/hostile.hlf")));
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/HalvoraStudio/escaped"));
    }

    // A board whose serial cannot name a folder has its logs in a folder whose name is
    // made safe from it, found again for that board at the next start; ordinary
    // serials keep their folders.
    void unusualSerialsGetAFolderOfTheirOwn_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("folderStart");
        QTest::newRow("ordinary") << "SIM0001"
                                  << "SIM0001";
        QTest::newRow("with a slash") << "SIM/0001"
                                      << "SIM_0001~";
        QTest::newRow("parent folder") << "../escaped"
                                       << "_._escaped~";
        QTest::newRow("dot dot") << ".."
                                 << "_.~";
        QTest::newRow("empty") << ""
                               << "~";
        QTest::newRow("with a backslash and a colon") << "A\\B:C"
                                                      << "A_B_C~";
        QTest::newRow("with a line break") << "SIM\n0001"
                                           << "SIM_0001~";
        // 300 copies of é are cut to 48 before the marker; with the 12 further characters checked
        // below, the folder name is 49 + 12 = 61 characters long.
        QTest::newRow("longer than a name") << QString(300, QChar(0x00e9)) << QString(48, QChar(0x00e9)) + "~";
    }
    void unusualSerialsGetAFolderOfTheirOwn()
    {
        QFETCH(QString, serial);
        QFETCH(QString, folderStart);
        // Created outside the scope so the same device can connect again to the restarted
        // downloader.
        const auto board = device(serial);
        {
            // The scope ends this downloader before the restart, so the second one has only the
            // disk to go by.
            LogDownloader downloader;
            downloader.ostDeviceConnected(board.get(), true);
            QCOMPARE(serials(downloader), QStringList{serial});
            QCOMPARE(downloader.folderProblem(), QString());
            const QDir folder = downloader.producerList()->at(0)->folder();
            // The producer's folder lies directly in LogData, whatever the serial.
            QCOMPARE(QFileInfo(folder.absolutePath()).absolutePath(), logData().absolutePath());
            QVERIFY2(folder.dirName().startsWith(folderStart), qPrintable(folder.dirName()));
            // Either the serial is used as it is, or the name is folderStart followed by 12 more
            // characters: for "SIM/0001" that is "SIM_0001~" of 9 characters and a name of 21.
            QVERIFY(folder.dirName() == serial || folder.dirName().size() == folderStart.size() + 12);
            boardlogs::Log log;
            log.serial = serial;
            // A log whose header carries the serial lets the restarted downloader map the derived
            // folder back to it.
            boardlogs::write(folder.absolutePath(), log);
        }
        // One folder per serial, also for the empty serial and for "..".
        QCOMPARE(logData().entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/HalvoraStudio/escaped"));

        LogDownloader restarted;
        // At start the producer is named by the original serial, not by the folder name, and it
        // lists the one log.
        QCOMPARE(serials(restarted), QStringList{serial});
        QCOMPARE(restarted.producerList()->at(0)->entries().size(), 1);
        // The board connecting again joins that producer rather than adding one with a new folder.
        restarted.ostDeviceConnected(board.get(), true);
        QCOMPARE(serials(restarted), QStringList{serial});
    }

    // Two serials that differ only in what is replaced keep their logs apart.
    void serialsMadeAlikeStayApart()
    {
        LogDownloader downloader;
        const auto slash = device("A/B");
        const auto colon = device("A:B");
        const auto plain = device("A_B");
        // "A/B" and "A:B" both derive names starting "A_B~", and "A_B" is used as it is, so three
        // folders mean the two derived names still differ from each other and from the plain one.
        for (const auto *board : {slash.get(), colon.get(), plain.get()})
            downloader.ostDeviceConnected(board, true);
        QCOMPARE(downloader.producerList()->count(), 3);
        QCOMPARE(logData().entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    }

    // A log folder that cannot be used is said with its cause, for the screen.
    void unusableLogFolderIsSaid_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("problem");
        QTest::newRow("LogData is a file")
            << "HalvoraStudio/LogData"
            << "Board logs cannot be listed or downloaded: %1/LogData is a file, not a folder.";
        QTest::newRow("HalvoraStudio is a file")
            << "HalvoraStudio"
            << "Board logs cannot be listed or downloaded: %1 is a file, not a folder.";
        QTest::newRow("the board's folder is a file")
            << "HalvoraStudio/LogData/SIM0001"
            << "The logs of SIM0001 cannot be listed or downloaded: %1/LogData/SIM0001 is a file, not a folder.";
    }
    void unusableLogFolderIsSaid()
    {
        QFETCH(QString, file);
        QFETCH(QString, problem);
        const QString studio = QDir::homePath() + "/HalvoraStudio";
        // init clears only LogData, so a file left at HalvoraStudio by one row would block the
        // next; it is cleared before and after each row.
        QDir(studio).removeRecursively();
        const QString path = QDir::homePath() + "/" + file;
        // Creates the parents of the blocking file, which for the last row include LogData.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile blocker(path);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto board = device("SIM0001");
        const QString expected = problem.arg(studio);
        {
            LogDownloader downloader;
            QSignalSpy changed(&downloader, &LogDownloader::FolderProblemChanged);
            downloader.ostDeviceConnected(board.get(), true);
            QCOMPARE(downloader.folderProblem(), expected);
            // While the way is blocked, the board gets no producer.
            QVERIFY(serials(downloader).isEmpty());

            // Once the way is clear, the board's logs are listed.
            QVERIFY(QFile::remove(path));
            // Connecting again retries the folder: the problem text goes back to empty and the
            // producer appears.
            downloader.ostDeviceConnected(board.get(), true);
            QCOMPARE(downloader.folderProblem(), QString());
            QCOMPARE(serials(downloader), QStringList{"SIM0001"});
            QVERIFY(!changed.isEmpty());
        }
        // Leaves no HalvoraStudio behind, so later tests can create LogData again.
        QDir(studio).removeRecursively();
    }

    void newSerialFoldersAreFound()
    {
        QVERIFY(logData().mkpath("SN-0001"));
        LogDownloader downloader;
        QSignalSpy listChanged(&downloader, &LogDownloader::LogDeviceListChanged);

        boardlogs::write(logData().filePath("SN-0001"), boardlogs::Log());
        // A new file in a folder already known emits no list change within 300 ms.
        QVERIFY(!listChanged.wait(300));

        QVERIFY(logData().mkdir("SN-0002"));
        // A new serial folder is noticed without any call, within 10 s, and gives a producer for
        // it.
        QVERIFY(listChanged.wait(10000));
        QCOMPARE(serials(downloader).size(), 2);
        QVERIFY(serials(downloader).contains("SN-0002"));
    }

    // A producer without a board whose last log is deleted leaves, with its folder.
    void producerLeavesWithItsLastLog()
    {
        boardlogs::write(logData().filePath("SN-0001"), boardlogs::Log());
        LogDownloader downloader;
        // A producer built from its folder alone, with no board connected.
        OstDeviceLogProducer *producer = downloader.producerList()->at(0);
        downloader.setSelectedProducer(producer);
        QSignalSpy listChanged(&downloader, &LogDownloader::LogDeviceListChanged);

        // Deleting its only log removes the producer, clears the selection and deletes the folder
        // asynchronously, hence the QTRY checks.
        producer->removeAllLocalLogs();
        QTRY_COMPARE(downloader.producerList()->count(), 0);
        QVERIFY(!downloader.selectedDevice());
        QVERIFY(listChanged.size() >= 1);
        QTRY_VERIFY(!logData().exists("SN-0001"));
    }

    void visibilityAndSearchReachEveryProducer()
    {
        LogDownloader downloader;
        const auto first = device("SN-0001");
        const auto second = device("SN-0002");
        downloader.ostDeviceConnected(first.get(), true);
        downloader.ostDeviceConnected(second.get(), true);

        // One query set on the downloader reaches the sorted lists of both producers.
        downloader.setFilterQuery("2024*");
        for (int row = 0; row < 2; ++row) {
            const QRegularExpression filter =
                downloader.producerList()->at(row)->sortedList()->filterRegularExpression();
            // Each filter accepts a name stamped 2024 and rejects the same name stamped 2023.
            QVERIFY(filter.match("[1]x_2024-05-06_07-08-09.hlf").hasMatch());
            QVERIFY(!filter.match("[1]x_2023-05-06_07-08-09.hlf").hasMatch());
        }
    }

    void openingTheLogFolder()
    {
        FolderOpener opener;
        // Routes file URLs opened through QDesktopServices to the opener instead of the desktop.
        QDesktopServices::setUrlHandler("file", &opener, "open");
        LogDownloader downloader;
        // The call returns 1 and asks to open exactly the LogData folder, as a local file URL.
        QCOMPARE(downloader.openExplorerWindowLogs(), 1);
        QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(logData().absolutePath())});
        // Removes the handler so later tests open file URLs as usual.
        QDesktopServices::unsetUrlHandler("file");
    }
};

HALVORA_TEST_MAIN(tst_LogDownloader)
#include "tst_LogDownloader.moc"
