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

QString NetworkDeviceManager::nameOf(const NetworkDeviceInfo &info)
{
    return NetworkDevice::fromBytes(info.robotName());
}

void NetworkDeviceManager::addOrUpdateDevice(const NetworkDeviceInfo &info)
{
    ++m_reportsApplied;
    const QString name = nameOf(info);
    if (NetworkDevice *device = m_byName.value(name)) {
        device->hear(info);
        m_lastReported[m_devices.indexOf(device)] = m_reportsApplied;
        return;
    }
    makeRoom();
    auto *device = new NetworkDevice(info, this);
    const int row = int(m_devices.size());
    beginInsertRows(QModelIndex(), row, row);
    m_devices.append(device);
    m_lastReported.append(m_reportsApplied);
    m_names.append(name);
    m_byName.insert(name, device);
    endInsertRows();
    emit deviceListUpdated();
}

void NetworkDeviceManager::removeOrUpdateDevice(const NetworkDeviceInfo &info)
{
    NetworkDevice *device = m_byName.value(nameOf(info));
    // A robot still heard from another address stays listed with that address.
    if (device == nullptr || device->forget(info))
        return;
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
    m_byName.remove(m_names.takeAt(row));
    endRemoveRows();
    device->deleteLater();
    emit deviceListUpdated();
}
