#pragma once

#include "DeviceDiscoveryListener.h"
#include "MulticastDnsMessages.h"
#include "NetworkDeviceInfo.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel::infra {

// Puts service instances together from the PTR, SRV and TXT records that one sender
// sends for them, and tells the listener when an instance is complete, when it
// changed (found again with its new records) and when it is gone. An instance is keyed
// by its full name followed by the sender's address, so one robot heard over IPv4 and
// IPv6 is two instances.
//
// Every record lives for its time to live, counted on a monotonic clock: an instance
// whose PTR, SRV or TXT record was not heard again within its lifetime is gone, as
// multicast DNS has it. Before that, at 80, 85, 90 and 95 % of a record's lifetime,
// each point later by a random part of up to 2 % drawn when the record is heard, the
// browse question is due again on the socket the instance was heard on, so that a
// robot still there answers and keeps its place. The random part keeps the refresh
// points of robots heard together apart.
class ServiceInstanceAssembler
{
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // A number from 0 up to, not including, 1: where in its spread a refresh point falls.
    using Spread = std::function<double()>;
    static double randomSpread();

    // Instances being put together are few at a time; the bound keeps a busy or
    // hostile network from growing the table without end.
    static constexpr std::size_t maxPendingDevices = 256;
    // Complete instances are kept to know which ones were reported. Beyond this many a
    // newcomer is not listed until a listed one leaves: the ones listed stay.
    static constexpr std::size_t maxKnownDevices = 1000;

    // now: the monotonic clock the lifetimes are counted on; tests step their own, and
    // choose where the refresh points fall (spread).
    ServiceInstanceAssembler(DeviceDiscoveryListener *listener, const std::string &browsedName, Now now = Clock::now,
                             Spread spread = randomSpread);

    // The record callback of the datagram walk; always goes on with the walk.
    int onRecord(const DnsRecord &record);

    // The local address of socket went away: every instance heard on it is lost.
    void forgetSocket(int socket);

    // Loses the instances, and drops the ones being put together, of which a record
    // outlived its lifetime.
    void expire();
    // The sockets on which the browse question is due now to refresh the records of
    // complete instances; each refresh point is asked for once.
    std::set<int> refreshesDue();
    // When the next record expires or the next refresh is due; nothing while no
    // record is held.
    std::optional<Clock::time_point> nextDeadline() const;

    std::vector<std::string> pendingKeys() const;
    std::vector<std::string> knownKeys() const;

private:
    // One record's life: when it was last heard, for how long, and how many of its
    // refresh points have been asked for since.
    struct RecordLife
    {
        Clock::time_point heard{};
        std::chrono::seconds ttl{0};
        int refreshesAsked = 0;
        double spread = 0; // of the refresh points, from 0 to 1

        bool held() const { return ttl.count() > 0; }
        Clock::time_point expiry() const { return heard + ttl; }
        std::optional<Clock::time_point> nextRefresh() const;
    };
    struct Lifetimes
    {
        RecordLife ptr;
        RecordLife srv;
        RecordLife txt;

        bool expired(Clock::time_point now) const;
        std::optional<Clock::time_point> nextDeadline(bool withRefreshes) const;
    };
    struct Pending
    {
        NetworkDeviceInfo info;
        Lifetimes lifetimes;
        std::uint64_t arrival = 0;
    };
    struct Known
    {
        NetworkDeviceInfo info;
        Lifetimes lifetimes;
    };

    void onPtrRecord(const std::string &owner, const std::string &address, AddressFamily family, std::uint32_t ttl,
                     const std::string &target, int socket);
    void onSrvRecord(const std::string &owner, const std::string &address, std::uint32_t ttl, const SrvData &srv);
    void onTxtRecord(const std::string &owner, const std::string &address, std::uint32_t ttl, const TxtEntry *entries,
                     std::size_t count);
    void commitDevice(const std::string &key);
    bool isInstanceOfBrowsedService(const std::string &name) const;
    Pending &pendingEntry(const std::string &key);
    Known *hearKnown(const std::string &key);
    void reportChanged(const std::string &key, Known &known, const NetworkDeviceInfo &before);
    void loseKnown(std::map<std::string, Known>::iterator known);
    // Tells, once for each time the list fills, that a complete instance was left out.
    void leaveOut(const NetworkDeviceInfo &info);
    void hear(RecordLife &life, std::uint32_t ttl) const;

    DeviceDiscoveryListener *m_listener;
    Now m_now;
    Spread m_spread;
    std::string m_browsedOwner;   // the browsed name with its final dot
    std::string m_instanceSuffix; // "." followed by the browsed owner
    std::map<std::string, Pending> m_pending;
    std::map<std::string, Known> m_known;
    // An instance was left out since the list last had room.
    bool m_leavingOut = false;
    std::uint64_t m_arrivals = 0;
};

} // namespace ostrel::infra
