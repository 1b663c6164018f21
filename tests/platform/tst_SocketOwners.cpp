#include "KernelSocketTable.h"
#include "RegisteredTest.h"
#include "SocketOwners.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// A connection of this process to itself: the client's socket is this user's.
struct OwnConnection
{
    QTcpServer server;
    QTcpSocket client;
    QTcpSocket *accepted = nullptr;

    bool open(const QHostAddress &listenOn, const QHostAddress &connectTo)
    {
        if (!server.listen(listenOn, 0))
            return false;
        client.connectToHost(connectTo, server.serverPort());
        if (!client.waitForConnected(10000) || !server.waitForNewConnection(10000))
            return false;
        accepted = server.nextPendingConnection();
        return accepted != nullptr;
    }
    SocketEndpoint clientEnd() const { return {accepted->peerAddress(), accepted->peerPort()}; }
    SocketEndpoint serverEnd() const { return {accepted->localAddress(), accepted->localPort()}; }
};

// Whether the kernel lists a socket at local connected to remote in that state.
bool kernelLists(const SocketEndpoint &local, const SocketEndpoint &remote, int state)
{
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile table(QString::fromLatin1(path));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
            const std::optional<KernelSocketRow> row = parseKernelSocketRow(line);
            if (row && row->state == state && row->localPort == local.port && row->remotePort == remote.port
                && row->localAddress.isEqual(local.address, QHostAddress::ConvertV4MappedToIPv4)
                && row->remoteAddress.isEqual(remote.address, QHostAddress::ConvertV4MappedToIPv4))
                return true;
        }
    }
    return false;
}

} // namespace

// The owners of this machine's TCP sockets, read from the kernel's own tables: a
// connection this process made is this user's in either family, an end that is not
// listed has no owner (not user 0), and the holder of a port is found with its process.
class tst_SocketOwners : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFile::exists("/proc/net/tcp"))
            QSKIP("this system lists no kernel table of TCP sockets");
    }

    void anOwnConnectionIsThisUsers_data()
    {
        QTest::addColumn<QHostAddress>("listenOn");
        QTest::addColumn<QHostAddress>("connectTo");
        QTest::newRow("IPv4") << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHost);
        QTest::newRow("IPv6") << QHostAddress(QHostAddress::LocalHostIPv6) << QHostAddress(QHostAddress::LocalHostIPv6);
        // A dual-stack server sees an IPv4 client; the kernel lists it in the IPv4 table.
        QTest::newRow("IPv4 to a dual-stack server")
            << QHostAddress(QHostAddress::Any) << QHostAddress(QHostAddress::LocalHost);
    }

    void anOwnConnectionIsThisUsers()
    {
        QFETCH(QHostAddress, listenOn);
        QFETCH(QHostAddress, connectTo);
        OwnConnection connection;
        if (!connection.open(listenOn, connectTo)) {
            if (listenOn.protocol() == QAbstractSocket::IPv6Protocol)
                QSKIP("no IPv6 loopback here");
            QFAIL("no connection over loopback");
        }
        const auto owners = SocketOwners::ofThisSystem();
        QCOMPARE(owners->ownerOfClient(connection.clientEnd(), connection.serverEnd()), SocketOwners::thisUser());
        const SocketEndpoint elsewhere{connection.clientEnd().address, quint16(connection.clientEnd().port ^ 1)};
        QCOMPARE(owners->ownerOfClient(elsewhere, connection.serverEnd()), std::nullopt);
    }

    // A client that closed first waits out its close in the table, listed as user 0:
    // that is no one's connection, not the administrator's.
    void aClosedClientHasNoOwner()
    {
        OwnConnection connection;
        QVERIFY(connection.open(QHostAddress::LocalHost, QHostAddress::LocalHost));
        const SocketEndpoint client = connection.clientEnd(), server = connection.serverEnd();
        connection.client.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(connection.accepted->state(), QAbstractSocket::UnconnectedState, 10000);
        connection.accepted->close();
        connection.client.abort();
        if (!QTest::qWaitFor([&] { return kernelLists(client, server, KernelSocketRow::TimeWait); }, 5000))
            QSKIP("the kernel did not list the closed client as waiting out its close");
        QCOMPARE(SocketOwners::ofThisSystem()->ownerOfClient(client, server), std::nullopt);
    }

    void aPortIsHeldByThisProcess()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const QList<PortHolder> holders = SocketOwners::ofThisSystem()->holdersOfPort(holder.serverPort());
        QCOMPARE(holders.size(), 1);
        QCOMPARE(holders[0].address, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(holders[0].uid, SocketOwners::thisUser());
        QCOMPARE(holders[0].processes.size(), 1);
        QCOMPARE(holders[0].processes[0].id, QCoreApplication::applicationPid());
        QFile command("/proc/self/comm");
        QVERIFY(command.open(QIODevice::ReadOnly));
        QCOMPARE(holders[0].processes[0].name, QString::fromUtf8(command.readAll().trimmed()));

        const quint16 port = holder.serverPort();
        holder.close();
        QVERIFY(SocketOwners::ofThisSystem()->holdersOfPort(port).isEmpty());
    }

    void usersHaveTheirNames()
    {
        QCOMPARE(SocketOwners::userName(0), QString("root"));
        QCOMPARE(SocketOwners::userName(4294967290u), QString());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_SocketOwners)
#include "tst_SocketOwners.moc"
