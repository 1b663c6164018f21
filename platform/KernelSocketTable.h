#pragma once

#include <QByteArrayView>
#include <QHostAddress>

#include <optional>

// One row of the kernel's tables of sockets as Linux lists them in /proc/net/tcp, tcp6,
// udp and udp6 (the datagram tables have the same columns):
//
//    sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode
//     0: 0100007F:4545 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 41523 ...
//
// An address is the hex of its 32-bit words as the machine holds them (one word for
// IPv4, four for IPv6), so 127.0.0.1 reads "0100007F" on a little-endian machine; a
// port is the hex of its number.
struct KernelSocketRow
{
    // The kernel's names of the states that appear in the TCP tables. A datagram
    // socket is Established when connected to a peer, Close otherwise.
    enum State {
        Established = 0x01,
        SynSent = 0x02,
        SynReceived = 0x03,
        FinWait1 = 0x04,
        FinWait2 = 0x05,
        TimeWait = 0x06,
        Close = 0x07,
        CloseWait = 0x08,
        LastAck = 0x09,
        Listen = 0x0A,
        Closing = 0x0B,
        NewSynReceived = 0x0C,
    };

    QHostAddress localAddress;
    quint16 localPort = 0;
    QHostAddress remoteAddress;
    quint16 remotePort = 0;
    int state = 0;
    uint uid = 0;
    quint64 inode = 0;

    // Whether the row stands for a socket that a process made, so that its uid names
    // that process's user. A socket waiting out its close (TIME_WAIT) lists uid 0, and
    // a connection not yet accepted lists the user of the listening socket.
    bool hasOwnSocket() const;
};

// The row that line spells, or nothing for the heading and for any line that is not
// one row as the kernel writes it.
std::optional<KernelSocketRow> parseKernelSocketRow(QByteArrayView line);
