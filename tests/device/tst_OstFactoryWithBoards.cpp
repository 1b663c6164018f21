#include "BoardControlChannel.h"
#include "BoardErrorChannel.h"
#include "BoardExternalMode.h"
#include "BoardSimulator.h"
#include "ErrorHandler.h"
#include "ExternalMode.h"
#include "FakeUsbBackend.h"
#include "FileControlChannel.h"
#include "LinkTimings.h"
#include "NetworkBoard.h"
#include "OstFactory.h"
#include "RegisteredTest.h"
#include "SimulatedUsbBoard.h"
#include "UsbDiscovery.h"
#include "WifiTestCertificates.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

BoardSettings boardSettings(const QByteArray &serial)
{
    BoardSettings settings;
    settings.serialNumber = serial;
    settings.heartbeatInterval = 50ms;
    return settings;
}

BoardControlChannel *control(BoardSimulator &board)
{
    return static_cast<BoardControlChannel *>(board.channel(1));
}

// The board reports the address it listens on as its Wi-Fi address.
void reportAddress(NetworkBoard &board)
{
    control(board.simulator)->state().wifiAddress =
        BoardControlState::wifiAddressRecord(board.address().toIPv4Address());
}

QList<uint16_t> commandsReceived(BoardSimulator &board)
{
    QList<uint16_t> commands;
    for (const HostControlRequest &request : control(board)->requests())
        commands << request.command;
    return commands;
}

} // namespace

// The whole road, over loopback sockets and the fake USB bus: the factory connects to
// simulated boards on 127.0.0.2 and 127.0.0.3 over TLS and finds them on USB,
// identifies them, makes them board objects that read their versions and poll their
// status, starts and stops their applications, couples the USB and Wi-Fi links of one
// board, loses a board that falls silent and finds it again, and lets the user
// disconnect.
class tst_OstFactoryWithBoards : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    WifiTestCertificates m_certificates;

    struct Rig
    {
        FakeUsbBackend bus;
        std::vector<std::unique_ptr<SimulatedUsbBoard>> usbBoards;
        std::vector<std::unique_ptr<NetworkBoard>> boards;
        std::unique_ptr<OstFactory> factory;
        WifiBoardSettings network;
        // How often the boards are asked for their state, their Wi-Fi address among it.
        std::chrono::milliseconds statusPoll = 100ms;
        // Where a lost Wi-Fi board with no known address is looked for: nobody, unless a
        // test says otherwise.
        QString fallbackAddress = QStringLiteral("127.0.0.9");

        explicit Rig(const WifiTestCertificates &certificates)
            : network(NetworkBoard::networkSettings(certificates, true))
        {
        }

        // A board on its own loopback address; every board listens on the ports of the first.
        NetworkBoard *addBoard(const QByteArray &serial, const QString &address)
        {
            WifiBoardSettings settings = network;
            settings.address = QHostAddress(address);
            boards.push_back(std::make_unique<NetworkBoard>(boardSettings(serial), settings));
            NetworkBoard *board = boards.back().get();
            QString error;
            if (!board->transport.start(&error))
                qFatal("The simulated board cannot start: %s", qPrintable(error));
            network.streamPort = board->transport.streamPort();
            network.datagramPort = board->transport.datagramPort();
            reportAddress(*board);
            return board;
        }

        // The simulated boards run on the test's own thread: a loaded machine that holds
        // it holds their heartbeats too, which a board of its own would have sent. The
        // watchdog and the wait for the board's answer leave such holds seconds (a
        // watchdog of 600 ms dropped and took back boards over and over beside two suites
        // and four builds, until a board stayed away for a minute).
        OstFactory &makeFactory(const WifiTestCertificates &certificates,
                                std::chrono::milliseconds heartbeatWatchdog = 3000ms,
                                std::chrono::milliseconds leaveGrace = 3000ms)
        {
            OstFactorySettings settings;
            settings.linkTimings.heartbeatInterval = 50ms;
            settings.linkTimings.heartbeatWatchdog = heartbeatWatchdog;
            settings.linkTimings.deviceInfoLimit = 3000ms;
            settings.board.statusPollInterval = statusPoll;
            settings.board.externalModePort = 0;
            settings.board.leaveGrace = leaveGrace;
            settings.board.wifiLink = boards.front()->linkSettings(certificates);
            settings.board.wifiLink.fallbackBoardAddress = fallbackAddress;
            settings.reconnectInterval = 100ms;
            settings.usbBackend = &bus;
            settings.usbTimings.discoveryStartDelay = 20ms;
            settings.usbTimings.discoveryInterval = 20ms;
            factory = std::make_unique<OstFactory>(nullptr, settings);
            return *factory;
        }

        // Plugs the board into the fake USB bus as well.
        SimulatedUsbBoard *plugUsb(NetworkBoard *board)
        {
            usbBoards.push_back(std::make_unique<SimulatedUsbBoard>(bus, &board->simulator));
            usbBoards.back()->plug();
            return usbBoards.back().get();
        }

        Zelto *boardNamed(const QString &serial) const
        {
            for (Zelto *board : factory->deviceList())
                if (board->serialNumber() == serial)
                    return board;
            return nullptr;
        }
        QStringList serials() const
        {
            QStringList serials;
            for (const Zelto *board : factory->deviceList())
                serials << board->serialNumber();
            serials.sort();
            return serials;
        }
        // The wait only ends a test whose board never comes: a TLS handshake under the
        // sanitizers on a busy machine takes seconds.
        QPointer<Zelto> waitConnected(const QString &serial) const
        {
            if (!QTest::qWaitFor([&] { return boardNamed(serial) && boardNamed(serial)->isConnected(); }, 60000))
                return nullptr;
            return boardNamed(serial);
        }
    };

    struct TwoBoards
    {
        NetworkBoard *selectedBoard = nullptr;
        NetworkBoard *otherBoard = nullptr;
        QPointer<Zelto> selected;
        QPointer<Zelto> other;
    };

    // ZW-0001 on 127.0.0.2, connected first and selected, and ZW-0002 on 127.0.0.3;
    // both know their addresses.
    TwoBoards connectTwoBoards(Rig &rig)
    {
        TwoBoards two;
        two.selectedBoard = rig.addBoard("ZW-0001", "127.0.0.2");
        two.otherBoard = rig.addBoard("ZW-0002", "127.0.0.3");
        OstFactory &factory = rig.makeFactory(m_certificates);
        factory.insertNetworkOstDevice("127.0.0.2");
        two.selected = rig.waitConnected("ZW-0001");
        factory.insertNetworkOstDevice("127.0.0.3");
        two.other = rig.waitConnected("ZW-0002");
        if (!two.selected || !two.other || factory.selectedDevice() != two.selected
            || !QTest::qWaitFor([&] { return two.selected && two.selected->ipAddress() == "127.0.0.2"; }, 10000)
            || !QTest::qWaitFor([&] { return two.other && two.other->ipAddress() == "127.0.0.3"; }, 10000))
            return {};
        return two;
    }

    // A board whose process ended: its connections are cut and nothing answers at its
    // address.
    static void crash(NetworkBoard &board)
    {
        board.transport.stopListening();
        board.transport.closeConnections();
        board.transport.closeDatagramSocket();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QString error;
        QVERIFY2(m_certificates.create(m_folder.path(), &error), qPrintable(error));
    }

    void roadFromConnectionToDisconnection()
    {
        Rig rig(m_certificates);
        NetworkBoard *simulated = rig.addBoard("ZW-0001", "127.0.0.2");
        OstFactory &factory = rig.makeFactory(m_certificates);
        QSignalSpy connected(&factory, &OstFactory::ostDeviceConnected);
        QSignalSpy active(&factory, &OstFactory::ActiveDeviceChanged);
        QSignalSpy established(&factory, &OstFactory::wifiConnectionEstablished);

        factory.insertNetworkOstDevice("127.0.0.2");
        QVERIFY(factory.connectionAttempt());
        QPointer<Zelto> board = rig.waitConnected("ZW-0001");
        QVERIFY(board);
        QVERIFY(!factory.connectionAttempt());
        QCOMPARE(established.count(), 1);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected[0][0].value<const OstDevice *>(), board.data());
        QVERIFY(connected[0][1].toBool());
        QCOMPARE(active.last()[0].value<const OstDevice *>(), board.data());
        QCOMPARE(factory.selectedDevice(), board.data());
        QCOMPARE(board->getActiveDatalink(), AbstractDataLink::WiFi);

        // What the board reports becomes the board object's properties.
        const BoardControlState &state = control(simulated->simulator)->state();
        QTRY_COMPARE(board->getFirmwareVersion(), QString::fromLatin1(state.firmwareVersion));
        QTRY_COMPARE(board->versionESP(), QString::fromLatin1(state.espVersion));
        QTRY_COMPARE(board->versionApp(), QString::fromLatin1(state.extendedAppVersion));
        QTRY_COMPARE(board->nameApp(), QString::fromLatin1(state.appName));
        QTRY_COMPARE(board->buildID(), state.buildId);
        QTRY_COMPARE(board->ipAddress(), QString("127.0.0.2"));
        QTRY_COMPARE(board->name(), QString("SimBoard"));
        QTRY_COMPARE(board->getAppRunningState(), ControlChannel::Stopped);
        QTRY_COMPARE(board->rssi(), -61);
        QVERIFY(board->errorChannel());
        QCOMPARE(simulated->simulator.channel(6)
                     ? static_cast<BoardErrorChannel *>(simulated->simulator.channel(6))->logLevel()
                     : 0,
                 uint8_t(2));

        // The status is polled: starting and stopping the application shows.
        QMetaObject::invokeMethod(board, "toggleAppState");
        QTRY_VERIFY(board->appRunning());
        QVERIFY(!board->appStateSafeForDownload());
        QMetaObject::invokeMethod(board, "toggleAppState");
        QTRY_COMPARE(board->getAppRunningState(), ControlChannel::Stopped);
        control(simulated->simulator)->state().appStatus = ControlChannel::Running; // started on the board itself
        QTRY_VERIFY(board->appRunning());

        // A message of the board reaches the notifications.
        ErrorHandler::instance()->clearNotifications();
        static_cast<BoardErrorChannel *>(simulated->simulator.channel(6))->pushMessage(4, 0, "[7.5] Motor stalled");
        QTRY_COMPARE(ErrorHandler::instance()->getNotificationCount(), quint32(1));
        QCOMPARE(ErrorHandler::instance()->getNotificationList().at(0)->getMessage(), QString("Motor stalled"));

        // The user disconnects; the board drops the link and is not looked for again.
        QMetaObject::invokeMethod(board, "deleteZelto");
        QVERIFY(board->isLeaving());
        QTRY_VERIFY(commandsReceived(simulated->simulator).contains(ControlChannel::DisconnectDevice));
        // The board's own doing, well before the program would let it go.
        QTRY_VERIFY_WITH_TIMEOUT(!board, 10000);
        QCOMPARE(connected.count(), 2);
        QVERIFY(!connected[1][1].toBool());
        QCOMPARE(active.last()[0].value<const OstDevice *>(), nullptr);
        QVERIFY(factory.deviceList().isEmpty());
        QTest::qWait(300);
        QVERIFY(!factory.connectionAttempt());
        QVERIFY(factory.deviceList().isEmpty());
    }

    // Disconnected, a board drops its Wi-Fi link and goes; one whose firmware keeps the
    // link is let go by the program after a while. Either is not looked for again, and
    // the user can connect it again by its address.
    void disconnectedBoardGoesAndComesBackWhenAsked_data()
    {
        QTest::addColumn<bool>("boardKeepsItsLink");
        QTest::newRow("the board drops its link") << false;
        QTest::newRow("the board keeps its link") << true;
    }
    void disconnectedBoardGoesAndComesBackWhenAsked()
    {
        QFETCH(bool, boardKeepsItsLink);
        Rig rig(m_certificates);
        NetworkBoard *simulated = rig.addBoard("ZW-0001", "127.0.0.2");
        control(simulated->simulator)->state().keepLinkOnDisconnect = boardKeepsItsLink;
        OstFactory &factory = rig.makeFactory(m_certificates, 3000ms, 400ms);
        factory.insertNetworkOstDevice("127.0.0.2");
        QPointer<Zelto> board = rig.waitConnected("ZW-0001");
        QVERIFY(board);
        QSignalSpy leaving(board.data(), &Zelto::LeavingChanged);

        QMetaObject::invokeMethod(board, "deleteZelto");
        QCOMPARE(leaving.count(), 1);
        QTRY_VERIFY(!board);
        QCOMPARE(factory.selectedDevice(), nullptr);
        QTest::qWait(500);
        QVERIFY(!factory.connectionAttempt());
        QVERIFY(factory.deviceList().isEmpty());

        factory.insertNetworkOstDevice("127.0.0.2");
        QPointer<Zelto> again = rig.waitConnected("ZW-0001");
        QVERIFY(again);
        QVERIFY(again->isReconnectAllowed());
        QVERIFY(!again->isLeaving());
    }

    // The bridge follows the board's external mode while the board stays connected:
    // a model started later gets its bridge, and a bridge that stopped when its client
    // left listens again on the next poll.
    void bridgeFollowsTheExternalModeOfAConnectedBoard()
    {
        Rig rig(m_certificates);
        NetworkBoard *simulated = rig.addBoard("ZW-0001", "127.0.0.2");
        OstFactory &factory = rig.makeFactory(m_certificates);
        factory.insertNetworkOstDevice("127.0.0.2");
        QPointer<Zelto> board = rig.waitConnected("ZW-0001");
        QVERIFY(board);
        ExternalMode *bridge = board->externalMode();
        QTest::qWait(300);
        QVERIFY(!bridge->isStarted());

        control(simulated->simulator)->state().externalModeOpen = true; // the model starts
        QTRY_VERIFY(bridge->isStarted());
        // The board and the bridge answer from this thread's event loop.
        const auto echoes = [bridge] {
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, quint16(bridge->serverPort()));
            if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000))
                return false;
            client.write("ping");
            return QTest::qWaitFor([&] { return client.bytesAvailable() >= 4; }, 5000) && client.readAll() == "ping";
        };
        QVERIFY(echoes()); // the simulated model echoes

        // The client has left: the next bytes of the model cannot be written, and the
        // bridge stops until the next poll finds the model still running.
        QTRY_VERIFY(!bridge->isClientConnected());
        QSignalSpy status(bridge, &ExternalMode::extModServerStatusChanged);
        auto *model = static_cast<BoardExternalMode *>(simulated->simulator.channel(BoardExternalMode::Number));
        model->sendToHost(simulated->simulator.links().constFirst(), "late");
        QTRY_VERIFY(status.size() >= 2);
        QCOMPARE(status[0][1].toBool(), false);
        QCOMPARE(status[1][1].toBool(), true);
        QTRY_VERIFY(bridge->isStarted());
        QVERIFY(echoes());

        control(simulated->simulator)->state().externalModeOpen = false; // the model ends
        QTRY_VERIFY(!bridge->isStarted());
    }

    // A board that sends a flood of distinct warnings: the program keeps up with it,
    // so the link stays up, and the notifications stay at the list's capacity.
    void floodOfBoardMessagesKeepsTheLinkUp()
    {
        Rig rig(m_certificates);
        NetworkBoard *simulated = rig.addBoard("ZW-0001", "127.0.0.2");
        // The program's own watchdog.
        OstFactory &factory = rig.makeFactory(m_certificates, LinkTimings().heartbeatWatchdog);
        factory.insertNetworkOstDevice("127.0.0.2");
        QPointer<Zelto> board = rig.waitConnected("ZW-0001");
        QVERIFY(board);
        QTRY_VERIFY(board->errorChannel());
        QSignalSpy connection(&factory, &OstFactory::ostDeviceConnected);
        ErrorHandler *notifications = ErrorHandler::instance();
        notifications->clearNotifications();

        // The warnings (and the link's debug lines) stay out of the test's output.
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type != QtDebugMsg && !text.startsWith("[Warning received from Zelto]"))
                previous(type, context, text);
        });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });

        // The board sends in bursts, each once the program has shown the one before, so
        // that the heartbeats get through between them; all the program keeps of the
        // messages stays within the list's capacity.
        constexpr int Flood = 100000;
        constexpr int Burst = 2000;
        auto *messages = static_cast<BoardErrorChannel *>(simulated->simulator.channel(6));
        const auto text = [](int i) { return QStringLiteral("Wheel %1 slips").arg(i); };
        const auto shown = [&](int i) {
            const NotificationList listed = notifications->getNotificationList();
            return !listed.isEmpty() && listed.constLast()->getMessage() == text(i);
        };
        for (int sent = 0; sent < Flood && board; sent += Burst) {
            for (int i = sent; i < sent + Burst; ++i)
                messages->pushMessage(3, 0, "[1.0] " + text(i).toUtf8());
            QVERIFY(QTest::qWaitFor([&] { return shown(sent + Burst - 1) || !board; }, 60000));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(notifications->findChildren<AbstractNotification *>(Qt::FindDirectChildrenOnly).size()
                    <= ErrorHandler::Capacity);
        }

        QVERIFY(board);
        QVERIFY(board->isConnected());
        QCOMPARE(connection.count(), 0);
        QCOMPARE(notifications->getNotificationCount(), quint32(ErrorHandler::Capacity));
    }

    void twoBoardsAtOnce()
    {
        Rig rig(m_certificates);
        NetworkBoard *first = rig.addBoard("ZW-0001", "127.0.0.2");
        NetworkBoard *second = rig.addBoard("ZW-0002", "127.0.0.3");
        OstFactory &factory = rig.makeFactory(m_certificates);

        factory.insertNetworkOstDevice("127.0.0.2");
        QPointer<Zelto> one = rig.waitConnected("ZW-0001");
        QVERIFY(one);
        factory.insertNetworkOstDevice("127.0.0.3");
        QPointer<Zelto> two = rig.waitConnected("ZW-0002");
        QVERIFY(two);
        QCOMPARE(factory.deviceList().size(), 2);
        QCOMPARE(factory.selectedDevice(), one.data());
        QTRY_COMPARE(one->ipAddress(), QString("127.0.0.2"));
        QTRY_COMPARE(two->ipAddress(), QString("127.0.0.3"));

        // Each board object speaks to its own board.
        QMetaObject::invokeMethod(two, "toggleAppState");
        QTRY_VERIFY(two->appRunning());
        QTest::qWait(300);
        QVERIFY(!one->appRunning());
        QCOMPARE(control(first->simulator)->state().appStatus, uint8_t(ControlChannel::Stopped));
        QCOMPARE(control(second->simulator)->state().appStatus, uint8_t(ControlChannel::Running));

        // The selection moves to the second board.
        QSignalSpy active(&factory, &OstFactory::ActiveDeviceChanged);
        factory.setSelectedDevice(two);
        QCOMPARE(active.count(), 1);
        QCOMPARE(active[0][0].value<const OstDevice *>(), two.data());
    }

    // Two boards on the factory: a board that leaves on its own (it restarts, as after
    // its firmware update) is looked for again and comes back, whether it was the
    // selected one or not, and whether the other board stays or is gone for good
    // (crashed: its connections cut, nothing listening) meanwhile.
    void everyBoardThatLeavesComesBack_data()
    {
        QTest::addColumn<bool>("selectedRestarts");
        QTest::addColumn<bool>("otherCrashes");
        QTest::newRow("the other board restarts, the selected one stays") << false << false;
        QTest::newRow("the other board restarts, the selected one crashed") << false << true;
        QTest::newRow("the selected board restarts, the other stays") << true << false;
        QTest::newRow("the selected board restarts, the other crashed") << true << true;
    }
    void everyBoardThatLeavesComesBack()
    {
        QFETCH(bool, selectedRestarts);
        QFETCH(bool, otherCrashes);
        Rig rig(m_certificates);
        TwoBoards two = connectTwoBoards(rig);
        QVERIFY(two.selected && two.other);
        NetworkBoard *restarting = selectedRestarts ? two.selectedBoard : two.otherBoard;
        NetworkBoard *other = selectedRestarts ? two.otherBoard : two.selectedBoard;
        const QString restartingSerial = selectedRestarts ? "ZW-0001" : "ZW-0002";
        const QString otherSerial = selectedRestarts ? "ZW-0002" : "ZW-0001";

        if (otherCrashes) {
            crash(*other);
            QTRY_VERIFY_WITH_TIMEOUT(!rig.boardNamed(otherSerial), 10000);
        }
        QPointer<Zelto> before = rig.boardNamed(restartingSerial);
        restarting->simulator.restart(500ms);
        QTRY_VERIFY_WITH_TIMEOUT(!before, 10000);
        QPointer<Zelto> back = rig.waitConnected(restartingSerial);
        QVERIFY2(back, "the board that restarted was not connected again");
        QCOMPARE(rig.factory->deviceList().size(), otherCrashes ? 1 : 2);
        if (!otherCrashes) {
            QVERIFY(rig.boardNamed(otherSerial)->isConnected());
            return;
        }
        // The crashed board is still looked for, and comes back once it is started again.
        QVERIFY(other->transport.listen());
        QVERIFY(other->transport.openDatagramSocket());
        QVERIFY2(rig.waitConnected(otherSerial), "the crashed board was not connected again");
        QVERIFY(rig.boardNamed(restartingSerial)->isConnected());
    }

    // A board that restarts before the program has heard its Wi-Fi address (the update
    // that restarts it ends within the first status poll), or that reports none, is
    // looked for where its link reached it: not at the fallback address, where the
    // other board answers.
    void boardLostBeforeItsAddressIsKnownIsLookedForWhereItWasReached_data()
    {
        QTest::addColumn<bool>("reportsNoAddress");
        QTest::newRow("its address not asked yet") << false;
        QTest::newRow("it reports no address") << true;
    }
    void boardLostBeforeItsAddressIsKnownIsLookedForWhereItWasReached()
    {
        QFETCH(bool, reportsNoAddress);
        Rig rig(m_certificates);
        NetworkBoard *first = rig.addBoard("ZW-0001", "127.0.0.2");
        NetworkBoard *second = rig.addBoard("ZW-0002", "127.0.0.3");
        rig.fallbackAddress = first->address().toString();
        if (reportsNoAddress)
            control(second->simulator)->state().wifiAddress = BoardControlState::wifiAddressRecord(0);
        else
            rig.statusPoll = 1h;
        OstFactory &factory = rig.makeFactory(m_certificates);
        factory.insertNetworkOstDevice("127.0.0.2");
        QPointer<Zelto> one = rig.waitConnected("ZW-0001");
        QVERIFY(one);
        factory.insertNetworkOstDevice("127.0.0.3");
        QPointer<Zelto> two = rig.waitConnected("ZW-0002");
        QVERIFY(two);
        if (reportsNoAddress)
            QTRY_VERIFY(std::ranges::any_of(control(second->simulator)->requests(), [](const HostControlRequest &r) {
                return r.command == ControlChannel::GetWifiIP;
            }));
        QCOMPARE(two->ipAddress(), QString());
        QSignalSpy firstLinks(&first->simulator, &BoardSimulator::linkAttached);

        second->simulator.restart(500ms);
        QTRY_VERIFY_WITH_TIMEOUT(!two, 10000);
        QCOMPARE(factory.reconnectingAddresses(), QStringList{"127.0.0.3"});
        QPointer<Zelto> back = rig.waitConnected("ZW-0002");
        QVERIFY2(back, "the restarted board was not connected again");
        QCOMPARE(rig.serials(), (QStringList{"ZW-0001", "ZW-0002"}));
        QVERIFY(one && one->isConnected());
        QCOMPARE(factory.selectedDevice(), one.data());
        QCOMPARE(firstLinks.count(), 0);
        QTRY_VERIFY(factory.reconnectingAddresses().isEmpty());
        QVERIFY(!factory.connectionAttempt());
    }

    // A lost board's reconnection ends only when that board answers. Another board at
    // its address (one the program does not know, a lease the network gave to another
    // board; or a board the program has, answering there too) is let go, with no board
    // object and no notice, and asked again a while later; the lost board that comes
    // back there is found. Someone who answers and never says who it is does not make
    // the reconnection forget whom it looks for.
    void lostBoardIsFoundOnlyWhenItAnswers_data()
    {
        QTest::addColumn<bool>("strangerIsKnown");
        QTest::addColumn<bool>("strangerSilentAtFirst");
        QTest::newRow("a board the program does not know answers") << false << false;
        QTest::newRow("a board the program has answers") << true << false;
        QTest::newRow("a board says nothing, then that it is another") << false << true;
    }
    void lostBoardIsFoundOnlyWhenItAnswers()
    {
        QFETCH(bool, strangerIsKnown);
        QFETCH(bool, strangerSilentAtFirst);
        Rig rig(m_certificates);
        TwoBoards two = connectTwoBoards(rig);
        QVERIFY(two.selected && two.other);
        OstFactory &factory = *rig.factory;
        ErrorHandler::instance()->clearNotifications();
        crash(*two.otherBoard);
        QTRY_VERIFY_WITH_TIMEOUT(!two.other, 10000);
        QCOMPARE(factory.reconnectingAddresses(), QStringList{"127.0.0.3"});

        // The stranger takes the lost board's address.
        std::unique_ptr<WifiBoardTransport> knownElsewhere;
        BoardSimulator *stranger = nullptr;
        if (strangerIsKnown) {
            WifiBoardSettings settings = two.otherBoard->transport.settings();
            knownElsewhere = std::make_unique<WifiBoardTransport>(&two.selectedBoard->simulator, settings);
            QString error;
            QVERIFY2(knownElsewhere->start(&error), qPrintable(error));
            stranger = &two.selectedBoard->simulator;
        } else {
            stranger = &rig.addBoard("ZW-0003", "127.0.0.3")->simulator;
            stranger->settings().silent = strangerSilentAtFirst;
        }
        QSignalSpy reached(stranger, &BoardSimulator::linkAttached);
        if (strangerSilentAtFirst) {
            // Its first link goes unidentified, and it is asked again.
            QTRY_VERIFY_WITH_TIMEOUT(reached.count() >= 2, 30000);
            stranger->settings().silent = false;
            reached.clear();
        }
        QVERIFY2(QTest::qWaitFor([&] { return reached.count() >= 2 || rig.boardNamed("ZW-0003"); }, 30000)
                     && !rig.boardNamed("ZW-0003"),
                 "the board at the lost board's address was taken for it, or not asked again");
        QCOMPARE(rig.serials(), QStringList{"ZW-0001"});
        QCOMPARE(factory.reconnectingAddresses(), QStringList{"127.0.0.3"});

        // The stranger leaves the address; the lost board comes back there.
        if (knownElsewhere) {
            knownElsewhere.reset();
        } else {
            crash(*rig.boards.back());
        }
        QVERIFY(two.otherBoard->transport.listen());
        QVERIFY(two.otherBoard->transport.openDatagramSocket());
        QVERIFY2(rig.waitConnected("ZW-0002"), "the lost board was not connected again");
        QCOMPARE(rig.serials(), (QStringList{"ZW-0001", "ZW-0002"}));
        QVERIFY(two.selected && two.selected->isConnected());
        QCOMPARE(factory.selectedDevice(), two.selected.data());
        QTRY_VERIFY(factory.reconnectingAddresses().isEmpty());
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), quint32(0));
    }

    // A lost board that is back by another way is no longer looked for; the user's own
    // attempt at the lost board's address that reaches another board leaves the lost
    // board looked for, and two boards lost at one address are each found on their own.
    void lostBoardIsLookedForUntilItIsBack_data()
    {
        QTest::addColumn<bool>("backAtAnotherAddress");
        QTest::newRow("the user connects it at another address") << true;
        QTest::newRow("the user's attempt at its address reaches another board") << false;
    }
    void lostBoardIsLookedForUntilItIsBack()
    {
        QFETCH(bool, backAtAnotherAddress);
        Rig rig(m_certificates);
        TwoBoards two = connectTwoBoards(rig);
        QVERIFY(two.selected && two.other);
        OstFactory &factory = *rig.factory;
        crash(*two.otherBoard);
        QTRY_VERIFY_WITH_TIMEOUT(!two.other, 10000);
        QCOMPARE(factory.reconnectingAddresses(), QStringList{"127.0.0.3"});

        if (backAtAnotherAddress) {
            rig.addBoard("ZW-0002", "127.0.0.4");
            factory.insertNetworkOstDevice("127.0.0.4");
            QVERIFY(rig.waitConnected("ZW-0002"));
            QCOMPARE(rig.serials(), (QStringList{"ZW-0001", "ZW-0002"}));
            QTRY_VERIFY(factory.reconnectingAddresses().isEmpty());
            return;
        }

        NetworkBoard *stranger = rig.addBoard("ZW-0003", "127.0.0.3");
        factory.insertNetworkOstDevice("127.0.0.3");
        QPointer<Zelto> asked = rig.waitConnected("ZW-0003");
        QVERIFY(asked);
        QCOMPARE(factory.reconnectingAddresses(), QStringList{"127.0.0.3"});

        // Now both are lost at one address; the first one back there is found, the other
        // is still looked for.
        crash(*stranger);
        QTRY_VERIFY_WITH_TIMEOUT(!asked, 10000);
        QCOMPARE(factory.reconnectingAddresses(), (QStringList{"127.0.0.3", "127.0.0.3"}));
        QVERIFY(two.otherBoard->transport.listen());
        QVERIFY(two.otherBoard->transport.openDatagramSocket());
        QVERIFY2(rig.waitConnected("ZW-0002"), "the lost board was not connected again");
        QCOMPARE(rig.serials(), (QStringList{"ZW-0001", "ZW-0002"}));
        QTRY_COMPARE(factory.reconnectingAddresses(), QStringList{"127.0.0.3"});
        QTest::qWait(500); // its reconnection does not take the board that is there
        QCOMPARE(rig.serials(), (QStringList{"ZW-0001", "ZW-0002"}));
        QVERIFY(rig.boardNamed("ZW-0002")->isConnected());
    }

    // While a board is connected, one is selected: when the selected board leaves (it
    // restarts, the user disconnects it, it crashes), the other connected board takes its
    // place at once, and no one hears of no board in between.
    void anotherConnectedBoardIsSelectedWhenTheSelectedOneLeaves_data()
    {
        QTest::addColumn<QString>("departure");
        QTest::newRow("it restarts") << "restart";
        QTest::newRow("the user disconnects it") << "disconnect";
        QTest::newRow("it crashes") << "crash";
    }
    void anotherConnectedBoardIsSelectedWhenTheSelectedOneLeaves()
    {
        QFETCH(QString, departure);
        Rig rig(m_certificates);
        TwoBoards two = connectTwoBoards(rig);
        QVERIFY(two.selected && two.other);
        OstFactory &factory = *rig.factory;
        QSignalSpy selected(&factory, &OstFactory::SelectedDeviceChanged);
        QSignalSpy active(&factory, &OstFactory::ActiveDeviceChanged);

        if (departure == "restart")
            two.selectedBoard->simulator.restart(500ms);
        else if (departure == "disconnect")
            QMetaObject::invokeMethod(two.selected, "deleteZelto");
        else
            crash(*two.selectedBoard);
        QTRY_VERIFY_WITH_TIMEOUT(!two.selected, 10000);

        QCOMPARE(factory.selectedDevice(), two.other.data());
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected[0][0].value<const OstDevice *>(), two.other.data());
        QVERIFY(!active.isEmpty());
        for (const QList<QVariant> &change : std::as_const(active))
            QCOMPARE(change[0].value<const OstDevice *>(), two.other.data());
        QVERIFY(!factory.connectionAttempt());

        // A board that comes back leaves the selection where it is.
        if (departure == "restart") {
            QVERIFY(rig.waitConnected("ZW-0001"));
            QCOMPARE(factory.selectedDevice(), two.other.data());
        }
    }

    void boardThatFallsSilentIsLostAndFoundAgain()
    {
        Rig rig(m_certificates);
        NetworkBoard *simulated = rig.addBoard("ZW-0001", "127.0.0.2");
        OstFactory &factory = rig.makeFactory(m_certificates);
        QSignalSpy connected(&factory, &OstFactory::ostDeviceConnected);
        factory.insertNetworkOstDevice("127.0.0.2");
        QPointer<Zelto> board = rig.waitConnected("ZW-0001");
        QVERIFY(board);
        QTRY_COMPARE(board->ipAddress(), QString("127.0.0.2"));

        simulated->simulator.settings().silent = true;
        QTRY_VERIFY_WITH_TIMEOUT(!board, 30000);
        QCOMPARE(connected.count(), 2);
        QVERIFY(!connected[1][1].toBool());
        // Looked for again at the address the board reported.
        QCOMPARE(factory.connectionAttemptAddress(), QString("127.0.0.2"));
        QTest::qWait(1500); // attempts that reach a silent board find no one to identify
        QVERIFY(factory.deviceList().isEmpty());

        simulated->simulator.settings().silent = false;
        QPointer<Zelto> again = rig.waitConnected("ZW-0001");
        QVERIFY(again);
        QCOMPARE(factory.selectedDevice(), again.data());
        QVERIFY(!factory.connectionAttempt());
    }

    void usbBoardIsFoundUsedAndReleased()
    {
        Rig rig(m_certificates);
        NetworkBoard *simulated = rig.addBoard("ZU-0001", "127.0.0.2");
        SimulatedUsbBoard *usb = rig.plugUsb(simulated);
        OstFactory &factory = rig.makeFactory(m_certificates);
        QPointer<Zelto> board = rig.waitConnected("ZU-0001");
        QVERIFY(board);
        QCOMPARE(board->getActiveDatalink(), AbstractDataLink::USB);
        QCOMPARE(factory.selectedDevice(), board.data());
        QTRY_COMPARE(board->getFirmwareVersion(), QString("1.4.2"));
        QMetaObject::invokeMethod(board, "toggleAppState");
        QTRY_VERIFY(board->appRunning());

        // Unplugged: the board goes, and its USB device is released.
        usb->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!board, 5000);
        QTRY_COMPARE(factory.usbDiscovery()->knownDeviceCount(), 0);
        QCOMPARE(rig.bus.openHandles(), 0);
        QVERIFY(!factory.connectionAttempt());

        // Plugged in again, it is found again.
        usb->plug();
        QPointer<Zelto> again = rig.waitConnected("ZU-0001");
        QVERIFY(again);
        QVERIFY(rig.bus.violations().isEmpty());
    }

    void usbAndWifiLinksOfOneBoardAreCoupled()
    {
        Rig rig(m_certificates);
        NetworkBoard *simulated = rig.addBoard("ZU-0001", "127.0.0.2");
        SimulatedUsbBoard *usb = rig.plugUsb(simulated);
        OstFactory &factory = rig.makeFactory(m_certificates);
        QPointer<Zelto> board = rig.waitConnected("ZU-0001");
        QVERIFY(board);
        QSignalSpy list(&factory, &OstFactory::DeviceListChanged);
        QSignalSpy established(&factory, &OstFactory::wifiConnectionEstablished);

        factory.insertNetworkOstDevice("127.0.0.2");
        QVERIFY(established.wait(10000));
        QCOMPARE(factory.deviceList(), QList<Zelto *>{board.data()});
        QCOMPARE(list.count(), 0);
        QVERIFY(board->getDatalink(AbstractDataLink::WiFi));
        QCOMPARE(board->getActiveDatalink(), AbstractDataLink::USB);
        QTRY_VERIFY(factory.pendingDevices().isEmpty());

        // The board moves to its Wi-Fi link and keeps working when USB goes.
        QMetaObject::invokeMethod(board, "setActiveDatalinkWifi");
        QTRY_COMPARE(board->getActiveDatalink(), AbstractDataLink::WiFi);
        usb->unplug();
        QTRY_COMPARE(factory.usbDiscovery()->knownDeviceCount(), 0);
        QVERIFY(board);
        QVERIFY(board->isConnected());
        QCOMPARE(board->getDatalink(AbstractDataLink::USB), nullptr);
        QMetaObject::invokeMethod(board, "toggleAppState");
        QTRY_VERIFY(board->appRunning());
    }

    // A board of a datalink version the program does not speak is never identified:
    // its pending device goes after the identification limit and the board is found
    // again, over and over. The user hears about it once.
    void unsupportedBoardIsReportedOnce_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::newRow("Wi-Fi") << false;
        QTest::newRow("USB") << true;
    }
    void unsupportedBoardIsReportedOnce()
    {
        QFETCH(bool, usb);
        Rig rig(m_certificates);
        NetworkBoard *simulated = rig.addBoard("ZX-0001", "127.0.0.4");
        simulated->simulator.settings().datalinkVersion = 2;
        if (usb)
            rig.plugUsb(simulated);
        QSignalSpy wifiLinks(&simulated->simulator, &BoardSimulator::linkAttached);
        OstFactory &factory = rig.makeFactory(m_certificates);
        static int reports = 0;
        reports = 0;
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtCriticalMsg && text.startsWith("[Unsupported device]"))
                ++reports;
            else
                previous(type, context, text);
        });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
        if (!usb)
            factory.insertNetworkOstDevice("127.0.0.4");

        const auto rounds = [&] { return usb ? rig.bus.counters().open : int(wifiLinks.size()); };
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 10000);
        ErrorHandler::instance()->clearNotifications();
        const int first = rounds();
        QTRY_VERIFY_WITH_TIMEOUT(rounds() >= first + 2, 15000);
        QTest::qWait(200);
        QCOMPARE(reports, 1);
        QCOMPARE(ErrorHandler::instance()->getNotificationCount(), quint32(0));
        QVERIFY(factory.deviceList().isEmpty());
    }

    // When the program closes, every connected board hears that the host leaves
    // before its link closes.
    void closingTellsTheBoardsBeforeTheLinksClose()
    {
        Rig rig(m_certificates);
        NetworkBoard *overWifi = rig.addBoard("ZW-0001", "127.0.0.2");
        NetworkBoard *overUsb = rig.addBoard("ZU-0001", "127.0.0.3");
        OstFactory &factory = rig.makeFactory(m_certificates);
        factory.insertNetworkOstDevice("127.0.0.2");
        QVERIFY(rig.waitConnected("ZW-0001"));
        // Plugged once the Wi-Fi board is there: a board found over USB while the Wi-Fi
        // attempt still shakes hands (a slow, loaded run) is selected and ends that attempt.
        rig.plugUsb(overUsb);
        QVERIFY(rig.waitConnected("ZU-0001"));
        QTRY_VERIFY(rig.boardNamed("ZW-0001")->getFirmwareVersion() != "Undefined");

        rig.factory.reset();
        for (NetworkBoard *board : {overWifi, overUsb})
            QTRY_VERIFY2(commandsReceived(board->simulator).contains(ControlChannel::DisconnectDevice),
                         board == overWifi ? "over Wi-Fi" : "over USB");
    }

    void destroyingTheFactoryReleasesItsUsbBoards()
    {
        Rig rig(m_certificates);
        rig.plugUsb(rig.addBoard("ZU-0001", "127.0.0.2"));
        rig.plugUsb(rig.addBoard("ZU-0002", "127.0.0.3"));
        rig.makeFactory(m_certificates);
        QVERIFY(rig.waitConnected("ZU-0001"));
        QVERIFY(rig.waitConnected("ZU-0002"));
        QVERIFY(rig.bus.openHandles() == 2);
        rig.factory.reset();
        QCOMPARE(rig.bus.openHandles(), 0);
        QCOMPARE(rig.bus.liveTransfers(), 0);
        QCOMPARE(rig.bus.counters().exit, 1);
        QVERIFY2(rig.bus.violations().isEmpty(), qPrintable(rig.bus.violations().join('\n')));
    }
};

HALVORA_TEST_MAIN(tst_OstFactoryWithBoards)
#include "tst_OstFactoryWithBoards.moc"
