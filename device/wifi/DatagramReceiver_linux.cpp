#include "DatagramReceiver.h"

#include "PortHoldersText.h"
#include "SocketOwners.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// Datagrams read with one call, each up to the largest a datagram can be.
constexpr unsigned BatchSize = 16;
constexpr size_t MaxDatagramSize = 65536;
// Datagrams handed over at most at once, so that a long burst reaches the program in
// pieces while it goes on.
constexpr qsizetype MaxBatch = 256;

// When a datagram stamped stamp (by the system, on the wall clock) reached this
// computer, on the monotonic clock: as long before monotonicNow as stamp lies before
// wallNow, read together. Never later than monotonicNow, should the wall clock have been
// set back meanwhile.
PacketReceivedAt receivedAt(const timespec &stamp, const timespec &wallNow, PacketReceivedAt monotonicNow)
{
    const auto nanoseconds = [](const timespec &t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto waited = nanoseconds(wallNow) - nanoseconds(stamp);
    if (waited <= std::chrono::nanoseconds::zero())
        return monotonicNow;
    return monotonicNow - std::chrono::duration_cast<PacketReceivedAt::duration>(waited);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket address of address:port; false for an address of neither family.
bool socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &storage, socklen_t &length)
{
    std::memset(&storage, 0, sizeof storage);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also IPv4-mapped IPv6 addresses
    if (isV4) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(v4);
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
    if (!address.scopeId().isEmpty()) {
        bool numeric = false;
        const uint scope = address.scopeId().toUInt(&numeric);
        in6->sin6_scope_id = numeric ? scope : if_nametoindex(address.scopeId().toLocal8Bit().constData());
    }
    length = sizeof(sockaddr_in6);
    return true;
}

// The holders outside this program. Within it, a link to a board that is made while
// the one before it still closes takes the board's datagrams over, as it should.
QList<PortHolder> otherPrograms(QList<PortHolder> holders)
{
    const qint64 self = QCoreApplication::applicationPid();
    holders.removeIf([self](const PortHolder &holder) {
        return std::any_of(holder.processes.cbegin(), holder.processes.cend(),
                           [self](const HoldingProcess &process) { return process.id == self; });
    });
    return holders;
}

} // namespace

DatagramReceiver::DatagramReceiver(QObject *parent, int receiveBuffer, qsizetype maxQueuedBytes)
    : QObject(parent)
    , m_requestedReceiveBuffer(receiveBuffer)
    , m_maxQueuedBytes(maxQueuedBytes)
    , m_owners(SocketOwners::ofThisSystem())
{
}

void DatagramReceiver::setSocketOwners(std::shared_ptr<const SocketOwners> owners)
{
    m_owners = std::move(owners);
}

quint16 DatagramReceiver::localPort() const
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (m_socket < 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    if (local.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(local).sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6 &>(local).sin6_port);
}

DatagramReceiver::~DatagramReceiver()
{
    close();
}

bool DatagramReceiver::open(const QHostAddress &board, quint16 boardPort, quint16 localPort, QString *error)
{
    close();
    sockaddr_storage boardAddress{};
    socklen_t boardLength = 0;
    if (!socketAddress(board, boardPort, boardAddress, boardLength)) {
        *error = QStringLiteral("%1 is not an address datagrams can be sent to").arg(board.toString());
        return false;
    }
    const int family = boardAddress.ss_family;
    m_socket = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        *error = QStringLiteral("no datagram socket: ") + systemError(errno);
        return false;
    }
    const int on = 1;
    const int off = 0;
    // Shared, so that the datalinks of several boards (each connected to its own board)
    // and a board on this machine itself can all use the port.
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET6)
        setsockopt(m_socket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    // Every datagram then carries the count of those the system dropped on this socket.
    setsockopt(m_socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    // And when it reached this computer: the receive thread may read it much later.
    setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &m_requestedReceiveBuffer, sizeof m_requestedReceiveBuffer);
    socklen_t size = sizeof m_receiveBufferSize;
    getsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &m_receiveBufferSize, &size);

    // The board's datagrams to the port belong to the socket that asked for them first.
    m_otherReceivers.clear();
    if (localPort != 0)
        m_otherReceivers =
            portHoldersText(otherPrograms(m_owners->datagramReceiversFrom(localPort, {board, boardPort})));
    sockaddr_storage local{};
    socklen_t localLength = 0;
    socketAddress(family == AF_INET ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::AnyIPv6),
                  localPort, local, localLength);
    if (!m_otherReceivers.isEmpty())
        *error = QStringLiteral("the board's datagrams to port %1 go to another socket (%2); a free port is taken")
                     .arg(localPort)
                     .arg(m_otherReceivers);
    else if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), localLength) != 0)
        *error = QStringLiteral("cannot bind the datagram port %1: %2").arg(localPort).arg(systemError(errno));
    if (::connect(m_socket, reinterpret_cast<const sockaddr *>(&boardAddress), boardLength) != 0) {
        *error = QStringLiteral("no datagrams to %1: %2").arg(board.toString(), systemError(errno));
        close();
        return false;
    }
    m_wakeUp = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeUp < 0) {
        *error = QStringLiteral("no datagram reception: ") + systemError(errno);
        close();
        return false;
    }
    m_thread = std::thread(&DatagramReceiver::receiveLoop, this);
    pthread_setname_np(m_thread.native_handle(), "datagrams");
    return true;
}

void DatagramReceiver::close()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (::write(m_wakeUp, &one, sizeof one) != sizeof one)
            qFatal("The datagram receive thread cannot be woken: %s", std::strerror(errno));
        m_thread.join();
    }
    for (int *descriptor : {&m_socket, &m_wakeUp}) {
        if (*descriptor >= 0)
            ::close(*descriptor);
        *descriptor = -1;
    }
}

bool DatagramReceiver::send(QByteArrayView datagram, QString *error)
{
    if (m_socket < 0) {
        *error = QStringLiteral("no datagram socket");
        return false;
    }
    // The kernel takes a datagram whole or not at all, from any thread.
    const ssize_t sent = ::send(m_socket, datagram.data(), size_t(datagram.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == datagram.size())
        return true;
    *error = sent < 0 ? systemError(errno) : QStringLiteral("sent %1 of %2 bytes").arg(sent).arg(datagram.size());
    return false;
}

quint64 DatagramReceiver::droppedDatagrams() const
{
    return m_systemDrops.load() + m_queueDrops.load();
}

void DatagramReceiver::receiveLoop()
{
    // The buffers of one read, made once.
    std::vector<char> storage(MaxDatagramSize * BatchSize);
    std::array<pollfd, 2> descriptors{pollfd{m_socket, POLLIN, 0}, pollfd{m_wakeUp, POLLIN, 0}};
    for (;;) {
        if (::poll(descriptors.data(), descriptors.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            reportError(errno);
            return;
        }
        if (descriptors[1].revents != 0)
            return;
        // A pending error (a refused datagram) also wakes the poll; the read takes it.
        if (descriptors[0].revents != 0 && !receiveWaiting(storage))
            return;
    }
}

// Reads every datagram waiting; false when the socket cannot be read any more.
bool DatagramReceiver::receiveWaiting(std::vector<char> &storage)
{
    std::array<iovec, BatchSize> buffers{};
    std::array<mmsghdr, BatchSize> messages{};
    std::array<std::array<char, CMSG_SPACE(sizeof(uint32_t)) + CMSG_SPACE(sizeof(timespec))>, BatchSize> controls{};
    QList<QByteArray> batch;
    QList<PacketReceivedAt> times;
    QList<qsizetype> lostBefore;
    for (;;) {
        for (unsigned i = 0; i < BatchSize; ++i) {
            buffers[i] = {storage.data() + i * MaxDatagramSize, MaxDatagramSize};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &buffers[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_control = controls[i].data();
            messages[i].msg_hdr.msg_controllen = controls[i].size();
        }
        const int count = ::recvmmsg(m_socket, messages.data(), BatchSize, MSG_DONTWAIT, nullptr);
        if (count < 0) {
            const int error = errno;
            publish(batch, times, lostBefore);
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                return true;
            reportError(error);
            // A refused datagram (the board's port is closed) is passing; other
            // errors leave a socket that cannot be read.
            return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH;
        }
        // The clocks read together, to bring the system's stamps onto the monotonic one.
        timespec wallNow{};
        clock_gettime(CLOCK_REALTIME, &wallNow);
        const PacketReceivedAt monotonicNow = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            msghdr &header = messages[size_t(i)].msg_hdr;
            PacketReceivedAt arrived = monotonicNow;
            for (cmsghdr *control = CMSG_FIRSTHDR(&header); control; control = CMSG_NXTHDR(&header, control)) {
                if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SO_RXQ_OVFL) {
                    uint32_t dropped = 0;
                    std::memcpy(&dropped, CMSG_DATA(control), sizeof dropped);
                    // The count grew: the system dropped some just before this one.
                    const quint64 total = m_kernelDrops.take(dropped);
                    if (total != m_systemDrops.exchange(total))
                        lostBefore.append(batch.size());
                } else if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(control), sizeof stamp);
                    arrived = receivedAt(stamp, wallNow, monotonicNow);
                }
            }
            arrived = std::max(arrived, m_lastArrival);
            m_lastArrival = arrived;
            times.append(arrived);
            batch.append(QByteArray(static_cast<const char *>(buffers[size_t(i)].iov_base),
                                    qsizetype(messages[size_t(i)].msg_len)));
        }
        if (batch.size() >= MaxBatch)
            publish(batch, times, lostBefore);
    }
}

void DatagramReceiver::publish(QList<QByteArray> &batch, QList<PacketReceivedAt> &times, QList<qsizetype> &lostBefore)
{
    if (batch.isEmpty())
        return;
    bool post = false;
    {
        QMutexLocker locker(&m_lock);
        auto nextLoss = lostBefore.cbegin();
        for (qsizetype i = 0; i < batch.size(); ++i) {
            for (; nextLoss != lostBefore.cend() && *nextLoss <= i; ++nextLoss)
                m_lossPending = true;
            QByteArray &datagram = batch[i];
            if (m_queuedBytes + datagram.size() > m_maxQueuedBytes) {
                m_queueDrops.fetch_add(1);
                m_lossPending = true;
                continue;
            }
            if (std::exchange(m_lossPending, false))
                m_lostBefore.append(m_queue.size());
            m_queuedBytes += datagram.size();
            m_queue.append(std::move(datagram));
            m_queueTimes.append(times[i]);
        }
        post = !std::exchange(m_deliveryPosted, true);
    }
    batch.clear();
    times.clear();
    lostBefore.clear();
    if (post)
        QMetaObject::invokeMethod(this, &DatagramReceiver::deliver, Qt::QueuedConnection);
}

void DatagramReceiver::reportError(int error)
{
    const QString message = systemError(error);
    QMetaObject::invokeMethod(
        this, [this, message] { emit receiveError(message); }, Qt::QueuedConnection);
}

void DatagramReceiver::deliver()
{
    QList<QByteArray> datagrams;
    QList<PacketReceivedAt> times;
    QList<qsizetype> lostBefore;
    {
        QMutexLocker locker(&m_lock);
        datagrams.swap(m_queue);
        times.swap(m_queueTimes);
        lostBefore.swap(m_lostBefore);
        m_queuedBytes = 0;
        m_deliveryPosted = false;
    }
    m_received.fetch_add(quint64(datagrams.size()));
    // In pieces between the places where datagrams were lost, each loss said in its place.
    qsizetype from = 0;
    for (const qsizetype loss : std::as_const(lostBefore)) {
        if (loss > from)
            emit datagramsReceived(datagrams.mid(from, loss - from), times.mid(from, loss - from));
        emit lostBeforeNext();
        from = loss;
    }
    if (from == 0 && !datagrams.isEmpty())
        emit datagramsReceived(datagrams, times);
    else if (from < datagrams.size())
        emit datagramsReceived(datagrams.mid(from), times.mid(from));
    if (const quint64 dropped = droppedDatagrams(); dropped != m_reportedDrops) {
        m_reportedDrops = dropped;
        emit datagramsDropped(dropped);
    }
}
