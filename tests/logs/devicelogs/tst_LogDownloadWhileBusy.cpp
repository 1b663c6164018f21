#include "BoardLogFiles.h"
#include "DatalinkManager.h"
#include "FakeUsbBackend.h"
#include "LogDownloader.h"
#include "OstFactory.h"
#include "RegisteredTest.h"
#include "WifiSimulatorProcess.h"
#include "Zelto.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>
#include "HalvoraTestPaths.h"

#include <signal.h>

using namespace std::chrono_literals;

namespace {

// Holds a process to a small share of a processor, as a machine with a busy loop on
// every core does: it runs for a slice of every period and is stopped for the rest.
// Unlike busy loops, holding it takes no processor time.
class ProcessShare
{
public:
    ProcessShare(qint64 process, std::chrono::milliseconds slice, std::chrono::milliseconds period)
        : m_thread([this, process, slice, period] {
            while (!m_released.load()) {
                ::kill(pid_t(process), SIGCONT);
                std::this_thread::sleep_for(slice);
                if (m_released.load())
                    break;
                ::kill(pid_t(process), SIGSTOP);
                std::this_thread::sleep_for(period - slice);
            }
            ::kill(pid_t(process), SIGCONT);
        })
    {
    }
    ~ProcessShare() { release(); }
    ProcessShare(const ProcessShare &) = delete;
    ProcessShare &operator=(const ProcessShare &) = delete;

    // The process runs freely again.
    void release()
    {
        m_released.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

} // namespace

// A 32 MiB log downloads from a board in another process over Wi-Fi with TLS on a
// loaded machine: the board gets a sixteenth of a processor, and the program's
// thread, the window's in the program, is held busy for longer than the heartbeat
// watchdog's 15 s. The board sends the log as its link takes it, so its heartbeats
// never wait behind the whole file, however slowly it runs; the program reads the
// board's stream on a thread of its own, so the heartbeats reach it behind the log's
// bytes, and its watchdog judges the board by what reached the program: the download
// ends and the board stays connected.
class tst_LogDownloadWhileBusy : public QObject
{
    Q_OBJECT

private slots:
    void downloadOutlastsABusyThread()
    {
        // The program's log folder goes with the run.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));

        QTemporaryDir folder;
        boardlogs::Log log;
        log.serial = QStringLiteral("SN-BUSY");
        log.records = 2020 * 1000;
        const QString path = boardlogs::write(folder.filePath("board/log"), log);
        QVERIFY(QFileInfo(path).size() >= 32 * 1024 * 1024);

        WifiSimulatorProcess board;
        QVERIFY(board.start(BOARD_SIMULATOR, {"--serial", "SN-BUSY", "--files", folder.filePath("board")}));
        FakeUsbBackend bus;
        OstFactorySettings settings = board.factorySettings(&bus);
        QCOMPARE(settings.linkTimings.heartbeatWatchdog, 15000ms);
        OstFactory factory(nullptr, settings);
        LogDownloader downloader;
        connect(&factory, &OstFactory::ostDeviceConnected, &downloader, &LogDownloader::ostDeviceConnected);
        downloader.setVisibility(true);
        factory.insertNetworkOstDevice(QStringLiteral("127.0.0.2"));
        QTRY_VERIFY_WITH_TIMEOUT(
            downloader.producerList()->count() == 1 && downloader.producerList()->at(0)->entries().size() == 1, 60000);
        OstDeviceLogProducer *producer = downloader.producerList()->at(0);
        const QPointer<Zelto> zelto = producer->device();
        QVERIFY(zelto);
        QSignalSpy connection(zelto->getDatalinkManager(), &DatalinkManager::isConnected);
        // The entry goes with its board: a board dropped fails the test, not the process.
        const QPointer<OstDeviceLogEntry> entry = producer->entries().at(0);
        QSignalSpy finished(entry, &OstDeviceLogEntry::DownloadFinished);

        // A busy loop on every core and others' work beside leave a process an eighth
        // of a processor or less; a sixteenth covers a faster machine. A board that
        // handled the whole log in one go stayed silent for far longer than 15 s.
        ProcessShare loadedBoard(board.processId(), 5ms, 80ms);
        entry->downloadLog();
        QTRY_VERIFY_WITH_TIMEOUT(!entry || entry->getDownloadProgress() > 0, 60000);
        QVERIFY2(entry && zelto && zelto->isConnected(), "the board was dropped before the download got going");
        // The thread is held as a busy window holds it: no event of the program's is
        // handled meanwhile, neither its timers nor what the sockets report.
        std::this_thread::sleep_for(20s);
        loadedBoard.release();

        // Generous: a sanitized build on a loaded machine takes the log in at well under 1 MB/s;
        // the fault this catches, a dropped board, ends the download at once.
        QVERIFY(finished.wait(600000));
        QCOMPARE(finished[0][0].toBool(), true);
        for (const QList<QVariant> &reported : std::as_const(connection))
            QVERIFY2(reported[0].toBool(), "the board was dropped");
        QVERIFY(zelto && zelto->isConnected());
        QFile copy(producer->folder().filePath(log.name()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.size(), QFileInfo(path).size());
        QVERIFY(copy.readAll() == log.bytes());
    }
};

HALVORA_TEST_MAIN(tst_LogDownloadWhileBusy)
#include "tst_LogDownloadWhileBusy.moc"
