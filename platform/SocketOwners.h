#pragma once

#include <QHostAddress>
#include <QList>

#include <memory>
#include <optional>

// One end of a connection.
struct SocketEndpoint
{
    QHostAddress address;
    quint16 port = 0;
};

// A process, as the system names it (its command, cut to 15 bytes by Linux).
struct HoldingProcess
{
    qint64 id = 0;
    QString name;
};

// A socket that holds a port, as the system tells of it.
struct PortHolder
{
    QHostAddress address;
    uint uid = 0;
    // The processes that hold the socket, where the system shows them (it shows
    // another user's processes to no one but the administrator).
    QList<HoldingProcess> processes;
};

// Whose the sockets on this machine are. A server that relays into something of its
// user's asks it about the other end of each TCP connection it accepts; a server that
// cannot listen asks who holds its port; a datagram link asks who else receives from
// its peer on the port it is about to share.
class SocketOwners
{
public:
    virtual ~SocketOwners() = default;

    // The owners as the system of this machine lists them.
    static std::shared_ptr<const SocketOwners> ofThisSystem();
    // The user this program runs as.
    static uint thisUser();
    // The login name of a user; empty when the system knows none.
    static QString userName(uint uid);

    // The user of the socket at clientEnd that is connected to serverEnd (the peer of
    // a connection a server accepted at serverEnd). Nothing when no such socket is
    // listed or its owner is not one user: an owner that cannot be read is unknown.
    virtual std::optional<uint> ownerOfClient(const SocketEndpoint &clientEnd,
                                              const SocketEndpoint &serverEnd) const = 0;
    // The TCP sockets listening on port, on any address.
    virtual QList<PortHolder> holdersOfPort(quint16 port) const = 0;
    // The datagram sockets bound to localPort and connected to peer: they, not a
    // socket bound later, are who asked for peer's datagrams to that port.
    virtual QList<PortHolder> datagramReceiversFrom(quint16 localPort, const SocketEndpoint &peer) const = 0;
};
