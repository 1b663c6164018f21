#include "SocketOwners.h"

#include "KernelSocketTable.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <set>

#include <pwd.h>
#include <unistd.h>

namespace {

// The kernel's tables of this network namespace, IPv4 and IPv6 (where the system has it).
constexpr const char *TcpTables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
constexpr const char *UdpTables[] = {"/proc/net/udp", "/proc/net/udp6"};

// Calls visit with each row of the tables that can be read.
void forEachRow(const char *const (&tables)[2], const std::function<void(const KernelSocketRow &)> &visit)
{
    for (const char *path : tables) {
        QFile table(QString::fromLatin1(path));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        // Line by line: a busy machine lists tens of thousands of sockets. The system
        // gives the file no size, so its end is where a read brings nothing.
        for (QByteArray line = table.readLine(4096); !line.isEmpty(); line = table.readLine(4096)) {
            if (const std::optional<KernelSocketRow> row = parseKernelSocketRow(line))
                visit(*row);
        }
    }
}

// An IPv4 address and the same address mapped into IPv6 are one end: a client's
// dual-stack socket lists the mapped form.
bool sameEnd(const QHostAddress &address, quint16 port, const SocketEndpoint &end)
{
    return port == end.port && address.isEqual(end.address, QHostAddress::ConvertV4MappedToIPv4);
}

QString linkTarget(const QString &path)
{
    char target[64];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length > 0 ? QString::fromLatin1(target, length) : QString();
}

QString commandOf(const QString &process)
{
    QFile command(QStringLiteral("/proc/%1/comm").arg(process));
    if (!command.open(QIODevice::ReadOnly))
        return QString();
    QByteArray name = command.readLine(64);
    if (name.endsWith('\n'))
        name.chop(1);
    return QString::fromUtf8(name);
}

// The processes whose open files include the socket with that inode.
QList<HoldingProcess> processesHolding(quint64 inode)
{
    QList<HoldingProcess> processes;
    const QString socketLink = QStringLiteral("socket:[%1]").arg(inode);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isProcess = false;
        const qint64 pid = entry.toLongLong(&isProcess);
        if (!isProcess)
            continue;
        // Another user's open files are not listed to us; the list stays empty for them.
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(entry));
        for (const QString &descriptor : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (linkTarget(descriptors.filePath(descriptor)) == socketLink) {
                processes.append({pid, commandOf(entry)});
                break;
            }
        }
    }
    return processes;
}

class KernelSocketOwners : public SocketOwners
{
public:
    std::optional<uint> ownerOfClient(const SocketEndpoint &clientEnd, const SocketEndpoint &serverEnd) const override
    {
        std::set<uint> owners;
        forEachRow(TcpTables, [&](const KernelSocketRow &row) {
            if (row.state != KernelSocketRow::Listen && row.hasOwnSocket()
                && sameEnd(row.localAddress, row.localPort, clientEnd)
                && sameEnd(row.remoteAddress, row.remotePort, serverEnd))
                owners.insert(row.uid);
        });
        if (owners.size() != 1)
            return std::nullopt;
        return *owners.begin();
    }

    QList<PortHolder> holdersOfPort(quint16 port) const override
    {
        QList<PortHolder> holders;
        forEachRow(TcpTables, [&](const KernelSocketRow &row) {
            if (row.state == KernelSocketRow::Listen && row.localPort == port)
                holders.append({row.localAddress, row.uid, processesHolding(row.inode)});
        });
        return holders;
    }

    QList<PortHolder> datagramReceiversFrom(quint16 localPort, const SocketEndpoint &peer) const override
    {
        QList<PortHolder> holders;
        forEachRow(UdpTables, [&](const KernelSocketRow &row) {
            if (row.state == KernelSocketRow::Established && row.localPort == localPort
                && sameEnd(row.remoteAddress, row.remotePort, peer))
                holders.append({row.localAddress, row.uid, processesHolding(row.inode)});
        });
        return holders;
    }
};

} // namespace

std::shared_ptr<const SocketOwners> SocketOwners::ofThisSystem()
{
    return std::make_shared<KernelSocketOwners>();
}

uint SocketOwners::thisUser()
{
    return ::geteuid();
}

QString SocketOwners::userName(uint uid)
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_name)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}
