#pragma once

#include "BoardControlChannel.h"
#include "BoardFileService.h"
#include "BoardSimulator.h"
#include "FakeUsbBackend.h"
#include "InProcessFactorySettings.h"
#include "LogDownloader.h"
#include "OstFactory.h"
#include "SimulatorDataLink.h"
#include "Zelto.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

// The device factory with simulated boards behind in-process transports, and a log
// downloader that follows it as the program's does. Each board serves a folder of
// this computer as its file system; its logs are in the folder's "log".
struct LogBoardRig
{
    // How long a board may stay silent before it counts as lost. Short, so that
    // unplugging takes milliseconds; tests that never unplug take a patient one, as a
    // busy machine may hold the event loop longer than that and lose a board.
    using Patience = std::chrono::milliseconds;
    static constexpr Patience QuickToLose{300};
    static constexpr Patience Steady{15000};

    static OstFactorySettings factorySettings(Patience patience = QuickToLose)
    {
        static FakeUsbBackend emptyBus;
        OstFactorySettings settings = inProcessFactorySettings(&emptyBus);
        settings.linkTimings.heartbeatWatchdog = patience;
        settings.linkTimings.deviceInfoLimit = std::max(patience, settings.linkTimings.deviceInfoLimit);
        return settings;
    }

    // The log folder of the program, emptied: every test starts without logs.
    static QDir freshLogData()
    {
        QDir home(QDir::homePath() + QStringLiteral("/HalvoraStudio/LogData"));
        home.removeRecursively();
        return home;
    }

    QTemporaryDir boardFolders;
    OstFactory factory;
    LogDownloader downloader;
    std::vector<std::unique_ptr<BoardSimulator>> boards;

    explicit LogBoardRig(bool visible = true, Patience patience = QuickToLose)
        : factory(nullptr, factorySettings(patience))
    {
        QObject::connect(&factory, &OstFactory::ostDeviceConnected, &downloader, &LogDownloader::ostDeviceConnected);
        QObject::connect(&factory, &OstFactory::ActiveDeviceChanged, &downloader, &LogDownloader::setSelectedDevice);
        downloader.setVisibility(visible);
    }

    BoardSimulator *board(const QByteArray &serial)
    {
        BoardSettings settings;
        settings.serialNumber = serial;
        settings.heartbeatInterval = std::chrono::milliseconds(20);
        boards.push_back(std::make_unique<BoardSimulator>(settings));
        BoardSimulator *board = boards.back().get();
        control(board)->state().wifiAddress = BoardControlState::wifiAddressRecord(0);
        const QString root = boardFolders.filePath(QString::fromLatin1(serial));
        QDir().mkpath(root + QStringLiteral("/log"));
        files(board)->setRootFolder(root);
        files(board)->setStorage({1000000, 250000, 2});
        return board;
    }

    static BoardControlChannel *control(BoardSimulator *board)
    {
        return static_cast<BoardControlChannel *>(board->channel(1));
    }
    static BoardFileService *files(BoardSimulator *board)
    {
        return static_cast<BoardFileService *>(board->channel(BoardFileService::Number));
    }
    static QString logFolder(BoardSimulator *board) { return files(board)->rootFolder() + QStringLiteral("/log"); }

    // The requests of one command the board's file service received.
    static int requestsOf(BoardSimulator *board, uint16_t command)
    {
        int count = 0;
        for (const QByteArray &request : files(board)->requests())
            count += request.size() >= 6 && uint8_t(request[4]) == (command & 0xFF)
                     && uint8_t(request[5]) == (command >> 8);
        return count;
    }

    Zelto *boardNamed(const QString &serial) const
    {
        for (Zelto *board : factory.deviceList())
            if (board->serialNumber() == serial)
                return board;
        return nullptr;
    }

    // How long a wait for the program goes on before the test takes it for hung. The
    // waits end on the program's answer, whichever it is: however busy the machine,
    // this is no time the program is expected to need.
    static constexpr int HangLimitMs = 120000;

    // Plugs the board in and waits until it is connected, or until the factory gave
    // it up (its pending device went without a board of that serial number).
    QPointer<Zelto> connect(BoardSimulator *board)
    {
        const OstDevice *pending = factory.createPendingDevice(new SimulatorDataLink(AbstractDataLink::USB, board));
        const QString serial = QString::fromLatin1(board->settings().serialNumber);
        static_cast<void>(QTest::qWaitFor(
            [&] {
                const Zelto *named = boardNamed(serial);
                return (named && named->isConnected()) || (!named && !factory.pendingDevices().contains(pending));
            },
            HangLimitMs));
        const QPointer<Zelto> named = boardNamed(serial);
        return named && named->isConnected() ? named : nullptr;
    }

    // Plugs the board in and waits until its logs are listed.
    OstDeviceLogProducer *connectAndList(BoardSimulator *board)
    {
        if (!connect(board))
            return nullptr;
        const QString serial = QString::fromLatin1(board->settings().serialNumber);
        OstDeviceLogProducer *listed = producer(serial);
        // The board opens its file service, or leaves.
        if (!listed
            || !QTest::qWaitFor([&] { return listed->fileControl() != nullptr || !boardNamed(serial); }, HangLimitMs)
            || !listed->fileControl() || !relist(listed))
            return nullptr;
        return listed;
    }

    // Lists the board's logs once more and waits for the listing, or its failure.
    static bool relist(OstDeviceLogProducer *producer)
    {
        QSignalSpy listed(producer, &OstDeviceLogProducer::LogListChanged);
        QSignalSpy refused(producer, &OstDeviceLogProducer::ListingStateChanged);
        producer->initOstDeviceLogs();
        static_cast<void>(QTest::qWaitFor(
            [&] { return !listed.isEmpty() || (!refused.isEmpty() && producer->listingFailed()); }, HangLimitMs));
        return !listed.isEmpty();
    }

    // The board falls silent and is lost.
    bool unplug(BoardSimulator *board)
    {
        QPointer<Zelto> zelto = boardNamed(QString::fromLatin1(board->settings().serialNumber));
        board->settings().silent = true;
        const bool gone = QTest::qWaitFor([&] { return !zelto; }, 10000);
        board->settings().silent = false;
        return gone;
    }

    OstDeviceLogProducer *producer(const QString &serial)
    {
        ProducerListView list(downloader);
        for (OstDeviceLogProducer *producer : list.producers)
            if (producer->serialNumber() == serial)
                return producer;
        return nullptr;
    }

    struct ProducerListView
    {
        QList<OstDeviceLogProducer *> producers;
        explicit ProducerListView(LogDownloader &downloader)
        {
            for (int row = 0; row < downloader.producerList()->count(); ++row)
                producers << downloader.producerList()->at(row);
        }
    };
};
