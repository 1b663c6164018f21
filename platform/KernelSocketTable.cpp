/*
 * Parses one line of the kernel's socket tables into a KernelSocketRow and checks each column
 * strictly. The slot number must carry its colon, and both endpoints need a padded hex address and
 * port. The state must be two hex digits, and uid and inode must be decimal. fieldsOf splits the
 * line on whitespace, and each reader refuses text that the kernel would not write, so the heading
 * or a malformed line yields nothing.
 */
#include "KernelSocketTable.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The columns of a row, counted from 0 at the slot number ("0:").
enum Column { Slot = 0, Local = 1, Remote = 2, StateColumn = 3, Uid = 7, Inode = 9, ColumnsNeeded = 10 };

// Runs of spaces, tabs and line ends separate fields, so "  0: 0100007F:4545" gives "0:" and
// "0100007F:4545".
QList<QByteArrayView> fieldsOf(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\n' || line[at] == '\r'))
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\n' && line[at] != '\r')
            ++at;
        if (at > start)
            fields.append(line.sliced(start, at - start));
    }
    return fields;
}

// A number of exactly digits hex digits, as the kernel pads them.
std::optional<quint32> hexNumber(QByteArrayView text, qsizetype digits)
{
    // Digits only: Qt's reading would also take a sign, spaces or a "0x".
    const auto isHexDigit = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    if (text.size() != digits || !std::all_of(text.begin(), text.end(), isHexDigit))
        return std::nullopt;
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

template<typename Number>
std::optional<Number> decimalNumber(QByteArrayView text)
{
    // The largest 64-bit number has 20 digits, so longer text is refused early. The check in the
    // loop refuses a digit that would overflow: for quint32, 429496729 followed by 6 is refused
    // because 429496729 is above (4294967295 - 6) / 10 = 429496728, while a 5 is accepted and
    // gives 4294967295.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    Number value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const Number digit = Number(c - '0');
        if (value > (std::numeric_limits<Number>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The kernel prints each 32-bit word of the address as the machine holds it: its
// bytes in memory are the address's bytes in network order.
std::optional<QHostAddress> addressOf(QByteArrayView hex)
{
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    // Each word's four bytes are copied as the machine holds the value, which rebuilds the bytes
    // that the kernel printed. On a little-endian machine, "0100007F" is 0x0100007F, held as 7F 00
    // 00 01.
    quint8 bytes[16];
    for (qsizetype word = 0; word < hex.size() / 8; ++word) {
        const std::optional<quint32> value = hexNumber(hex.sliced(word * 8, 8), 8);
        if (!value)
            return std::nullopt;
        std::memcpy(bytes + word * 4, &*value, 4);
    }
    if (hex.size() == 8) {
        // QHostAddress(quint32) takes a number in host order, so the network-order bytes are
        // combined most significant first: 7F 00 00 01 gives 0x7F000001, which is 127.0.0.1.
        quint32 networkOrder = 0;
        for (int i = 0; i < 4; ++i)
            networkOrder = networkOrder << 8 | bytes[i];
        return QHostAddress(networkOrder);
    }
    // Sixteen bytes in network order form the IPv6 address directly.
    return QHostAddress(bytes);
}

bool readEndpoint(QByteArrayView field, QHostAddress &address, quint16 &port)
{
    // Hex addresses contain no colon, so the first colon separates the address from the port.
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return false;
    const std::optional<QHostAddress> parsedAddress = addressOf(field.first(colon));
    // The port must be exactly four hex digits; for example, "4545" reads 17733.
    const std::optional<quint32> parsedPort = hexNumber(field.sliced(colon + 1), 4);
    if (!parsedAddress || !parsedPort)
        return false;
    address = *parsedAddress;
    port = quint16(*parsedPort);
    return true;
}

} // namespace

bool KernelSocketRow::hasOwnSocket() const
{
    // Any other number gives false, including TimeWait, SynReceived, NewSynReceived and values
    // outside the enum.
    switch (state) {
    case Established:
    case SynSent:
    case FinWait1:
    case FinWait2:
    case Close:
    case CloseWait:
    case LastAck:
    case Listen:
    case Closing:
        return true;
    default:
        return false;
    }
}

std::optional<KernelSocketRow> parseKernelSocketRow(QByteArrayView line)
{
    const QList<QByteArrayView> fields = fieldsOf(line);
    // Fewer than ten fields cannot reach the inode column, while fields after it are allowed.
    if (fields.size() < ColumnsNeeded)
        return std::nullopt;
    const QByteArrayView slot = fields[Slot];
    // The heading's first field "sl" has no colon, so the heading is refused here.
    if (!slot.endsWith(':') || !decimalNumber<quint32>(slot.chopped(1)))
        return std::nullopt;
    KernelSocketRow row;
    if (!readEndpoint(fields[Local], row.localAddress, row.localPort)
        || !readEndpoint(fields[Remote], row.remoteAddress, row.remotePort))
        return std::nullopt;
    // Both ends of one socket are of one family.
    if (row.localAddress.protocol() != row.remoteAddress.protocol())
        return std::nullopt;
    // For example, "0A" reads 10, which is Listen.
    const std::optional<quint32> state = hexNumber(fields[StateColumn], 2);
    const std::optional<quint32> uid = decimalNumber<quint32>(fields[Uid]);
    const std::optional<quint64> inode = decimalNumber<quint64>(fields[Inode]);
    if (!state || !uid || !inode)
        return std::nullopt;
    row.state = int(*state);
    row.uid = *uid;
    row.inode = *inode;
    return row;
}
