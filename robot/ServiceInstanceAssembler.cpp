/*
 * Builds robot entries from single multicast DNS records as a datagram walk hands them over.
 * onRecord reads the owner name and the sender's address and passes PTR, SRV and TXT records to
 * their handlers. A record updates the matching complete entry in m_known if there is one, and
 * otherwise fills a partial entry in m_pending under the same key. commitDevice then moves a
 * partial entry into m_known and tells the listener once all three records are in and the TXT
 * names both device keys. Each record is stamped with the injected clock and a spread, and the
 * caller's timer loop uses expire, refreshesDue and nextDeadline to age entries and ask again.
 */
#include "ServiceInstanceAssembler.h"

#include "DiscoveryOutput.h"
#include "SocketAddressText.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <array>
#include <random>

Q_LOGGING_CATEGORY(lcServiceInstanceAssembler, "RobotCommunication.ServiceInstanceAssembler")

namespace ostrel::infra {

namespace {

// Both keys must be present before an instance is reported, both when it is committed and whenever
// it changes.
const std::string deviceTypeKey = "ostrel_device_type";
const std::string deviceSerialKey = "ostrel_device_serial";

bool hasRequiredTxtKeys(const NetworkDeviceInfo &info)
{
    return info.txt.contains(deviceTypeKey) && info.txt.contains(deviceSerialKey);
}

} // namespace

ServiceInstanceAssembler::ServiceInstanceAssembler(DeviceDiscoveryListener *listener, const std::string &browsedName,
                                                   Now now, Spread spread)
    : m_listener(listener)
    , m_now(std::move(now))
    , m_spread(std::move(spread))
    , m_browsedOwner(browsedName)
{
    // A browsed name such as "_x._tcp.local" becomes "_x._tcp.local.", so names read from records,
    // which end in a dot, compare equal.
    if (m_browsedOwner.empty() || m_browsedOwner.back() != '.')
        m_browsedOwner += '.';
    m_instanceSuffix = '.' + m_browsedOwner;
}

// Example: ttl 120 s, spread 0.5, nothing asked yet: 120000 ms × 2 × 0.5 / 100 = 1200 ms, so the
// point is heard + 96000 ms + 1200 ms. After four points, or for a record never heard, there is
// none. The clamp keeps an out-of-range spread within 0 to 2 %.
std::optional<ServiceInstanceAssembler::Clock::time_point> ServiceInstanceAssembler::RecordLife::nextRefresh() const
{
    static constexpr int refreshPercents[] = {80, 85, 90, 95};
    static constexpr double spreadPercent = 2;
    if (!held() || refreshesAsked >= int(std::size(refreshPercents)))
        return std::nullopt;
    // The percentages are applied in milliseconds so short lifetimes keep their fractions: in
    // whole seconds, 1 s × 80 / 100 would give 0.
    const auto lifetime = std::chrono::duration_cast<std::chrono::milliseconds>(ttl);
    const auto spreadPart = std::chrono::milliseconds(std::int64_t(double(lifetime.count()) * spreadPercent
                                                                   * std::clamp(spread, 0.0, 1.0) / 100));
    return heard + lifetime * refreshPercents[refreshesAsked] / 100 + spreadPart;
}

// Only records that were heard count, so a partial entry with only its PTR expires on that PTR
// alone. Reaching the expiry moment exactly counts as expired.
bool ServiceInstanceAssembler::Lifetimes::expired(Clock::time_point now) const
{
    for (const RecordLife *life : {&ptr, &srv, &txt}) {
        if (life->held() && life->expiry() <= now)
            return true;
    }
    return false;
}

// Partial entries pass false: refresh points are only asked for complete instances.
std::optional<ServiceInstanceAssembler::Clock::time_point>
ServiceInstanceAssembler::Lifetimes::nextDeadline(bool withRefreshes) const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&next](std::optional<Clock::time_point> when) {
        if (when && (!next || *when < *next))
            next = when;
    };
    for (const RecordLife *life : {&ptr, &srv, &txt}) {
        if (!life->held())
            continue;
        consider(life->expiry());
        if (withRefreshes)
            consider(life->nextRefresh());
    }
    return next;
}

// All callers skip a ttl of 0, so a record is always held after this. Hearing a record again
// restarts its four refresh points from the new time and draws a fresh spread. Without a spread
// function the points fall exactly at their percentages.
void ServiceInstanceAssembler::hear(RecordLife &life, std::uint32_t ttl) const
{
    life.heard = m_now();
    life.ttl = std::chrono::seconds(ttl);
    life.refreshesAsked = 0;
    life.spread = m_spread ? m_spread() : 0;
}

// Each thread keeps its own engine, seeded once from random_device.
double ServiceInstanceAssembler::randomSpread()
{
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0, 1)(engine);
}

// Returns 0 on every path, so one bad record never stops the walk of the rest.
int ServiceInstanceAssembler::onRecord(const DnsRecord &record)
{
    std::array<char, mdns::nameCapacity> nameBuffer{};
    std::size_t position = record.nameOffset;
    const std::string owner(readName(record.datagram, position, nameBuffer));

    const int senderFamily = record.sender != nullptr ? record.sender->sa_family : AF_UNSPEC;
    // Records from a sender that is neither IPv4 nor IPv6 are skipped.
    if (senderFamily != AF_INET && senderFamily != AF_INET6) {
        printDiscoveryLine("Invalid origin address type");
        return 0; // a device without an address could never be reached
    }
    const std::string address = numericHostText(record.sender, record.senderLength);
    if (address.empty())
        return 0;
    const AddressFamily family = senderFamily == AF_INET ? AddressFamily::IPv4 : AddressFamily::IPv6;

    std::string key = owner + address;
    switch (record.type) {
    case mdns::typePtr: {
        std::array<char, mdns::nameCapacity> targetBuffer{};
        const std::string target(decodePtrData(record.datagram, record.dataOffset, record.dataLength, targetBuffer));
        onPtrRecord(owner, address, family, record.ttl, target, record.socket);
        // A PTR names the instance in its data, so the entry it fed is keyed by its target.
        key = target + address;
        break;
    }
    case mdns::typeSrv: {
        std::array<char, mdns::nameCapacity> targetBuffer{};
        const SrvData srv = decodeSrvData(record.datagram, record.dataOffset, record.dataLength, targetBuffer);
        onSrvRecord(owner, address, record.ttl, srv);
        break;
    }
    case mdns::typeTxt: {
        std::array<TxtEntry, mdns::maxTxtEntries> entries{};
        const std::size_t count = splitTxtStrings(record.datagram, record.dataOffset, record.dataLength, entries);
        onTxtRecord(owner, address, record.ttl, entries.data(), count);
        break;
    }
    default:
        return 0; // the address of a device is always its sender's address
    }
    // This runs after each of the three types, so whichever record arrives last completes the
    // entry.
    commitDevice(key);
    return 0;
}

void ServiceInstanceAssembler::onPtrRecord(const std::string &owner, const std::string &address, AddressFamily family,
                                           std::uint32_t ttl, const std::string &target, int socket)
{
    // Only PTRs owned by the browsed name list instances.
    if (owner != m_browsedOwner)
        return;
    const std::string key = target + address;
    if (ttl == 0) {
        // A goodbye. What was still being put together is dropped as well, so that a
        // late record cannot complete a robot that has left.
        m_pending.erase(key);
        const auto known = m_known.find(key);
        if (known != m_known.end())
            loseKnown(known);
        return;
    }
    if (!isInstanceOfBrowsedService(target))
        return;
    // A known instance only gets its PTR life restarted and its socket updated, so later refreshes
    // and forgetSocket use the socket it last answered on. A PTR carries nothing that
    // reportChanged compares.
    if (Known *known = hearKnown(key)) {
        hear(known->lifetimes.ptr, ttl);
        known->info.socket = socket;
        return;
    }
    // This may push out the oldest partial entry when the table is full.
    Pending &entry = pendingEntry(key);
    entry.info.instance = target;
    entry.info.address = address;
    entry.info.family = family;
    entry.info.socket = socket;
    entry.info.ptrSeen = true;
    hear(entry.lifetimes.ptr, ttl);
}

void ServiceInstanceAssembler::onSrvRecord(const std::string &owner, const std::string &address, std::uint32_t ttl,
                                           const SrvData &srv)
{
    // An SRV or TXT with ttl 0 is ignored here rather than handled as a goodbye. The instance
    // stays until its PTR goodbye or until its lifetimes run out.
    if (ttl == 0 || !isInstanceOfBrowsedService(owner))
        return;
    const std::string key = owner + address;
    const auto takeSrv = [&](NetworkDeviceInfo &info) {
        info.instance = owner;
        // The last character of the target, its final dot, is dropped: "robot.local." gives
        // "robot.local". The service name is the owner up to its first dot: "Robot._x._tcp.local."
        // gives "Robot".
        info.hostname = srv.target.empty() ? std::string() : std::string(srv.target.substr(0, srv.target.size() - 1));
        info.servicename = owner.substr(0, owner.find('.'));
        info.port = srv.port;
        info.priority = srv.priority;
        info.weight = srv.weight;
        info.srvSeen = true;
    };
    if (Known *known = hearKnown(key)) {
        hear(known->lifetimes.srv, ttl);
        // The copy taken before the update lets reportChanged see whether anything reported
        // changed.
        const NetworkDeviceInfo before = known->info;
        takeSrv(known->info);
        reportChanged(key, *known, before);
        return;
    }
    Pending &entry = pendingEntry(key);
    takeSrv(entry.info);
    hear(entry.lifetimes.srv, ttl);
}

void ServiceInstanceAssembler::onTxtRecord(const std::string &owner, const std::string &address, std::uint32_t ttl,
                                           const TxtEntry *entries, std::size_t count)
{
    if (ttl == 0 || !isInstanceOfBrowsedService(owner))
        return;
    const std::string key = owner + address;
    const auto takeTxt = [&](NetworkDeviceInfo &info) {
        info.instance = owner;
        // A TXT replaces the whole key set, so keys missing from the new record are gone. An entry
        // whose value is empty is stored with no value, and a repeated key keeps its last value.
        info.txt.clear();
        for (std::size_t i = 0; i < count; ++i) {
            std::optional<std::string> value;
            if (!entries[i].value.empty())
                value = std::string(entries[i].value);
            info.txt[std::string(entries[i].key)] = std::move(value);
        }
        info.txtSeen = true;
    };
    if (Known *known = hearKnown(key)) {
        hear(known->lifetimes.txt, ttl);
        const NetworkDeviceInfo before = known->info;
        takeTxt(known->info);
        reportChanged(key, *known, before);
        return;
    }
    Pending &entry = pendingEntry(key);
    takeTxt(entry.info);
    hear(entry.lifetimes.txt, ttl);
}

// Only hostname, service name, port, priority, weight and TXT are compared. Address, socket and
// instance are left out, so a change in those alone reports nothing.
void ServiceInstanceAssembler::reportChanged(const std::string &key, Known &known, const NetworkDeviceInfo &before)
{
    const NetworkDeviceInfo &now = known.info;
    if (now.hostname == before.hostname && now.servicename == before.servicename && now.port == before.port
        && now.priority == before.priority && now.weight == before.weight && now.txt == before.txt)
        return;
    if (hasRequiredTxtKeys(now)) {
        if (m_listener != nullptr)
            m_listener->deviceFound(now);
        return;
    }
    // Its new TXT record no longer names the robot: it is lost until one does again.
    Pending pending{now, known.lifetimes, ++m_arrivals};
    loseKnown(m_known.find(key));
    // When the partial table is full, the entry is dropped instead of pushing out another one.
    if (m_pending.size() < maxPendingDevices)
        m_pending[key] = std::move(pending);
}

// A full table drops the partial entry itself. The robot comes back as a new partial entry when it
// answers again.
void ServiceInstanceAssembler::commitDevice(const std::string &key)
{
    const auto pending = m_pending.find(key);
    if (pending == m_pending.end())
        return;
    const NetworkDeviceInfo &info = pending->second.info;
    if (!info.ptrSeen || !info.srvSeen || !info.txtSeen || !hasRequiredTxtKeys(info))
        return;
    // A full table keeps the robots it lists: pushing one out for a newcomer would push
    // out the next to answer, and the list would churn at every question. The newcomer
    // is listed once a listed robot leaves.
    if (!m_known.contains(key) && m_known.size() >= maxKnownDevices) {
        leaveOut(info);
        m_pending.erase(pending);
        return;
    }
    Known &known = m_known[key];
    known.info = info;
    known.lifetimes = pending->second.lifetimes;
    // The listener gets a copy rather than a reference into m_known.
    const NetworkDeviceInfo found = known.info;
    m_pending.erase(pending);
    if (m_listener != nullptr)
        m_listener->deviceFound(found);
}

void ServiceInstanceAssembler::forgetSocket(int socket)
{
    // The next iterator is taken before loseKnown erases the current one. Partial entries heard on
    // the socket stay and expire on their own.
    for (auto known = m_known.begin(); known != m_known.end();) {
        const auto next = std::next(known);
        if (known->second.info.socket == socket)
            loseKnown(known);
        known = next;
    }
}

void ServiceInstanceAssembler::expire()
{
    const Clock::time_point now = m_now();
    // Partial entries were never reported, so they are dropped without telling the listener. Lost
    // known ones are reported.
    std::erase_if(m_pending, [now](const auto &entry) { return entry.second.lifetimes.expired(now); });
    for (auto known = m_known.begin(); known != m_known.end();) {
        const auto next = std::next(known);
        if (known->second.lifetimes.expired(now))
            loseKnown(known);
        known = next;
    }
}

// Example: ttl 100 s, spread 0, checked at heard + 92 s: the 80, 85 and 90 % points have passed,
// refreshesAsked becomes 3, and the socket appears once. The set also merges instances that share
// a socket.
std::set<int> ServiceInstanceAssembler::refreshesDue()
{
    const Clock::time_point now = m_now();
    std::set<int> sockets;
    for (auto &[key, known] : m_known) {
        for (RecordLife *life : {&known.lifetimes.ptr, &known.lifetimes.srv, &known.lifetimes.txt}) {
            // Refresh points that passed together (a long wait) are asked for once.
            bool due = false;
            for (auto when = life->nextRefresh(); when && *when <= now; when = life->nextRefresh()) {
                ++life->refreshesAsked;
                due = true;
            }
            if (due)
                sockets.insert(known.info.socket);
        }
    }
    return sockets;
}

// Because refreshesDue moves refreshesAsked on, the refresh points it handled no longer come back
// here, so a caller that sleeps until this deadline does not wake again for them.
std::optional<ServiceInstanceAssembler::Clock::time_point> ServiceInstanceAssembler::nextDeadline() const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&next](std::optional<Clock::time_point> when) {
        if (when && (!next || *when < *next))
            next = when;
    };
    for (const auto &[key, pending] : m_pending)
        consider(pending.lifetimes.nextDeadline(false));
    for (const auto &[key, known] : m_known)
        consider(known.lifetimes.nextDeadline(true));
    return next;
}

std::vector<std::string> ServiceInstanceAssembler::pendingKeys() const
{
    std::vector<std::string> keys;
    keys.reserve(m_pending.size());
    // Keys come out in the map's sorted order.
    for (const auto &[key, pending] : m_pending)
        keys.push_back(key);
    return keys;
}

std::vector<std::string> ServiceInstanceAssembler::knownKeys() const
{
    std::vector<std::string> keys;
    keys.reserve(m_known.size());
    for (const auto &[key, known] : m_known)
        keys.push_back(key);
    return keys;
}

bool ServiceInstanceAssembler::isInstanceOfBrowsedService(const std::string &name) const
{
    // The strict size check rules out a bare suffix. Example: suffix "._x._tcp.local." matches
    // "Robot._x._tcp.local." but not "._x._tcp.local.".
    return name.size() > m_instanceSuffix.size() && name.ends_with(m_instanceSuffix);
}

ServiceInstanceAssembler::Pending &ServiceInstanceAssembler::pendingEntry(const std::string &key)
{
    // An existing entry keeps its arrival number: hearing more records does not make it newer.
    const auto existing = m_pending.find(key);
    if (existing != m_pending.end())
        return existing->second;
    // A linear scan finds the smallest arrival, at most maxPendingDevices entries. m_arrivals is
    // shared with reportChanged, so the two paths order their entries against each other.
    if (m_pending.size() >= maxPendingDevices) {
        const auto oldest = std::min_element(m_pending.begin(), m_pending.end(), [](const auto &a, const auto &b) {
            return a.second.arrival < b.second.arrival;
        });
        m_pending.erase(oldest);
    }
    Pending &entry = m_pending[key];
    entry.arrival = ++m_arrivals;
    return entry;
}

ServiceInstanceAssembler::Known *ServiceInstanceAssembler::hearKnown(const std::string &key)
{
    const auto known = m_known.find(key);
    if (known == m_known.end())
        return nullptr;
    return &known->second;
}

void ServiceInstanceAssembler::loseKnown(std::map<std::string, Known>::iterator known)
{
    // The info is moved out before the erase, so the listener gets it after the entry is gone.
    const NetworkDeviceInfo lost = std::move(known->second.info);
    m_known.erase(known);
    if (m_listener != nullptr)
        m_listener->deviceLost(lost);
    // The listener is told of room again only when robots were left out since the list last had
    // room, and only once per fill. Left-out robots are not remembered.
    if (m_leavingOut && m_known.size() < maxKnownDevices) {
        m_leavingOut = false;
        qCInfo(lcServiceInstanceAssembler) << "The robot list has room again: robots left out are listed when they "
                                              "answer next";
        if (m_listener != nullptr)
            m_listener->leavingOut(false);
    }
}

void ServiceInstanceAssembler::leaveOut(const NetworkDeviceInfo &info)
{
    // Only the first robot left out in each fill is logged and reported; later ones are dropped
    // silently.
    if (m_leavingOut)
        return;
    m_leavingOut = true;
    qCWarning(lcServiceInstanceAssembler).noquote()
        << QStringLiteral("The robot list is full (%1 robots): %2 at %3 is left out, and so is every robot heard "
                          "after it until a listed robot leaves")
               .arg(QLocale(QLocale::English).toString(qulonglong(maxKnownDevices)))
               .arg(QString::fromUtf8(info.robotName()), QString::fromUtf8(info.address));
    if (m_listener != nullptr)
        m_listener->leavingOut(true);
}

} // namespace ostrel::infra
