#include "BoardControlChannel.h"
#include "BoardSimulator.h"
#include "DatalinkManager.h"
#include "FakeUsbBackend.h"
#include "OstFactory.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "SimulatorDataLink.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <map>
#include <memory>
#include <numeric>

namespace {

// A loopback address on which no board listens; the factory's fallback in these tests.
const QString kNobodyThere = QStringLiteral("127.0.0.9");

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

OstFactorySettings factorySettings()
{
    OstFactorySettings settings;
    settings.linkTimings.heartbeatInterval = std::chrono::milliseconds(20);
    settings.linkTimings.heartbeatWatchdog = std::chrono::milliseconds(300);
    // Long enough for an identity that a busy machine holds up.
    settings.linkTimings.deviceInfoLimit = std::chrono::milliseconds(2000);
    settings.board.statusPollInterval = std::chrono::milliseconds(50);
    settings.board.externalModePort = 0;
    settings.board.wifiLink.fallbackBoardAddress = kNobodyThere;
    settings.board.wifiLink.streamPort = closedPort();
    settings.board.wifiLink.localDatagramPort = 0;
    settings.reconnectInterval = std::chrono::milliseconds(50);
    // An empty bus: the boards of these tests come by other transports.
    static FakeUsbBackend bus;
    settings.usbBackend = &bus;
    return settings;
}

BoardSettings boardSettings(const QByteArray &serial)
{
    BoardSettings settings;
    settings.serialNumber = serial;
    settings.heartbeatInterval = std::chrono::milliseconds(20);
    return settings;
}

// The factory's signals, as one line each, in the order they came.
struct FactoryLog
{
    QStringList lines;
    QObject context; // ends the connections with the log

    explicit FactoryLog(OstFactory &factory)
    {
        auto name = [](const OstDevice *dev) { return dev ? dev->serialNumber() : QStringLiteral("none"); };
        QObject::connect(&factory, &OstFactory::SelectedDeviceChanged, &context,
                         [this, name](const OstDevice *dev) { lines << "selected " + name(dev); });
        QObject::connect(&factory, &OstFactory::ActiveDeviceChanged, &context,
                         [this, name](const OstDevice *dev) { lines << "active " + name(dev); });
        QObject::connect(&factory, &OstFactory::DeviceListChanged, &context,
                         [this](const QList<Zelto *> &list) { lines << QString("list %1").arg(list.size()); });
        QObject::connect(&factory, &OstFactory::ostDeviceConnected, &context,
                         [this, name](const OstDevice *dev, bool connected) {
                             lines << QString("%1 %2").arg(name(dev), connected ? "connected" : "disconnected");
                         });
    }
    void clear() { lines.clear(); }
};

// A Wi-Fi link to the simulated board at an address: it connects from the event loop
// when the board is still there, or fails there.
class AddressedLink : public SimulatorDataLink
{
public:
    AddressedLink(BoardSimulator *board, const QHostAddress &address, std::function<bool()> boardIsThere,
                  QObject *parent = nullptr)
        : SimulatorDataLink(WiFi, board, parent)
        , m_address(address.toString())
    {
        QMetaObject::invokeMethod(
            this, [this, board, boardIsThere] { board &&boardIsThere() ? initialise() : invalidate(); },
            Qt::QueuedConnection);
    }
    QString boardLocation() const override { return m_address; }

private:
    const QString m_address;
};

// Boards that come and go at a few addresses, each at one address at most, and each
// address holding one board at most; the user connects to an address.
struct BoardsOnANetwork
{
    static constexpr int Count = 3;
    std::vector<std::unique_ptr<BoardSimulator>> boards;
    std::array<int, Count> at{}; // the address of each board, -1 while it is away
    std::unique_ptr<OstFactory> factory;

    BoardsOnANetwork()
    {
        for (int i = 0; i < Count; ++i) {
            boards.push_back(std::make_unique<BoardSimulator>(boardSettings(serial(i).toLatin1())));
            at[i] = -1;
        }
        OstFactorySettings settings = factorySettings();
        settings.reconnectLinks = [this](const QHostAddress &address, QObject *parent) {
            return open(address, parent);
        };
        factory = std::make_unique<OstFactory>(nullptr, settings);
    }
    ~BoardsOnANetwork()
    {
        factory.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QString serial(int board) { return QStringLiteral("ZN-%1").arg(board); }
    // A link to whoever is at the address, once the event loop runs.
    AddressedLink *open(const QHostAddress &address, QObject *parent = nullptr)
    {
        BoardSimulator *board = boardAt(address);
        return new AddressedLink(
            board, address, [this, board, address] { return boardAt(address) == board; }, parent);
    }
    static QHostAddress address(int index) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(21 + index)); }
    BoardSimulator *boardAt(const QHostAddress &host) const
    {
        for (int i = 0; i < Count; ++i)
            if (at[i] >= 0 && address(at[i]) == host)
                return boards[i].get();
        return nullptr;
    }
    int boardAtIndex(int index) const
    {
        for (int i = 0; i < Count; ++i)
            if (at[i] == index)
                return i;
        return -1;
    }
    // The board goes away: its links are cut, as a board that loses power.
    void leave(int board)
    {
        at[board] = -1;
        BoardSimulator *simulator = boards[board].get();
        for (BoardLink *link : QList<BoardLink *>(simulator->links()))
            simulator->detachLink(link);
    }
    // The board comes up at the address, and reports it as its own.
    void arrive(int board, int index)
    {
        at[board] = index;
        static_cast<BoardControlChannel *>(boards[board]->channel(1))->state().wifiAddress =
            BoardControlState::wifiAddressRecord(address(index).toIPv4Address());
    }
    // The first boards each come up at an address of their own and the user connects to
    // each; whether they all came is for the caller to wait for.
    void connectEach(int count)
    {
        for (int i = 0; i < count; ++i) {
            arrive(i, i);
            factory->createPendingDevice(open(address(i)));
        }
    }
    Zelto *boardNamed(const QString &name) const
    {
        for (Zelto *board : factory->deviceList())
            if (board->serialNumber() == name)
                return board;
        return nullptr;
    }
    // The serials of the boards the factory has, and whether each is listed once.
    QStringList serials() const
    {
        QStringList listed;
        for (const Zelto *board : factory->deviceList())
            listed << board->serialNumber();
        listed.sort();
        return listed;
    }
    QStringList connectedSerials() const
    {
        QStringList listed;
        for (const Zelto *board : factory->deviceList())
            if (board->isConnected())
                listed << board->serialNumber();
        listed.sort();
        return listed;
    }
};

} // namespace

// The device factory with boards behind in-process transports: identification,
// adoption, coupling by serial number, auto-connect, selection, removal and the
// reconnection of lost Wi-Fi boards; and its connection attempts over real sockets
// to an address where nobody listens.
class tst_OstFactory : public QObject
{
    Q_OBJECT

    struct Rig
    {
        OstFactory factory{nullptr, factorySettings()};
        FactoryLog log{factory};
        std::vector<std::unique_ptr<BoardSimulator>> boards;

        // A board that reports no Wi-Fi address of its own.
        BoardSimulator *board(const QByteArray &serial)
        {
            boards.push_back(std::make_unique<BoardSimulator>(boardSettings(serial)));
            control(boards.back().get())->state().wifiAddress = BoardControlState::wifiAddressRecord(0);
            return boards.back().get();
        }
        static BoardControlChannel *control(BoardSimulator *board)
        {
            return static_cast<BoardControlChannel *>(board->channel(1));
        }
        QPointer<SimulatorDataLink> plug(BoardSimulator *board, AbstractDataLink::LinkType type)
        {
            auto *link = new SimulatorDataLink(type, board);
            factory.createPendingDevice(link);
            if (type == AbstractDataLink::WiFi)
                link->initialise();
            return link;
        }
        Zelto *boardNamed(const QString &serial) const
        {
            for (Zelto *board : factory.deviceList())
                if (board->serialNumber() == serial)
                    return board;
            return nullptr;
        }
        // Plugs a board in and waits until it is adopted and connected.
        QPointer<Zelto> connect(BoardSimulator *board, AbstractDataLink::LinkType type)
        {
            plug(board, type);
            const QString serial = QString::fromLatin1(board->settings().serialNumber);
            if (!QTest::qWaitFor([&] { return boardNamed(serial) && boardNamed(serial)->isConnected(); }, 10000))
                return nullptr;
            return boardNamed(serial);
        }
    };

private slots:
    void firstBoardIsAdoptedSelectedAndActivated()
    {
        Rig rig;
        auto *link = new SimulatorDataLink(AbstractDataLink::USB, rig.board("ZB-0001"));
        QPointer<OstDevice> pending = rig.factory.createPendingDevice(link);
        QCOMPARE(rig.factory.pendingDevices(), QList<OstDevice *>{pending.data()});
        QTRY_VERIFY(rig.log.lines.contains("active ZB-0001"));

        QCOMPARE(rig.log.lines,
                 (QStringList{"selected ZB-0001", "active none", "list 1", "ZB-0001 connected", "active ZB-0001"}));
        Zelto *board = rig.factory.deviceList().at(0);
        QCOMPARE(rig.factory.selectedDevice(), board);
        QCOMPARE(board->getActiveDatalink(), AbstractDataLink::USB);
        QCOMPARE(board->getDatalink(AbstractDataLink::USB), link);
        QVERIFY(rig.factory.pendingDevices().isEmpty());
        QTRY_VERIFY(!pending);
    }

    void laterBoardsAreNotSelected()
    {
        Rig rig;
        QPointer<Zelto> first = rig.connect(rig.board("ZB-0001"), AbstractDataLink::USB);
        QVERIFY(first);
        rig.log.clear();
        QPointer<Zelto> second = rig.connect(rig.board("ZB-0002"), AbstractDataLink::USB);
        QVERIFY(second);
        QCOMPARE(rig.factory.deviceList(), (QList<Zelto *>{first, second}));
        QCOMPARE(rig.factory.selectedDevice(), first.data());
        QCOMPARE(rig.log.lines, (QStringList{"list 2", "ZB-0002 connected"}));
    }

    void linksOfOneSerialNumberMakeOneBoard()
    {
        Rig rig;
        BoardSimulator *simulator = rig.board("ZB-0001");
        QPointer<Zelto> board = rig.connect(simulator, AbstractDataLink::USB);
        QVERIFY(board);
        QSignalSpy wifiEstablished(&rig.factory, &OstFactory::wifiConnectionEstablished);
        rig.log.clear();

        QPointer<SimulatorDataLink> wifi = rig.plug(simulator, AbstractDataLink::WiFi);
        QVERIFY(wifiEstablished.wait(10000));
        QCOMPARE(rig.factory.deviceList().size(), 1);
        QCOMPARE(board->getDatalink(AbstractDataLink::WiFi), wifi.data());
        QCOMPARE(wifi->parent(), board->getDatalinkManager());
        // The board kept the link it had.
        QCOMPARE(board->getActiveDatalink(), AbstractDataLink::USB);
        QTRY_VERIFY(rig.factory.pendingDevices().isEmpty());
        QCOMPARE(rig.log.lines, QStringList());

        // The board's Wi-Fi link can be made the active one.
        QSignalSpy active(board->getDatalinkManager(), &DatalinkManager::activeLinkTypeChanged);
        QMetaObject::invokeMethod(board, "setActiveDatalinkWifi");
        QVERIFY(active.wait(10000));
        QCOMPARE(board->getActiveDatalink(), AbstractDataLink::WiFi);
    }

    void autoConnect_data()
    {
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QList<bool>>("activated"); // for each identification in turn
        QTest::newRow("on: every identified link") << true << false << QList<bool>{true, true};
        QTest::newRow("off: none") << false << false << QList<bool>{false, false};
        QTest::newRow("off: a remembered link, once") << false << true << QList<bool>{true, false};
    }
    void autoConnect()
    {
        QFETCH(bool, autoConnect);
        QFETCH(bool, remembered);
        QFETCH(QList<bool>, activated);
        Rig rig;
        BoardSimulator *simulator = rig.board("ZB-0001");
        QSignalSpy stateChanged(&rig.factory, &OstFactory::AutoConnectStateChanged);
        if (remembered) {
            // The board asks for its active link to be remembered, as an update does
            // before the board restarts.
            QPointer<Zelto> board = rig.connect(simulator, AbstractDataLink::USB);
            QVERIFY(board);
            board->addToAutoConnect();
            QMetaObject::invokeMethod(board, "setActiveDatalinkNone");
            QTRY_VERIFY(!board);
        }
        rig.factory.autoConnectUpdated(autoConnect);
        QCOMPARE(rig.factory.property("autoConnectState").toBool(), autoConnect);
        QCOMPARE(stateChanged.count(), autoConnect ? 0 : 1);

        for (bool expected : activated) {
            rig.plug(simulator, AbstractDataLink::USB);
            QTRY_VERIFY(rig.boardNamed("ZB-0001"));
            QPointer<Zelto> board = rig.boardNamed("ZB-0001");
            QTest::qWait(100);
            QCOMPARE(board->getActiveDatalink(), expected ? AbstractDataLink::USB : AbstractDataLink::None);
            QCOMPARE(board->isConnected(), expected);
            QMetaObject::invokeMethod(board, "setActiveDatalinkNone");
            QTRY_VERIFY(!board);
        }
    }

    void boardsThatAreNotAdopted_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<bool>("silent");
        QTest::newRow("second device model") << 2 << false;
        QTest::newRow("unknown device type") << 9 << false;
        QTest::newRow("board that never answers") << 1 << true;
    }
    void boardsThatAreNotAdopted()
    {
        QFETCH(int, deviceType);
        QFETCH(bool, silent);
        Rig rig;
        BoardSimulator *simulator = rig.board("WX-0001");
        simulator->settings().deviceType = uint16_t(deviceType);
        simulator->settings().silent = silent;
        QPointer<SimulatorDataLink> link = rig.plug(simulator, AbstractDataLink::USB);
        QPointer<OstDevice> pending = rig.factory.pendingDevices().at(0);
        QTRY_VERIFY(!pending);
        QTRY_VERIFY(!link);
        QVERIFY(rig.factory.deviceList().isEmpty());
        QVERIFY(rig.factory.pendingDevices().isEmpty());
        QVERIFY(!rig.factory.connectionAttempt());
    }

    void lostBoardIsRemovedThenDestroyed()
    {
        Rig rig;
        BoardSimulator *simulator = rig.board("ZB-0001");
        QPointer<Zelto> board = rig.connect(simulator, AbstractDataLink::USB);
        QVERIFY(board);
        QPointer<AbstractDataLink> link = board->getDatalink(AbstractDataLink::USB);
        rig.log.clear();

        simulator->settings().silent = true;
        QTRY_VERIFY_WITH_TIMEOUT(!board, 10000);
        QCOMPARE(rig.log.lines, (QStringList{"selected none", "active none", "list 0", "ZB-0001 disconnected"}));
        QVERIFY(!link);
        QTRY_VERIFY(simulator->links().isEmpty());
        QCOMPARE(rig.factory.selectedDevice(), nullptr);

        // It comes back as a new board.
        simulator->settings().silent = false;
        QPointer<Zelto> again = rig.connect(simulator, AbstractDataLink::USB);
        QVERIFY(again);
        QCOMPARE(rig.factory.selectedDevice(), again.data());
    }

    void selection()
    {
        Rig rig;
        QPointer<Zelto> first = rig.connect(rig.board("ZB-0001"), AbstractDataLink::USB);
        QPointer<Zelto> second = rig.connect(rig.board("ZB-0002"), AbstractDataLink::USB);
        QVERIFY(first && second);
        rig.log.clear();

        rig.factory.setSelectedDevice(second);
        rig.factory.setSelectedDevice(second);
        QCOMPARE(rig.log.lines, (QStringList{"selected ZB-0002", "active ZB-0002"}));

        // Written from QML, the selection tells everyone as well.
        rig.log.clear();
        QVERIFY(rig.factory.setProperty("selectedDevice", QVariant::fromValue<OstDevice *>(first)));
        QCOMPARE(rig.log.lines, (QStringList{"selected ZB-0001", "active ZB-0001"}));

        // Only boards of the list can be selected.
        rig.log.clear();
        OstDevice stranger(nullptr);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not a board of the device list"));
        rig.factory.setSelectedDevice(&stranger);
        QCOMPARE(rig.factory.selectedDevice(), first.data());

        // A board that is not selected changes its connection silently.
        emit second->getDatalinkManager()->isConnected(false);
        QCOMPARE(rig.log.lines, (QStringList{"ZB-0002 disconnected"}));
        rig.factory.setSelectedDevice(second);
        QCOMPARE(rig.log.lines.mid(1), (QStringList{"selected ZB-0002", "active none"}));

        rig.log.clear();
        rig.factory.setSelectedDevice(nullptr);
        QCOMPARE(rig.log.lines, (QStringList{"selected none", "active none"}));
    }

    void lostWifiBoardIsLookedForAgain_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reported"); // the board's Wi-Fi address
        QTest::addColumn<QString>("lookedForAt");
        // The menu bar says so; with another board there, that one is shown instead.
        QTest::addColumn<bool>("shown");
        QTest::newRow("lost Wi-Fi board") << "wifi"
                                          << "127.0.0.7"
                                          << "127.0.0.7" << true;
        QTest::newRow("lost Wi-Fi board without an address") << "wifi"
                                                             << "0.0.0.0" << kNobodyThere << true;
        QTest::newRow("disconnected by the user") << "user"
                                                  << "127.0.0.7"
                                                  << "" << false;
        QTest::newRow("another board selected") << "other selected"
                                                << "127.0.0.7"
                                                << "127.0.0.7" << false;
        QTest::newRow("lost USB board") << "usb"
                                        << "127.0.0.7"
                                        << "" << false;
    }
    void lostWifiBoardIsLookedForAgain()
    {
        QFETCH(QString, situation);
        QFETCH(QString, reported);
        QFETCH(QString, lookedForAt);
        QFETCH(bool, shown);
        Rig rig;
        if (situation == "other selected")
            QVERIFY(rig.connect(rig.board("ZB-0002"), AbstractDataLink::USB));
        BoardSimulator *simulator = rig.board("ZB-0001");
        Rig::control(simulator)->state().wifiAddress =
            BoardControlState::wifiAddressRecord(QHostAddress(reported).toIPv4Address());
        QPointer<Zelto> board = rig.connect(simulator,
                                            situation == "usb" ? AbstractDataLink::USB : AbstractDataLink::WiFi);
        QVERIFY(board);
        // The board has been polled for its address.
        const auto addressAsked = [&] {
            for (const HostControlRequest &request : Rig::control(simulator)->requests())
                if (request.command == ControlChannel::GetWifiIP)
                    return true;
            return false;
        };
        QTRY_VERIFY(addressAsked());
        QTRY_COMPARE(board->ipAddress(), reported == "0.0.0.0" ? QString() : reported);
        if (situation == "user")
            QMetaObject::invokeMethod(board, "deleteZelto");

        simulator->settings().silent = true;
        QTRY_VERIFY_WITH_TIMEOUT(!board, 10000);
        QCOMPARE(rig.factory.reconnectingAddresses(), lookedForAt.isEmpty() ? QStringList() : QStringList{lookedForAt});
        QCOMPARE(rig.factory.connectionAttempt(), shown);
        QCOMPARE(rig.factory.connectionAttemptAddress(), shown ? lookedForAt : QString());
    }

    // A lost Wi-Fi board that is back by another way (plugged in over USB, or reached
    // over Wi-Fi elsewhere) is no longer looked for at its old address.
    void lostWifiBoardBackByAnotherWayIsNoLongerLookedFor_data()
    {
        QTest::addColumn<AbstractDataLink::LinkType>("backOver");
        QTest::newRow("back over USB") << AbstractDataLink::USB;
        QTest::newRow("back over Wi-Fi elsewhere") << AbstractDataLink::WiFi;
    }
    void lostWifiBoardBackByAnotherWayIsNoLongerLookedFor()
    {
        QFETCH(AbstractDataLink::LinkType, backOver);
        Rig rig;
        BoardSimulator *simulator = rig.board("ZB-0001");
        Rig::control(simulator)->state().wifiAddress =
            BoardControlState::wifiAddressRecord(QHostAddress("127.0.0.7").toIPv4Address());
        QPointer<Zelto> board = rig.connect(simulator, AbstractDataLink::WiFi);
        QVERIFY(board);
        QTRY_COMPARE(board->ipAddress(), QString("127.0.0.7"));
        simulator->settings().silent = true;
        QTRY_VERIFY_WITH_TIMEOUT(!board, 10000);
        QCOMPARE(rig.factory.reconnectingAddresses(), QStringList{"127.0.0.7"});

        simulator->settings().silent = false;
        QPointer<Zelto> back = rig.connect(simulator, backOver);
        QVERIFY(back);
        QCOMPARE(rig.factory.deviceList().size(), 1);
        QCOMPARE(rig.factory.reconnectingAddresses(), QStringList());
        QVERIFY(!rig.factory.connectionAttempt());
    }

    // Over generated orders of two or three boards going away, coming up at an address
    // (their own, or one another board had) and the user connecting to an address: every
    // lost board is looked for at one address, the one where the program last reached
    // it, or the one of the board it found in its place; a lost board that answers at an
    // address where any lost board is looked for is back, and the board looked for there
    // is then looked for where the one found was. No board is ever listed twice, and no
    // board comes in that the user never connected to. The program's boards are compared
    // with this model once each step has settled.
    void lostBoardIsBackWhereverALostBoardIsLookedFor()
    {
        enum Kind { Leave, Arrive, UserConnects, Wait, Shuffle };
        HALVORA_CHECK_RULE("a lost board is back exactly when it is where a lost board is looked for", [] {
            constexpr int Count = BoardsOnANetwork::Count;
            const int boardCount = *rc::gen::inRange(2, Count + 1);
            const int connectedAtStart = *rc::gen::weightedOneOf<int>({{1, rc::gen::inRange(1, 1 << boardCount)},
                                                                       {2, rc::gen::just((1 << boardCount) - 1)}});
            // Boards come up elsewhere most often, at their addresses and one more: that is
            // where they meet the others' addresses.
            const auto steps = *rc::gen::container<std::vector<std::tuple<int, int, int>>>(
                *rc::gen::inRange(1, 12),
                rc::gen::tuple(rc::gen::weightedElement<int>(
                                   {{2, Leave}, {4, Arrive}, {2, UserConnects}, {1, Wait}, {2, Shuffle}}),
                               rc::gen::inRange(0, boardCount), rc::gen::inRange(0, boardCount + 1)));

            BoardsOnANetwork network;
            QSet<int> connectedByUser;
            // The model: the boards connected and where, the lost ones and where each is
            // looked for.
            std::map<int, int> connected;   // board -> address
            std::map<int, int> lookedForAt; // lost board -> address
            const auto settle = [&] {
                bool found = true;
                while (found) {
                    found = false;
                    for (auto it = lookedForAt.begin(); it != lookedForAt.end(); ++it) {
                        const int board = it->first;
                        const int there = network.at[board];
                        const auto lookingThere = std::ranges::find_if(lookedForAt, [there](const auto &entry) {
                            return entry.second == there;
                        });
                        if (there < 0 || lookingThere == lookedForAt.end())
                            continue;
                        RC_TAG(lookingThere->first == board ? "back at its own address"
                                                            : "back where another was looked for");
                        lookingThere->second = it->second;
                        lookedForAt.erase(board);
                        connected[board] = there;
                        found = true;
                        break;
                    }
                }
            };
            const auto expected = [&] {
                QStringList serials;
                for (const auto &[board, address] : connected)
                    serials << BoardsOnANetwork::serial(board);
                return serials;
            };
            const auto checkList = [&] {
                const QStringList listed = network.serials();
                RC_ASSERT(QSet<QString>(listed.begin(), listed.end()).size() == listed.size());
                for (const QString &serial : listed)
                    RC_ASSERT(connectedByUser.contains(serial.mid(3).toInt()));
            };
            const auto checkSettled = [&] {
                const bool settled = QTest::qWaitFor([&] { return network.connectedSerials() == expected(); }, 10000);
                checkList();
                RC_ASSERT(settled);
            };
            const auto leave = [&](int board) {
                network.leave(board);
                if (const auto it = connected.find(board); it != connected.end()) {
                    lookedForAt[board] = it->second;
                    connected.erase(it);
                }
            };
            const auto userConnects = [&](int index) {
                const int board = network.boardAtIndex(index);
                if (board < 0)
                    return;
                network.factory->createPendingDevice(network.open(BoardsOnANetwork::address(index)));
                connectedByUser.insert(board);
                if (!connected.contains(board)) {
                    // Back where another lost board was looked for: that one is looked for
                    // where this one was.
                    if (const auto own = lookedForAt.find(board); own != lookedForAt.end()) {
                        for (auto &[other, address] : lookedForAt)
                            if (other != board && address == index) {
                                RC_TAG("connected by the user where another was looked for");
                                address = own->second;
                            }
                        lookedForAt.erase(own);
                    }
                    connected[board] = index;
                }
                const QString serial = BoardsOnANetwork::serial(board);
                RC_ASSERT(QTest::qWaitFor(
                    [&] { return network.boardNamed(serial) && network.boardNamed(serial)->isConnected(); }, 10000));
            };

            for (int i = 0; i < boardCount; ++i) {
                network.arrive(i, i);
                if (connectedAtStart & (1 << i))
                    userConnects(i);
            }
            RC_TAG(QStringLiteral("%1 boards").arg(boardCount).toStdString());
            for (const auto &[kind, board, index] : steps) {
                switch (kind) {
                case Leave:
                    leave(board);
                    break;
                case Arrive:
                    if (network.boardAtIndex(index) >= 0)
                        break; // the address is taken
                    leave(board);
                    network.arrive(board, index);
                    break;
                case UserConnects:
                    userConnects(index);
                    break;
                case Wait:
                    QTest::qWait(60 * (board + 1));
                    break;
                case Shuffle: {
                    // Every board goes and comes up at one of the addresses, in any order.
                    std::vector<int> addresses(boardCount + 1);
                    std::iota(addresses.begin(), addresses.end(), 0);
                    for (int i = int(addresses.size()) - 1; i > 0; --i)
                        std::swap(addresses[i], addresses[*rc::gen::inRange(0, i + 1)]);
                    for (int i = 0; i < boardCount; ++i)
                        leave(i);
                    for (int i = 0; i < boardCount; ++i)
                        network.arrive(i, addresses[i]);
                    break;
                }
                }
                settle();
                checkSettled();
            }
            if (lookedForAt.size() >= 2)
                RC_TAG("two boards still lost");
            QTest::qWait(200); // a board that should not come has had its chances
            checkList();
            RC_ASSERT(network.serials() == expected());
            RC_ASSERT(network.connectedSerials() == expected());
        });
    }

    // Two lost boards that come up at each other's addresses are both back, whichever
    // of them is reached first.
    void lostBoardsBackAtEachOthersAddresses()
    {
        BoardsOnANetwork network;
        network.connectEach(2);
        QTRY_COMPARE(network.connectedSerials(), (QStringList{"ZN-0", "ZN-1"}));
        network.leave(0);
        network.leave(1);
        QTRY_COMPARE(network.factory->reconnectingAddresses().size(), 2);
        network.arrive(0, 1);
        network.arrive(1, 0);
        QTRY_COMPARE_WITH_TIMEOUT(network.connectedSerials(), (QStringList{"ZN-0", "ZN-1"}), 10000);
        QTRY_COMPARE(network.factory->reconnectingAddresses(), QStringList());
    }

    // With no board selected the menu bar names one lost board's address, and
    // "Abort attempt" ends the look for that board alone: the others are looked for on,
    // and the next is named.
    void abortEndsTheReconnectionNamed()
    {
        BoardsOnANetwork network;
        network.connectEach(3);
        QTRY_COMPARE(network.connectedSerials(), (QStringList{"ZN-0", "ZN-1", "ZN-2"}));
        for (int i = 0; i < 3; ++i)
            network.leave(i);
        QTRY_COMPARE(network.factory->reconnectingAddresses().size(), 3);
        QTRY_COMPARE(network.factory->selectedDevice(), nullptr);
        QVERIFY(network.factory->connectionAttempt());
        const QString named = network.factory->connectionAttemptAddress();
        QCOMPARE(named, network.factory->reconnectingAddresses().constLast());

        network.factory->cancelConnectionAttempt();
        QStringList rest = {"127.0.0.21", "127.0.0.22", "127.0.0.23"};
        rest.removeOne(named);
        QCOMPARE(network.factory->reconnectingAddresses(), rest);
        QVERIFY(network.factory->connectionAttempt());
        QCOMPARE(network.factory->connectionAttemptAddress(), rest.constLast());

        // The boards still looked for come back; the one whose look was ended does not.
        const int ended = named.section(QLatin1Char('.'), 3).toInt() - 21;
        for (int i = 0; i < 3; ++i)
            network.arrive(i, i);
        QStringList back = {"ZN-0", "ZN-1", "ZN-2"};
        back.removeOne(BoardsOnANetwork::serial(ended));
        QTRY_COMPARE_WITH_TIMEOUT(network.connectedSerials(), back, 10000);
        QTest::qWait(200);
        QCOMPARE(network.connectedSerials(), back);
        QVERIFY(!network.factory->connectionAttempt());
    }

    // A board lost while another is selected, back at another address, is added by hand
    // there, and is no longer looked for where it was.
    void lostBoardBackElsewhereIsAddedByHand()
    {
        BoardsOnANetwork network;
        network.connectEach(2);
        QTRY_COMPARE(network.connectedSerials(), (QStringList{"ZN-0", "ZN-1"}));
        Zelto *selected = network.boardNamed("ZN-0");
        network.factory->setSelectedDevice(selected);
        network.leave(1);
        QTRY_COMPARE(network.factory->reconnectingAddresses(), QStringList{"127.0.0.22"});
        network.arrive(1, 2);
        network.factory->createPendingDevice(network.open(BoardsOnANetwork::address(2)));
        QTRY_COMPARE(network.connectedSerials(), (QStringList{"ZN-0", "ZN-1"}));
        QCOMPARE(network.factory->selectedDevice(), selected);
        QCOMPARE(network.factory->reconnectingAddresses(), QStringList());
    }

    void attemptToNobodyIsRetriedUntilCancelled()
    {
        Rig rig;
        QSignalSpy attempting(&rig.factory, &OstFactory::ConnectionAttemptChanged);
        rig.factory.insertNetworkOstDevice(kNobodyThere);
        QVERIFY(rig.factory.connectionAttempt());
        QVERIFY(rig.factory.attempt());
        QCOMPARE(rig.factory.connectionAttemptAddress(), kNobodyThere);

        // Each failure is followed by a wait and a new attempt.
        QTRY_VERIFY_WITH_TIMEOUT(attempting.count() >= 5, 5000);
        for (int i = 0; i < attempting.count(); ++i)
            QCOMPARE(attempting[i][0].toBool(), i % 2 == 0);

        rig.factory.cancelConnectionAttempt();
        QVERIFY(!rig.factory.connectionAttempt());
        QVERIFY(!rig.factory.attempt());
        QVERIFY(!rig.factory.isReconnectWaiting());
        attempting.clear();
        QTest::qWait(300);
        QCOMPARE(attempting.count(), 0);
        QTRY_COMPARE(rig.factory.findChildren<WifiDatalink *>().size(), 0);
    }

    void secondAttemptWhileOneRunsIsIgnored()
    {
        Rig rig;
        rig.factory.insertNetworkOstDevice(kNobodyThere);
        QPointer<WifiDatalink> attempt = rig.factory.attempt();
        QTest::ignoreMessage(QtDebugMsg, "could not attempt new connection, connection attempt is still active");
        rig.factory.insertNetworkOstDevice("127.0.0.8");
        QCOMPARE(rig.factory.attempt(), attempt.data());
        QCOMPARE(rig.factory.connectionAttemptAddress(), kNobodyThere);
    }

    void textThatIsNoAddressIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("host name") << "bench-board.local";
        QTest::newRow("five numbers") << "127.0.0.2.1";
        QTest::newRow("octet out of range") << "127.0.0.300";
        QTest::newRow("address with a port") << "127.0.0.2:40000";
        QTest::newRow("URL") << "tls://127.0.0.2";
    }
    void textThatIsNoAddressIsRefused()
    {
        QFETCH(QString, text);
        Rig rig;
        QSignalSpy attempting(&rig.factory, &OstFactory::ConnectionAttemptChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not a board address"));
        rig.factory.insertNetworkOstDevice(text);
        QVERIFY(!rig.factory.attempt());
        QVERIFY(!rig.factory.connectionAttempt());
        QCOMPARE(attempting.count(), 0);
        QCOMPARE(rig.factory.findChildren<WifiDatalink *>().size(), 0);
    }

    void selectingABoardEndsTheAttempt()
    {
        Rig rig;
        rig.factory.insertNetworkOstDevice(kNobodyThere);
        QVERIFY(rig.factory.connectionAttempt());
        QPointer<Zelto> board = rig.connect(rig.board("ZB-0001"), AbstractDataLink::USB);
        QVERIFY(board);
        QCOMPARE(rig.factory.selectedDevice(), board.data());
        QVERIFY(!rig.factory.connectionAttempt());
        QVERIFY(!rig.factory.attempt());
        QVERIFY(!rig.factory.isReconnectWaiting());
    }

    void firmwareFileReachesEveryBoard()
    {
        Rig rig;
        QPointer<Zelto> first = rig.connect(rig.board("ZB-0001"), AbstractDataLink::USB);
        QPointer<Zelto> second = rig.connect(rig.board("ZB-0002"), AbstractDataLink::USB);
        QVERIFY(first && second);
        // A file that is there: one that is not is refused before any board is asked.
        QTemporaryDir folder;
        const QString firmware = folder.filePath(QStringLiteral("zelto-2.5.0.fwb"));
        QFile file(firmware);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(64, 'f')) == 64);
        file.close();
        emit rig.factory.TempUploadFirmware(firmware);
        QCOMPARE(first->pendingFirmwareFile(), firmware);
        QCOMPARE(second->pendingFirmwareFile(), firmware);
    }

    void destroyingTheFactoryTellsAndReleasesEverything()
    {
        auto rig = std::make_unique<Rig>();
        BoardSimulator *simulator = rig->board("ZB-0001");
        QPointer<Zelto> board = rig->connect(simulator, AbstractDataLink::USB);
        QVERIFY(board);
        rig->plug(rig->board("ZB-0002"), AbstractDataLink::USB);
        QStringList lines;
        connect(&rig->factory, &OstFactory::ActiveDeviceChanged, this,
                [&lines](const OstDevice *dev) { lines << (dev ? "active board" : "active none"); });
        connect(&rig->factory, &OstFactory::ostDeviceConnected, this, [&lines](const OstDevice *dev, bool connected) {
            lines << dev->serialNumber() + (connected ? " connected" : " disconnected");
        });
        rig.reset();
        QCOMPARE(lines, (QStringList{"active none", "ZB-0001 disconnected"}));
    }
};

HALVORA_TEST_MAIN(tst_OstFactory)
#include "tst_OstFactory.moc"
