/*
 * Tests the external-mode bridge, a TCP server that relays bytes between one local client and a
 * board channel of a DatalinkManager. Most tests build a Bridge whose manager has no link: board
 * payloads are injected by emitting the manager's DataReady, and what the bridge sends or reports
 * is read back from spies on its write and status signals. Clients are real loopback sockets, so
 * every wait must spin the event loop the bridge answers on. ToldOwners replaces the lookup of who
 * owns a socket, so refusals can be tested without a second account. One test uses a real second
 * user, and one runs against the board simulator in BoardRig.
 */
#include "BoardExternalMode.h"
#include "BoardRig.h"
#include "ExternalMode.h"
#include "LogCapture.h"
#include "RegisteredTest.h"
#include "SocketOwners.h"
#include "TestBytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// One emission of extModServerStatusChanged, its three arguments in order; the defaulted == lets
// whole lists of statuses be compared at once.
struct Status
{
    int port;
    bool started;
    bool clientConnected;
    friend bool operator==(const Status &, const Status &) = default;
};

// Converts a spy's recorded emissions in order, so tests can assert the full sequence of status
// changes and not just the last one.
QList<Status> statusesOf(const QSignalSpy &spy)
{
    QList<Status> statuses;
    for (const QList<QVariant> &arguments : spy)
        statuses.append({arguments[0].toInt(), arguments[1].toBool(), arguments[2].toBool()});
    return statuses;
}

// Reads from a client until it holds size bytes or nothing more comes.
QByteArray readFrom(QTcpSocket &client, qsizetype size)
{
    QByteArray received;
    (void)QTest::qWaitFor(
        [&] {
            // Each poll appends what has arrived; the wait ends once size bytes are held or after
            // 5 s. The qWaitFor result is discarded, so a short read shows up as a mismatch in the
            // caller's comparison.
            received += client.readAll();
            return received.size() >= size;
        },
        5000);
    return received;
}

// Who the sockets belong to, as the test says: the owner of each client in the order
// the clients connect (the last one for every later client), and the holders of any port.
class ToldOwners : public SocketOwners
{
public:
    // clientOwners gives the owner reported for the first, second and later clients; a nullopt
    // entry stands for a socket with no known owner.
    explicit ToldOwners(QList<std::optional<uint>> clientOwners, QList<PortHolder> portHolders = {})
        : m_clientOwners(std::move(clientOwners))
        , m_portHolders(std::move(portHolders))
    {
    }
    std::optional<uint> ownerOfClient(const SocketEndpoint &, const SocketEndpoint &) const override
    {
        // Pops the front while more than one answer remains, then keeps returning the last. So {a,
        // b} answers a for the first client and b for every later one. The list is expected to
        // hold at least one entry.
        return m_clientOwners.size() > 1 ? m_clientOwners.takeFirst() : m_clientOwners.first();
    }
    // The port number is ignored: every port is reported as held by the same holders.
    QList<PortHolder> holdersOfPort(quint16) const override { return m_portHolders; }
    // No datagram receivers are ever reported.
    QList<PortHolder> datagramReceiversFrom(quint16, const SocketEndpoint &) const override { return {}; }

private:
    // mutable because ownerOfClient is a const override that still consumes entries.
    mutable QList<std::optional<uint>> m_clientOwners;
    QList<PortHolder> m_portHolders;
};

// The bridge on a manager without a link: board payloads are handed in, and what
// the bridge sends to the board is recorded.
struct Bridge
{
    // Declared before bridge, so it is built first and destroyed last; the bridge is handed its
    // address.
    DatalinkManager manager;
    // Held by unique_ptr, so a test can destroy the bridge while the manager and spies stay alive.
    std::unique_ptr<ExternalMode> bridge = std::make_unique<ExternalMode>(nullptr, &manager);
    // Each recorded write holds a channel, a flag and the bytes; toBoard reads the bytes at index
    // 2.
    QSignalSpy written{bridge.get(), &AbstractService::write};
    QSignalSpy status{bridge.get(), &ExternalMode::extModServerStatusChanged};

    // Starts on a free port chosen by the system.
    int start()
    {
        // Port 0 asks the system for any free port. startServer then returns the port it bound,
        // which the tests check as positive, or one of the ExternalMode result codes.
        bridge->setPort(0);
        return bridge->startServer();
    }
    // Emits the manager's signal on the bridge's channel, as a payload from the board would
    // arrive.
    void fromBoard(const QByteArray &payload) { emit manager.DataReady(ExternalMode::Channel, payload); }
    QByteArray toBoard() const
    {
        QByteArray all;
        // Joins all writes, so a test checks the bytes as one stream however the bridge split
        // them.
        for (const QList<QVariant> &write : written)
            all += write[2].toByteArray();
        return all;
    }
    bool connectClient(QTcpSocket &client)
    {
        client.connectToHost(QHostAddress::LocalHost, quint16(bridge->serverPort()));
        // Both waits matter: the socket can report connected before the server has accepted and
        // registered it, so the second wait polls the bridge's own view for up to 10 s.
        return client.waitForConnected(10000) && QTest::qWaitFor([&] { return bridge->isClientConnected(); }, 10000);
    }
};

} // namespace

// The external-mode bridge: its results, where it listens, the bytes relayed both
// ways over real loopback sockets, clients that leave or are replaced, and a client
// talking through the bridge to the board simulator on the bridge's own port.
class tst_ExternalMode : public QObject
{
    Q_OBJECT

private slots:
    void startAndStopReportTheirResults()
    {
        Bridge b;
        // Before any setPort there is no port to listen on: the result is NoPort and no status is
        // emitted.
        QCOMPARE(b.bridge->startServer(), ExternalMode::NoPort);
        QCOMPARE(b.status.size(), 0);

        const int port = b.start();
        QVERIFY(port > 0);
        QCOMPARE(b.bridge->serverPort(), port);
        // Starting emits exactly one status: listening on the port, with no client yet.
        QCOMPARE(statusesOf(b.status), (QList<Status>{{port, true, false}}));
        // A second start while running is reported as such and adds no status; the list still
        // holds two entries after the stop below.
        QCOMPARE(b.bridge->startServer(), ExternalMode::AlreadyStarted);

        // The port is taken by the first bridge.
        DatalinkManager otherManager;
        ExternalMode other(nullptr, &otherManager);
        other.setPort(port);
        // The second bridge has its own manager, so only the port is shared.
        QCOMPARE(other.startServer(), ExternalMode::ListenFailed);
        QVERIFY(!other.isStarted());

        b.bridge->stopServer();
        QCOMPARE(statusesOf(b.status), (QList<Status>{{port, true, false}, {port, false, false}}));
        // Stopping an already stopped bridge emits nothing: the count stays at the start and the
        // one stop.
        b.bridge->stopServer();
        QCOMPARE(b.status.size(), 2);

        // Stopped, the port is free again, and the bridge starts once more.
        QCOMPARE(other.startServer(), port);
        other.stopServer();
        b.bridge->setPort(port);
        // setPort(port) asks for the exact port this time, which the other bridge has just
        // released.
        QCOMPARE(b.bridge->startServer(), port);
    }

    void listensOnLoopbackUnlessAskedOtherwise()
    {
        Bridge b;
        QVERIFY(b.start() > 0);
        const QList<QString> addresses = b.bridge->listenAddresses();
        // With default settings every listen address must be loopback, and IPv4 loopback must be
        // among them.
        QVERIFY(addresses.contains("127.0.0.1"));
        for (const QString &address : addresses)
            QVERIFY2(QHostAddress(address).isLoopback(), qPrintable(address));
        b.bridge->stopServer();

        // The setting takes effect on the next start and yields a single any-address entry.
        b.bridge->setListenOnAllInterfaces(true);
        QVERIFY(b.start() > 0);
        QCOMPARE(b.bridge->listenAddresses(), QList<QString>{QHostAddress(QHostAddress::Any).toString()});
    }

    void clientBytesReachTheBoardInOrder()
    {
        Bridge b;
        QVERIFY(b.start() > 0);
        QTcpSocket client;
        QVERIFY(b.connectClient(client));
        // After connectClient, the last status shows a client connected on the listening port.
        QCOMPARE(lastStatus(b), (Status{b.bridge->serverPort(), true, true}));

        // Written as 1200 bytes and then 1800; the bridge may regroup them, so only the joined
        // stream and its order are compared.
        const QByteArray bytes = randomBytes(3000, 1);
        client.write(bytes.left(1200));
        client.write(bytes.mid(1200));
        // Waits for the whole length first, since the bytes reach the board over several
        // event-loop turns.
        QTRY_COMPARE_WITH_TIMEOUT(b.toBoard().size(), bytes.size(), 5000);
        QVERIFY(b.toBoard() == bytes);
        // Every board write goes to channel 5 with the flag set and carries at most 1018 bytes, so
        // 3000 bytes need at least three writes.
        for (const QList<QVariant> &write : b.written) {
            QCOMPARE(write[0].value<DatalinkChannelId>(), DatalinkChannelId(5));
            QCOMPARE(write[1].toBool(), true);
            QVERIFY(write[2].toByteArray().size() <= 1018);
        }
    }

    void boardBytesReachTheClientUnchanged()
    {
        Bridge b;
        QVERIFY(b.start() > 0);
        QTcpSocket client;
        QVERIFY(b.connectClient(client));
        const QByteArray payload = randomBytes(50, 2);
        b.fromBoard(payload);
        // readFrom waits until the 50 bytes have come back over the socket.
        QCOMPARE(readFrom(client, 50), payload);
    }

    void boardPayloadAfterTheClientLeftStopsTheServer()
    {
        Bridge b;
        const int port = b.start();
        QTcpSocket client;
        QVERIFY(b.connectClient(client));
        client.disconnectFromHost();
        // Once the bridge has seen the client leave, the status returns to listening with no
        // client.
        QTRY_VERIFY_WITH_TIMEOUT(!b.bridge->isClientConnected(), 10000);
        QCOMPARE(lastStatus(b), (Status{port, true, false}));
        // A board payload with no client to receive it stops the server: the last status turns to
        // not started.
        b.fromBoard("late");
        QVERIFY(!b.bridge->isStarted());
        QCOMPARE(lastStatus(b), (Status{port, false, false}));
    }

    void secondClientTakesThePlaceOfTheFirst()
    {
        Bridge b;
        const int port = b.start();
        QTcpSocket first;
        QVERIFY(b.connectClient(first));
        QTcpSocket second;
        // Connected by hand, since connectClient would return at once while the bridge still
        // reports the first client as connected.
        second.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(second.waitForConnected(10000));

        // The first connection is closed; the status tells of the second.
        QTRY_COMPARE_WITH_TIMEOUT(first.state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(lastStatus(b), (Status{port, true, true}));
        QVERIFY(b.bridge->isClientConnected());

        b.fromBoard("to the second");
        QCOMPARE(readFrom(second, 13), QByteArray("to the second"));
        second.write("from the second");
        QTRY_COMPARE_WITH_TIMEOUT(b.toBoard(), QByteArray("from the second"), 10000);
        // The first socket, already closed, got none of the traffic meant for the second.
        QVERIFY(first.readAll().isEmpty());
        // A short pause lets any late reaction to the first client's close show; the second must
        // still be connected and the server running.
        QTest::qWait(50);
        QVERIFY(b.bridge->isClientConnected());
        QVERIFY(b.bridge->isStarted());
    }

    // Another user on this computer reaches the loopback port too; so does a client
    // whose socket the system does not list as anyone's.
    void refusesAClientItsUserDoesNotOwn_data()
    {
        QTest::addColumn<std::optional<uint>>("owner");
        // One more than this process's user id stands for any other user.
        QTest::newRow("another user") << std::optional<uint>(SocketOwners::thisUser() + 1);
        QTest::newRow("owner unknown") << std::optional<uint>();
    }

    void refusesAClientItsUserDoesNotOwn()
    {
        QFETCH(std::optional<uint>, owner);
        // Captures this logging category, so the refusal line can be counted.
        LogCapture log("Device.ExternalMode");
        Bridge b;
        // A one-entry list makes every client, this one included, reported as owned by the row's
        // owner.
        b.bridge->setSocketOwners(std::make_shared<ToldOwners>(QList<std::optional<uint>>{owner}));
        const int port = b.start();
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(client.waitForConnected(10000));
        // Kept before the connection closes, since the refusal line names the client's port.
        const quint16 clientPort = client.localPort();
        client.write("to somebody else's board");
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);

        QVERIFY(!b.bridge->isClientConnected());
        // Only the initial listening status: the refused client never shows as connected.
        QCOMPARE(statusesOf(b.status), (QList<Status>{{port, true, false}}));
        QTest::qWait(50);
        QVERIFY(b.toBoard().isEmpty());
        b.fromBoard("from the board");
        QVERIFY(client.readAll().isEmpty());
        QVERIFY(b.bridge->isStarted());
        const QString refusal =
            QStringLiteral("External mode server refused the connection from 127.0.0.1:%1").arg(clientPort);
        // Exactly one refusal is logged for the one connection.
        QCOMPARE(log.countStartingWith(refusal), 1);
    }

    // The same over the system's own table: a client run as another user ("nobody")
    // connects, sends and is closed; nothing it sent reaches the board.
    void refusesAClientOfAnotherUserOnThisComputer()
    {
        // Switching user needs root, and both tools at these paths; otherwise the test is skipped.
        if (::geteuid() != 0 || !QFile::exists("/usr/bin/setpriv") || !QFile::exists("/usr/bin/python3"))
            QSKIP("only the administrator runs a client as another user here (setpriv, python3)");
        LogCapture log("Device.ExternalMode");
        Bridge b;
        const int port = b.start();
        // The client prints what it saw: answered if data came back, closed if the connection
        // ended or failed, no answer after its own 20 s timeout. Only closed passes.
        const char *client = R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
s.sendall(b"from another user")
try:
    print("answered" if s.recv(100) else "closed")
except socket.timeout:
    print("no answer")
except OSError:
    print("closed")
)";
        QProcess other;
        // setpriv runs python3 with user and group 65534 and no supplementary groups; the script
        // and the port are passed as its arguments.
        other.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                         QString::fromLatin1(client), QString::number(port)});
        // The bridge answers on this thread's event loop.
        QVERIFY(QTest::qWaitFor([&] { return other.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray("closed"));
        QVERIFY(b.toBoard().isEmpty());
        QVERIFY(!b.bridge->isClientConnected());
        QCOMPARE(statusesOf(b.status), (QList<Status>{{port, true, false}}));
        const QStringList lines = log.lines();
        // The refusal is the only line in the category, and it names user 65534 as the socket's
        // owner.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("External mode server refused the connection from 127.0.0.1:")
                     && lines[0].contains("its socket is user 65534's"),
                 qPrintable(lines[0]));
    }

    void aRefusedClientLeavesTheConnectedOneInPlace()
    {
        Bridge b;
        // The first client is reported as this user's, and every later one as another user's.
        b.bridge->setSocketOwners(std::make_shared<ToldOwners>(QList<std::optional<uint>>{
            SocketOwners::thisUser(), SocketOwners::thisUser() + 1}));
        const int port = b.start();
        QTcpSocket own;
        QVERIFY(b.connectClient(own));
        QTcpSocket foreign;
        foreign.connectToHost(QHostAddress::LocalHost, quint16(port));
        // The bridge closes the foreign client.
        QTRY_COMPARE_WITH_TIMEOUT(foreign.state(), QAbstractSocket::UnconnectedState, 10000);

        // The owned connection survives the refusal and still relays both ways.
        QCOMPARE(own.state(), QAbstractSocket::ConnectedState);
        QVERIFY(b.bridge->isClientConnected());
        b.fromBoard("still yours");
        QCOMPARE(readFrom(own, 11), QByteArray("still yours"));
        own.write("mine");
        QTRY_COMPARE_WITH_TIMEOUT(b.toBoard(), QByteArray("mine"), 10000);
    }

    // One port serves one bridge of the program: the second board's bridge does not
    // start, and says which one holds the port; once that one stops, it starts.
    void aPortHeldInThisProgramNamesTheBridgeThatHoldsIt()
    {
        Bridge first;
        // The name includes a U+202E character; the test only requires that the failure text holds
        // the port and the readable part of the name.
        first.bridge->setServedName("Zelto \u202eleft");
        const int port = first.start();
        Bridge second;
        second.bridge->setPort(port);
        QCOMPARE(second.bridge->startServer(), ExternalMode::ListenFailed);
        // A failed start emits no status.
        QCOMPARE(second.status.size(), 0);
        const QString failure = second.bridge->listenFailure();
        QVERIFY2(failure.contains(QString::number(port)) && failure.contains("Zelto"), qPrintable(failure));

        first.bridge->stopServer();
        QCOMPARE(second.bridge->startServer(), port);
        // A successful start clears the earlier failure text.
        QVERIFY(second.bridge->listenFailure().isEmpty());
    }

    void aPortHeldOutsideNamesItsHolder()
    {
        QTcpServer holder;
        // A plain Qt server in this process takes a free loopback port first.
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const int port = holder.serverPort();
        Bridge b;
        b.bridge->setPort(port);
        QCOMPARE(b.bridge->startServer(), ExternalMode::ListenFailed);
        // /proc/self/comm holds this process's command name, which the failure text must give
        // after the pid.
        QFile command("/proc/self/comm");
        QVERIFY(command.open(QIODevice::ReadOnly));
        QCOMPARE(b.bridge->listenFailure(), QStringLiteral("Port %1 is in use by this user, process %2 %3.")
                                                .arg(port)
                                                .arg(QCoreApplication::applicationPid())
                                                .arg(QString::fromUtf8(command.readAll().trimmed())));

        // Another user's process is not shown to this one: the user is.
        const uint other = 4321;
        // The expected text gives the bare number, which holds only if this machine has no name
        // for that user id.
        if (!SocketOwners::userName(other).isEmpty())
            QSKIP("user 4321 has a name here");
        // Now the port is reported as held on loopback by user 4321 with no process listed, so the
        // message names only the user.
        b.bridge->setSocketOwners(std::make_shared<ToldOwners>(
            QList<std::optional<uint>>{std::nullopt}, QList<PortHolder>{{QHostAddress::LocalHost, other, {}}}));
        QCOMPARE(b.bridge->startServer(), ExternalMode::ListenFailed);
        QCOMPARE(b.bridge->listenFailure(), QStringLiteral("Port %1 is in use by user 4321.").arg(port));
    }

    void destructionStopsTheServer()
    {
        Bridge b;
        const int port = b.start();
        QTcpSocket client;
        QVERIFY(b.connectClient(client));
        // Resetting the pointer runs the destructor; the status spy outlives the bridge, so the
        // final stopped status is still recorded.
        b.bridge.reset();
        QCOMPARE(lastStatus(b), (Status{port, false, false}));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
        QTcpServer again;
        // Binding the same port again proves the destructor released it.
        QVERIFY(again.listen(QHostAddress::LocalHost, quint16(port)));
    }

    // The board object's port, so this test holds a lock on it.
    void clientTalksToTheBoardThroughTheBridge()
    {
        BoardRig rig;
        QVERIFY(rig.connect());
        ExternalMode bridge(nullptr, &rig.manager);
        bridge.setPort(ExternalMode::DefaultPort);
        // DefaultPort is expected to be 17725, which the client dials next.
        QCOMPARE(bridge.startServer(), 17725);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, 17725);
        QVERIFY(client.waitForConnected(10000));

        // The simulator echoes: what comes back is what went out, in order.
        const QByteArray bytes = randomBytes(20000, 3);
        // Eight writes of 2500 bytes; the echo is then read until all 20000 have come back.
        for (qsizetype offset = 0; offset < bytes.size(); offset += 2500)
            client.write(bytes.mid(offset, 2500));
        const QByteArray echoed = readFrom(client, bytes.size());
        QCOMPARE(echoed.size(), bytes.size());
        QVERIFY(echoed == bytes);
        BoardExternalMode *board = rig.channel<BoardExternalMode>();
        // The simulator's own record of what reached it must equal the sent bytes as well.
        QVERIFY(board->received() == bytes);

        // A scripted board answers each payload with its next reply.
        board->setScript({"first reply", QByteArray(3000, 's')});
        client.write("q1");
        QCOMPARE(readFrom(client, 11), QByteArray("first reply"));
        // q1 must have reached the board before q2 is written.
        QTRY_VERIFY_WITH_TIMEOUT(board->received().endsWith("q1"), 10000);
        client.write("q2");
        QCOMPARE(readFrom(client, 3000), QByteArray(3000, 's'));
    }

private:
    static Status lastStatus(const Bridge &b)
    {
        const QList<Status> statuses = statusesOf(b.status);
        // Port -2 marks that no status was emitted; it can never equal a status the tests expect,
        // since their ports come from listening.
        return statuses.isEmpty() ? Status{-2, false, false} : statuses.last();
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ExternalMode)
#include "tst_ExternalMode.moc"
