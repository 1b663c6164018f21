#include "NetworkDeviceManager.h"

#include <QElapsedTimer>

#include <algorithm>
#include <iterator>

using ostrel::infra::BrowseQuery;
using ostrel::infra::DeviceDiscovery;
using ostrel::infra::DeviceDiscoveryListener;
using ostrel::infra::NetworkDeviceInfo;

NetworkDeviceManager::NetworkDeviceManager(QObject *parent)
    : NetworkDeviceManager(
        [](DeviceDiscoveryListener *listener) { return std::make_unique<DeviceDiscovery>(listener, sshBrowseQuery()); },
        parent)
{
}

NetworkDeviceManager::NetworkDeviceManager(const DiscoveryFactory &discovery, QObject *parent)
    : QAbstractListModel(parent)
{
    m_nextSlice.setSingleShot(true);
    m_nextSlice.setInterval(0);
    connect(&m_nextSlice, &QTimer::timeout, this, &NetworkDeviceManager::applySlice);
    if (discovery)
        m_discovery = discovery(this);
    if (m_discovery)
        m_discovery->start();
}

NetworkDeviceManager::~NetworkDeviceManager()
{
    // The discovery thread is ended before anything it could call into goes away.
    m_discovery.reset();
}

BrowseQuery NetworkDeviceManager::sshBrowseQuery()
{
    return BrowseQuery{ostrel::infra::mdns::typePtr, "_ssh._tcp.local"};
}

QQmlListProperty<NetworkDevice> NetworkDeviceManager::devices()
{
    const auto count = [](QQmlListProperty<NetworkDevice> *list) {
        return static_cast<NetworkDeviceManager *>(list->object)->m_devices.size();
    };
    const auto at = [](QQmlListProperty<NetworkDevice> *list, qsizetype index) {
        return static_cast<NetworkDeviceManager *>(list->object)->m_devices.value(index);
    };
    return QQmlListProperty<NetworkDevice>(this, nullptr, count, at);
}

int NetworkDeviceManager::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_devices.size());
}

QVariant NetworkDeviceManager::data(const QModelIndex &index, int role) const
{
    if (role != DeviceRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return QVariant::fromValue(m_devices.at(index.row()));
}

QHash<int, QByteArray> NetworkDeviceManager::roleNames() const
{
    return {{DeviceRole, QByteArrayLiteral("modelData")}};
}

void NetworkDeviceManager::deviceFound(NetworkDeviceInfo info)
{
    report({true, std::move(info)});
}

void NetworkDeviceManager::deviceLost(NetworkDeviceInfo info)
{
    report({false, std::move(info)});
}

// Called on the discovery thread, which ends before this object goes.
void NetworkDeviceManager::leavingOut(bool leaving)
{
    QMetaObject::invokeMethod(
        this,
        [this, leaving] {
            if (m_robotsLeftOut == leaving)
                return;
            m_robotsLeftOut = leaving;
            emit robotsLeftOutChanged();
        },
        Qt::QueuedConnection);
}

void NetworkDeviceManager::report(DiscoveryReportQueue::Report report)
{
    // One queued call per batch, not per robot: the rest of a burst joins the batch.
    if (m_incoming.push(std::move(report)))
        QMetaObject::invokeMethod(this, &NetworkDeviceManager::takeReports, Qt::QueuedConnection);
}

void NetworkDeviceManager::takeReports()
{
    std::vector<DiscoveryReportQueue::Report> batch = m_incoming.takeAll();
    if (!batch.empty())
        m_backlog.push_back(std::move(batch));
    // While a burst is worked off, its next slice is already due: one slice at a time.
    if (!m_nextSlice.isActive())
        applySlice();
}

void NetworkDeviceManager::applySlice()
{
    QElapsedTimer slice;
    slice.start();
    while (!m_backlog.empty() && slice.elapsed() < sliceMs) {
        const DiscoveryReportQueue::Report report = std::move(m_backlog.front()[m_backlogApplied]);
        if (++m_backlogApplied == m_backlog.front().size()) {
            m_backlog.pop_front();
            m_backlogApplied = 0;
        }
        if (report.found)
            addOrUpdateDevice(report.info);
        else
            removeOrUpdateDevice(report.info);
    }
    // The rest once the events that waited meanwhile have had their turn: timers as
    // well, which another posted call would not let in.
    if (!m_backlog.empty())
        m_nextSlice.start();
}

QString NetworkDeviceManager::robotKeyOf(const NetworkDeviceInfo &info)
{
    const QString name = NetworkDevice::fromBytes(info.robotName());
    // The name's length first: no name and serial read as another's.
    return QString::number(name.size()) + QLatin1Char(':') + name
           + NetworkDevice::fromBytes(info.txtValue("ostrel_device_serial"));
}

QString NetworkDeviceManager::addressKeyOf(const NetworkDeviceInfo &info)
{
    return addressKey(NetworkDevice::fromBytes(info.robotName()), info.family, NetworkDevice::fromBytes(info.address));
}

QString NetworkDeviceManager::addressKey(const QString &name, ostrel::infra::AddressFamily family,
                                         const QString &address)
{
    return QString::number(name.size()) + QLatin1Char(':') + name
           + (family == ostrel::infra::AddressFamily::IPv4 ? QLatin1Char('4') : QLatin1Char('6')) + address;
}

void NetworkDeviceManager::addOrUpdateDevice(const NetworkDeviceInfo &info)
{
    ++m_reportsApplied;
    const QString addressKey = addressKeyOf(info);
    NetworkDevice *device = m_byRobot.value(robotKeyOf(info));
    // The address announces another robot now: it leaves the row of the one before.
    if (NetworkDevice *before = m_byAddress.value(addressKey); before != nullptr && before != device)
        removeOrUpdateDevice(info);
    if (device != nullptr) {
        device->hear(info);
        m_byAddress.insert(addressKey, device);
        m_lastReported[m_devices.indexOf(device)] = m_reportsApplied;
        return;
    }
    makeRoom();
    device = new NetworkDevice(info, this);
    const int row = int(m_devices.size());
    beginInsertRows(QModelIndex(), row, row);
    m_devices.append(device);
    m_lastReported.append(m_reportsApplied);
    m_robotKeys.append(robotKeyOf(info));
    m_names.append(NetworkDevice::fromBytes(info.robotName()));
    m_byRobot.insert(m_robotKeys.last(), device);
    m_byAddress.insert(addressKey, device);
    endInsertRows();
    emit deviceListUpdated();
}

void NetworkDeviceManager::removeOrUpdateDevice(const NetworkDeviceInfo &info)
{
    const QString addressKey = addressKeyOf(info);
    NetworkDevice *device = m_byAddress.value(addressKey);
    if (device == nullptr)
        return;
    m_byAddress.remove(addressKey);
    // A robot still heard from another address stays listed with that address.
    if (!device->forget(info))
        removeDevice(m_devices.indexOf(device));
}

void NetworkDeviceManager::makeRoom()
{
    if (m_devices.size() < capacity)
        return;
    const auto longestUnseen = std::min_element(m_lastReported.cbegin(), m_lastReported.cend());
    removeDevice(std::distance(m_lastReported.cbegin(), longestUnseen));
}

void NetworkDeviceManager::removeDevice(qsizetype row)
{
    NetworkDevice *device = m_devices.at(row);
    beginRemoveRows(QModelIndex(), int(row), int(row));
    m_devices.removeAt(row);
    m_lastReported.removeAt(row);
    m_byRobot.remove(m_robotKeys.takeAt(row));
    // The addresses it still held (when the list makes room) go with it.
    const QString name = m_names.takeAt(row);
    for (const auto &[family, address] : device->heardAddresses()) {
        const QString key = addressKey(name, family, address);
        if (m_byAddress.value(key) == device)
            m_byAddress.remove(key);
    }
    endRemoveRows();
    device->deleteLater();
    emit deviceListUpdated();
}
