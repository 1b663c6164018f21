#pragma once

#include "DeviceDiscoveryListener.h"
#include "MulticastDnsMessages.h"
#include "ServiceInstanceAssembler.h"

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace ostrel::infra {

// Browses multicast DNS service discovery for one service type on every local
// network. A thread of its own keeps one multicast socket per local address, asks
// once on each new socket and again where a known instance's records near the end of
// their lifetime, and reports complete, changed and lost instances to the listener
// (on that thread).
class DeviceDiscovery
{
public:
    struct Options
    {
        // The longest wait for datagrams before the local addresses are looked at again.
        std::chrono::milliseconds pollTimeout{10000};
        // The monotonic clock that records' lifetimes are counted on.
        ServiceInstanceAssembler::Now now = ServiceInstanceAssembler::Clock::now;
    };

    // At most this many sockets are watched at a time.
    static constexpr std::size_t maxWatchedSockets = 64;

    DeviceDiscovery(DeviceDiscoveryListener *listener, BrowseQuery query);
    DeviceDiscovery(DeviceDiscoveryListener *listener, BrowseQuery query, Options options);
    ~DeviceDiscovery();

    DeviceDiscovery(const DeviceDiscovery &) = delete;
    DeviceDiscovery &operator=(const DeviceDiscovery &) = delete;

    // Starts the discovery thread; a thread that cannot be created throws.
    void start();
    // Ends the thread at once (it is woken from its wait) and closes the sockets.
    // Must not be called on the discovery thread.
    void stop();

private:
    struct OpenSocket
    {
        int socket = -1;
        unsigned interfaceIndex = 0;
    };

    void run();
    void refreshSockets();
    void poll();
    // Asks the browse question again where records of known instances need refreshing.
    void askAgain();
    // How long the poll may wait: until the next record expires or needs refreshing.
    int waitMs() const;
    void wakeUp();
    void drainWakeUp();

    BrowseQuery m_query;
    Options m_options;
    std::atomic_bool m_running{false};
    std::thread m_discoveryThread;
    int m_wakeUp = -1;
    std::map<std::string, OpenSocket> m_sockets; // by local address text
    ServiceInstanceAssembler m_instances;
};

} // namespace ostrel::infra
