// A test run reaches only the networks it made: under HALVORA_LOOPBACK_ONLY (set for
// every test) robot discovery sends no question on the machine's own interfaces, while
// a thread in a network namespace of the test's own may ask on its links.
#include "DeviceDiscovery.h"
#include "LocalAddresses.h"
#include "NetworkDeviceManager.h"
#include "RegisteredTest.h"
#include "TestNetworkFence.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>

using namespace ostrel::infra;

namespace {

class QuietListener final : public DeviceDiscoveryListener
{
public:
    void deviceFound(NetworkDeviceInfo) override {}
    void deviceLost(NetworkDeviceInfo) override {}
};

// A member of the multicast DNS group on one interface of the machine, beside the
// discovery's own sockets: the group's datagrams sent from this host loop back to it.
class GroupMember
{
public:
    explicit GroupMember(const LocalAddress &local)
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int one = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(5353);
        group.sin_addr.s_addr = inet_addr("224.0.0.251");
        ip_mreqn membership{};
        membership.imr_multiaddr = group.sin_addr;
        membership.imr_ifindex = int(local.interfaceIndex);
        m_ready = ::bind(m_socket, reinterpret_cast<sockaddr *>(&group), sizeof group) == 0
                  && ::setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
    }
    ~GroupMember() { ::close(m_socket); }
    GroupMember(const GroupMember &) = delete;
    GroupMember &operator=(const GroupMember &) = delete;

    bool isReady() const { return m_ready; }

    // The first datagram within the time that names the service asked for.
    std::optional<QByteArray> questionWithin(QDeadlineTimer deadline, const QByteArray &service)
    {
        while (!deadline.hasExpired()) {
            pollfd watched{m_socket, POLLIN, 0};
            if (::poll(&watched, 1, int(std::max<qint64>(deadline.remainingTime(), 0))) <= 0)
                continue;
            QByteArray datagram(9000, '\0');
            const ssize_t length = ::recv(m_socket, datagram.data(), datagram.size(), 0);
            if (length > 0 && datagram.left(length).contains(service))
                return datagram.left(length);
        }
        return std::nullopt;
    }

private:
    int m_socket = -1;
    bool m_ready = false;
};

std::optional<LocalAddress> machineIpv4Address()
{
    const auto addresses = localUnicastAddresses();
    if (!addresses)
        return std::nullopt;
    for (const LocalAddress &local : *addresses)
        if (local.family == AF_INET && local.text.rfind("127.", 0) != 0)
            return local;
    return std::nullopt;
}

} // namespace

class tst_TestNetworkFence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("HALVORA_LOOPBACK_ONLY", "1"); }

    // The question that discovery sends at once on every network it may ask on never
    // reaches the machine's own interface.
    void noQuestionOnTheMachinesNetworks()
    {
        const std::optional<LocalAddress> local = machineIpv4Address();
        if (!local)
            QSKIP("this machine has no interface that carries multicast: there is nothing to keep a test off");
        GroupMember member(*local);
        QVERIFY2(member.isReady(), "cannot join the multicast DNS group on the machine's interface");

        QuietListener listener;
        DeviceDiscovery discovery(&listener, NetworkDeviceManager::sshBrowseQuery());
        discovery.start();
        // Discovery asks as soon as it has a socket: three seconds are plenty of margin.
        const std::optional<QByteArray> question =
            member.questionWithin(QDeadlineTimer(3000), QByteArrayLiteral("\x04_ssh\x04_tcp\x05local"));
        QVERIFY2(!question, qPrintable("a test run asked on " + QString::fromStdString(local->text) + ": "
                                       + QString::fromLatin1(question.value_or(QByteArray()).toHex())));
    }

    // Who may ask: everybody outside a test run; within one, only a thread in a network
    // namespace entered after the program started.
    void whoMayAsk()
    {
        QVERIFY2(!mayAskLocalNetworks(), "a test run may ask on the machine's networks");
        qunsetenv("HALVORA_LOOPBACK_ONLY");
        const bool outsideATestRun = mayAskLocalNetworks();
        qputenv("HALVORA_LOOPBACK_ONLY", "1");
        QVERIFY2(outsideATestRun, "the program may not ask on the user's networks");

        int made = -1;
        bool mayAsk = false;
        std::thread([&] {
            made = ::unshare(CLONE_NEWNET);
            mayAsk = mayAskLocalNetworks();
        }).join();
        if (made != 0)
            QSKIP("this user cannot make a network namespace");
        QVERIFY2(mayAsk, "a thread in a network of the test's own may not ask on it");
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_TestNetworkFence)
#include "tst_TestNetworkFence.moc"
