/*
 * Relays bytes between one TCP client and the board's channel as an AbstractService. startServer
 * checks the port, refuses one that another started bridge of this program holds, listens on IPv4
 * loopback or on every interface plus IPv6 loopback where possible, and enters the process-wide
 * list of listening bridges. clientConnected takes only clients whose socket belongs to this user,
 * each replacing the one before. tcpDataReady sends client bytes to the board in pieces of at most
 * ReadSize, and dataReady writes board packets back, stopping the server when a write falls short.
 * stopServer and the destructor of a started bridge leave the list, drop the client, close the
 * servers and report the change through extModServerStatusChanged.
 */
#include "ExternalMode.h"

#include "PortHoldersText.h"
#include "ShownText.h"
#include "SocketOwners.h"

#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

Q_LOGGING_CATEGORY(lcExternalMode, "Device.ExternalMode")

namespace {

// The bridges of this program that listen, so that a port serves one of them. Main
// thread only.
QList<const ExternalMode *> &listeningBridges()
{
    // Holds plain pointers; a bridge enters it only once it is started and leaves it in
    // closeServers, which stopServer and the destructor of a started bridge both reach.
    static QList<const ExternalMode *> bridges;
    return bridges;
}

const ExternalMode *listeningBridgeOn(int port)
{
    const QList<const ExternalMode *> &bridges = listeningBridges();
    // Compares serverPort, which while started is the port actually listened on, so a bridge that
    // asked for port 0 matches the port the system gave it.
    const auto found = std::find_if(bridges.cbegin(), bridges.cend(),
                                    [port](const ExternalMode *bridge) { return bridge->serverPort() == port; });
    return found == bridges.cend() ? nullptr : *found;
}

QString endpointText(const QHostAddress &address, quint16 port)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
               : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

} // namespace

ExternalMode::ExternalMode(QObject *parent, DatalinkManager *manager)
    : AbstractService(parent, Channel, true, manager)
    , m_owners(SocketOwners::ofThisSystem())
{
}

void ExternalMode::setSocketOwners(std::shared_ptr<const SocketOwners> owners)
{
    m_owners = std::move(owners);
}

ExternalMode::~ExternalMode()
{
    // A bridge that never listened has nothing to close and reports no change.
    if (!m_started)
        return;
    // Read before closeServers empties m_servers: afterwards serverPort falls back to m_port,
    // which for port 0 would report 0 instead of the port the system chose.
    const int port = serverPort();
    dropClient();
    closeServers();
    m_started = false;
    emit extModServerStatusChanged(port, false, false);
}

int ExternalMode::serverPort() const
{
    return m_servers.isEmpty() ? m_port : int(m_servers.first()->serverPort());
}

QList<QString> ExternalMode::listenAddresses() const
{
    QList<QString> addresses;
    for (const QTcpServer *server : m_servers)
        addresses.append(server->serverAddress().toString());
    return addresses;
}

QTcpServer *ExternalMode::makeServer()
{
    auto *server = new QTcpServer(this);
    connect(server, &QTcpServer::newConnection, this, &ExternalMode::clientConnected);
    m_servers.append(server);
    return server;
}

int ExternalMode::startServer()
{
    if (m_started)
        return AlreadyStarted;
    // Refuses -1, the value meaning no port, and anything past 16 bits before a server is made.
    if (m_port < 0 || m_port > 0xFFFF)
        return NoPort;

    m_listenFailure.clear();
    m_portHeldOutside = false;
    // Port 0 is skipped, as the system gives each such bridge a port of its own; only bridges of
    // this program are checked here, and a clash with another program shows up as a failed listen.
    if (const ExternalMode *holder = m_port == 0 ? nullptr : listeningBridgeOn(m_port)) {
        m_listenFailure = holder->m_servedName.isEmpty()
                              ? tr("Another board's external-mode bridge in this program uses port %1.").arg(m_port)
                              : tr("The external-mode bridge of %1 in this program uses port %2.")
                                    .arg(ShownText::name(holder->m_servedName), QString::number(m_port));
        return ListenFailed;
    }
    // makeServer adds the server to m_servers before it listens, so closeServers also disposes of
    // one that failed.
    QTcpServer *first = makeServer();
    const QHostAddress firstAddress = m_allInterfaces ? QHostAddress(QHostAddress::Any)
                                                      : QHostAddress(QHostAddress::LocalHost);
    if (!first->listen(firstAddress, quint16(m_port))) {
        // Who holds the port is looked up when the failure is told, not at each try.
        m_listenFailure = tr("Port %1 cannot be listened on: %2").arg(m_port).arg(first->errorString());
        m_portHeldOutside = true;
        closeServers();
        return ListenFailed;
    }
    if (!m_allInterfaces) {
        // IPv6 loopback on the same port, where the system has it: clients that look
        // up "localhost" may try it first.
        QTcpServer *second = makeServer();
        // Listens on the port the first server got, so with port 0 both addresses share the
        // system's choice; a failure here is logged and that server dropped, and the start still
        // succeeds.
        if (!second->listen(QHostAddress::LocalHostIPv6, first->serverPort())) {
            qCDebug(lcExternalMode) << "External mode server not on ::1:" << second->errorString();
            m_servers.removeOne(second);
            second->deleteLater();
        }
    }
    m_started = true;
    listeningBridges().append(this);
    const int port = serverPort();
    emit extModServerStatusChanged(port, true, false);
    return port;
}

QString ExternalMode::listenFailure() const
{
    if (!m_portHeldOutside)
        return m_listenFailure;
    // Holders are looked up at this call, and when the system names none the stored error from the
    // failed listen is returned.
    const QString holders = describePortHolders();
    return holders.isEmpty() ? m_listenFailure : holders;
}

QString ExternalMode::describePortHolders() const
{
    // An empty holders text yields an empty string, which listenFailure takes as a cue to fall
    // back to the stored error.
    const QString holders = portHoldersText(m_owners->holdersOfPort(quint16(m_port)));
    return holders.isEmpty() ? QString() : tr("Port %1 is in use by %2.").arg(m_port).arg(holders);
}

void ExternalMode::stopServer()
{
    if (!m_started)
        return;
    const int port = serverPort();
    dropClient();
    closeServers();
    m_started = false;
    m_clientConnected = false;
    emit extModServerStatusChanged(port, false, false);
}

void ExternalMode::closeServers()
{
    // Leaving the list first lets another bridge of this program start on this port as soon as
    // this one stops.
    listeningBridges().removeAll(this);
    // Deferred: this may run inside a signal of a socket that the server owns.
    for (QTcpServer *server : std::as_const(m_servers)) {
        disconnect(server, nullptr, this, nullptr);
        server->close();
        server->deleteLater();
    }
    m_servers.clear();
}

void ExternalMode::dropClient()
{
    if (!m_client)
        return;
    QTcpSocket *client = m_client;
    // Cleared before close so that clientDisconnected, which compares its sender with m_client,
    // ignores the disconnection that closing this socket may signal.
    m_client = nullptr;
    disconnect(client, nullptr, this, nullptr);
    client->close();
    client->deleteLater();
}

void ExternalMode::clientConnected()
{
    // Without a sending server, as in a direct call, there are no pending connections to take.
    auto *server = qobject_cast<QTcpServer *>(sender());
    if (!server)
        return;
    // Takes every waiting connection in one call; when several pass the owner check, each replaces
    // the one before, and the last one stays.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (!takesClient(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_client)
            qCDebug(lcExternalMode) << "External mode server: a new client takes the place of the connected one";
        // The earlier client is closed, so that no stale connection keeps sending
        // bytes nobody reads or reports a disconnection that is not the current one.
        dropClient();
        m_client = socket;
        m_clientConnected = true;
        connect(socket, &QTcpSocket::disconnected, this, &ExternalMode::clientDisconnected);
        connect(socket, &QTcpSocket::readyRead, this, &ExternalMode::tcpDataReady);
        emit extModServerStatusChanged(serverPort(), m_started, true);
    }
}

bool ExternalMode::takesClient(const QTcpSocket &socket) const
{
    const SocketEndpoint client{socket.peerAddress(), socket.peerPort()};
    const std::optional<uint> owner = m_owners->ownerOfClient(client, {socket.localAddress(), socket.localPort()});
    // An owner that cannot be read is an empty optional, which never equals thisUser, so such a
    // client is refused as well.
    if (owner == SocketOwners::thisUser())
        return true;
    const QString from = endpointText(client.address, client.port);
    qCWarning(lcExternalMode).noquote()
        << (owner ? QStringLiteral("External mode server refused the connection from %1: its socket is user %2's, "
                                   "the bridge serves user %3")
                        .arg(from)
                        .arg(*owner)
                        .arg(SocketOwners::thisUser())
                  : QStringLiteral("External mode server refused the connection from %1: its socket's owner "
                                   "cannot be read")
                        .arg(from));
    return false;
}

void ExternalMode::clientDisconnected()
{
    // A disconnection from a socket that has already been replaced does not clear the flag of the
    // current client.
    if (sender() != m_client)
        return;
    m_clientConnected = false;
    emit extModServerStatusChanged(serverPort(), m_started, false);
}

void ExternalMode::tcpDataReady()
{
    // A read signal with no client left stops a started server.
    if (!m_client) {
        qCDebug(lcExternalMode) << "External mode server: _socket is nullptr inside tcpDataReady, stopping server";
        if (m_started)
            stopServer();
        return;
    }
    if (sender() != m_client)
        return;
    char buffer[ReadSize];
    // A write may end in stopServer, which lets go of the client.
    while (m_client) {
        const qint64 read = m_client->read(buffer, ReadSize);
        if (read <= 0)
            break;
        sendPacket(QByteArray(buffer, read));
    }
}

void ExternalMode::sendPacket(QByteArray payload)
{
    sendPayload(payload);
}

void ExternalMode::dataReady(QByteArray packet)
{
    if (!m_client)
        return;
    const bool connected = m_client->state() == QAbstractSocket::ConnectedState;
    // A short write counts as a failure just like a lost connection: the server is stopped, which
    // drops the client and closes every listener.
    if (!connected || m_client->write(packet) < packet.size()) {
        qCDebug(lcExternalMode)
            << "Exernal mode server: error writing data to socket in dataReady function, stopping server";
        stopServer();
    }
}
