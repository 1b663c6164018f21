/*
 * Runs the whole log path over loopback sockets with two simulated Wi-Fi boards, each serving a
 * folder of log files through its file service. A factory connects to both by address and passes
 * devices and the active device on to the downloader. Once each producer lists its board's logs,
 * one log is deleted on the board and every entry is queued to download and convert into a
 * MAT-file. The test then checks byte-identical local copies, the converted signal and serial in
 * each MAT-file, no copy or file for the deleted log, and no .part file left.
 */
#include "BoardControlChannel.h"
#include "BoardFileService.h"
#include "BoardLogFiles.h"
#include "FakeUsbBackend.h"
#include "LogCommandQueue.h"
#include "LogDownloader.h"
#include "MatDump.h"
#include "NetworkBoard.h"
#include "NetworkFactorySettings.h"
#include "OstFactory.h"
#include "RegisteredTest.h"
#include "WifiTestCertificates.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using namespace std::chrono_literals;

namespace {

QDir logData()
{
    return QDir(QDir::homePath() + QStringLiteral("/HalvoraStudio/LogData"));
}

// The record count grows with the counter: counters 1, 2 and 3 give 600, 700 and 800 records, so
// the logs differ in size and content.
boardlogs::Log boardLog(const QString &serial, int counter)
{
    boardlogs::Log log;
    log.serial = serial;
    log.counter = counter;
    log.model = "run_" + serial; // the boards' MAT-files go into one folder
    log.records = 500 + 100 * counter;
    return log;
}

// The doubles of the log's value signal, as the converter writes them.
QByteArray speeds(const boardlogs::Log &log)
{
    QByteArray bytes;
    for (int record = 0; record < log.records; ++record) {
        // Record n holds n times 2.5, so record 4 holds 10.0; the MAT-file's speed data is
        // compared against these bytes.
        const double value = double(record) * 2.5;
        // The double's bytes in host order, appended one record after another.
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    return bytes;
}

} // namespace

// The whole road of the board logs over loopback sockets: two simulated Wi-Fi boards
// serve folders of log files; the program connects to both, lists their logs,
// downloads them one after the other through the boards' file services, converts
// them into MAT-files (read back with h5py), and goes on past a log that cannot be
// downloaded.
class tst_LogDownloaderWithBoards : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    WifiTestCertificates m_certificates;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QString error;
        QVERIFY2(m_certificates.create(m_folder.path(), &error), qPrintable(error));
        // Downloads land in the real LogData, so it starts empty.
        logData().removeRecursively();
    }

    void twoBoardsListedDownloadedAndConverted()
    {
        // One settings value is reused for both boards; each pass sets its own address before the
        // board is made.
        WifiBoardSettings network = NetworkBoard::networkSettings(m_certificates, true);
        std::vector<std::unique_ptr<NetworkBoard>> boards;
        QMap<QString, QList<boardlogs::Log>> logs;
        for (const auto &[serial, address, count] : {std::tuple{QString("SN-A001"), QString("127.0.0.2"), 3},
                                                     std::tuple{QString("SN-B002"), QString("127.0.0.3"), 2}}) {
            BoardSettings settings;
            settings.serialNumber = serial.toLatin1();
            settings.heartbeatInterval = 50ms;
            network.address = QHostAddress(address);
            boards.push_back(std::make_unique<NetworkBoard>(settings, network));
            NetworkBoard &board = *boards.back();
            QString error;
            QVERIFY2(board.transport.start(&error), qPrintable(error));
            network.streamPort = board.transport.streamPort();
            network.datagramPort = board.transport.datagramPort();
            // The control channel reports the board's Wi-Fi address, built from the same IPv4
            // address the board listens on.
            auto *control = static_cast<BoardControlChannel *>(board.simulator.channel(1));
            control->state().wifiAddress = BoardControlState::wifiAddressRecord(QHostAddress(address).toIPv4Address());
            auto *files = static_cast<BoardFileService *>(board.simulator.channel(BoardFileService::Number));
            const QString root = m_folder.filePath(serial);
            files->setRootFolder(root);
            files->setStorage({8000000, 2000000, 2});
            for (int counter = 1; counter <= count; ++counter) {
                logs[serial] << boardLog(serial, counter);
                // Logs go into the log subfolder of the board's root, the folder the deletion
                // below removes from.
                boardlogs::write(root + "/log", logs[serial].last());
            }
        }

        FakeUsbBackend bus;
        OstFactorySettings settings = networkFactorySettings(*boards.front(), m_certificates, &bus);
        // Both boards are added by address: the fallback reaches neither.
        settings.board.wifiLink.fallbackBoardAddress = QStringLiteral("127.0.0.9");
        OstFactory factory(nullptr, settings);
        LogDownloader downloader;
        connect(&factory, &OstFactory::ostDeviceConnected, &downloader, &LogDownloader::ostDeviceConnected);
        // The factory's active device becomes the downloader's selection.
        connect(&factory, &OstFactory::ActiveDeviceChanged, &downloader, &LogDownloader::setSelectedDevice);
        downloader.setVisibility(true);

        factory.insertNetworkOstDevice("127.0.0.2");
        // Boards are added one at a time, each awaited for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(downloader.producerList()->count() == 1, 10000);
        factory.insertNetworkOstDevice("127.0.0.3");
        QTRY_VERIFY_WITH_TIMEOUT(downloader.producerList()->count() == 2, 10000);
        // Keyed by serial because the row order is not relied on; QMap keys come out sorted.
        QMap<QString, OstDeviceLogProducer *> producers;
        for (int row = 0; row < 2; ++row)
            producers[downloader.producerList()->at(row)->serialNumber()] = downloader.producerList()->at(row);
        QCOMPARE(producers.keys(), (QStringList{"SN-A001", "SN-B002"}));
        QTRY_COMPARE_WITH_TIMEOUT(producers["SN-A001"]->entries().size(), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(producers["SN-B002"]->entries().size(), 2, 10000);
        // Used storage follows from the storage given to SN-A001's file service.
        QCOMPARE(producers["SN-A001"]->usedStorage(), 0.75f);

        // The second log of the first board is gone before its turn comes.
        const boardlogs::Log &vanished = logs["SN-A001"][1];
        // Deleted after listing, so its entry exists but its download fails.
        QVERIFY(QFile::remove(m_folder.filePath("SN-A001/log/" + vanished.name())));

        QTemporaryDir output;
        LogCommandQueue queue;
        QSignalSpy complete(&queue, &LogCommandQueue::queueComplete);
        for (OstDeviceLogProducer *producer : producers)
            for (OstDeviceLogEntry *entry : producer->entries())
                queue.scheduleDownloadAndParse(entry, QUrl::fromLocalFile(output.path()));
        // One queueComplete for the whole batch, the failed download included.
        QVERIFY(complete.wait(30000));
        QCOMPARE(complete.size(), 1);
        for (OstDeviceLogProducer *producer : producers)
            for (OstDeviceLogEntry *entry : producer->entries())
                QTRY_VERIFY_WITH_TIMEOUT(!entry->isConverting(), 20000);

        for (const QString &serial : logs.keys()) {
            for (const boardlogs::Log &log : logs[serial]) {
                const QString local = logData().filePath(serial + "/" + log.name());
                const QString mat = output.filePath(log.name() + ".mat");
                if (log.name() == vanished.name() && serial == "SN-A001") {
                    QVERIFY(!QFile::exists(local));
                    QVERIFY(!QFile::exists(mat));
                    continue;
                }
                QFile copy(local);
                QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(local));
                // The local copy is byte-identical to the board's file.
                QCOMPARE(copy.readAll(), log.bytes());
                const QJsonObject variables = matdump::read(mat);
                const QJsonObject speed = variables.value("speed").toObject();
                // Compared as hex, so a difference shows readably.
                QCOMPARE(matdump::bytes(matdump::member(speed, "data")).toHex(), speeds(log).toHex());
                const QJsonObject metadata = variables.value("metadata").toObject();
                QCOMPARE(matdump::member(metadata, "serial").value("text").toString(), serial);
            }
        }
        // No partial download is left in LogData or in either board's folder, not even for the
        // failed one.
        QCOMPARE(logData().entryList({"*.part"}, QDir::Files), QStringList());
        QCOMPARE(QDir(logData().filePath("SN-A001")).entryList({"*.part"}), QStringList());
        QCOMPARE(QDir(logData().filePath("SN-B002")).entryList({"*.part"}), QStringList());
    }
};

HALVORA_TEST_MAIN(tst_LogDownloaderWithBoards)
#include "tst_LogDownloaderWithBoards.moc"
