#pragma once

#include "DnsDatagramBuilder.h"
#include "ServiceInstanceAssembler.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>

// Made-up robots announcing themselves the way a robot does: its PTR, SRV and TXT
// records in one datagram, sent from an address of its own. Fed to an assembler as the
// discovery thread feeds it what it reads from its sockets.
namespace RobotAnnouncements {

inline QByteArray robotName(int robot)
{
    return "robot-" + QByteArray::number(robot);
}

inline QByteArray announcement(int robot)
{
    const QByteArray service = "_ssh._tcp.local";
    const QByteArray name = robotName(robot);
    const QByteArray instance = name + "." + service;
    const QByteArray serial = "ostrel_device_serial=" + QByteArray::number(100000 + robot);
    return DnsDatagramBuilder()
        .header(0, 0x8400, 0, 3)
        .record(service, 12, 4500, DnsDatagramBuilder::nameBytes(instance))
        .record(instance, 33, 120, DnsDatagramBuilder::srvData(0, 0, 22, name + ".local"))
        .record(instance, 16, 4500, DnsDatagramBuilder::txtData({"ostrel_device_type=zx", serial}))
        .data();
}

// The robot's goodbye: its PTR record with a time to live of 0.
inline QByteArray goodbye(int robot)
{
    const QByteArray service = "_ssh._tcp.local";
    return DnsDatagramBuilder()
        .header(0, 0x8400, 0, 1)
        .record(service, 12, 0, DnsDatagramBuilder::nameBytes(robotName(robot) + "." + service))
        .data();
}

// Robot n sends from 10.x.y.z, one address each.
inline sockaddr_in senderOf(int robot)
{
    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    sender.sin_port = htons(5353);
    sender.sin_addr.s_addr = htonl(0x0A000000u + std::uint32_t(robot + 1));
    return sender;
}

inline void feed(ostrel::infra::ServiceInstanceAssembler &assembler, const QByteArray &datagram,
                 const sockaddr_in &sender, int socket = 3)
{
    using namespace ostrel::infra;
    walkDatagram(
        Datagram(reinterpret_cast<const std::uint8_t *>(datagram.constData()), std::size_t(datagram.size())), socket,
        reinterpret_cast<const sockaddr *>(&sender), sizeof sender,
        [&](const DnsRecord &record) { return assembler.onRecord(record); }, 0);
}

inline void announce(ostrel::infra::ServiceInstanceAssembler &assembler, int robot)
{
    feed(assembler, announcement(robot), senderOf(robot));
}

inline void leave(ostrel::infra::ServiceInstanceAssembler &assembler, int robot)
{
    feed(assembler, goodbye(robot), senderOf(robot));
}

} // namespace RobotAnnouncements
