#pragma once

#include "DeviceDiscovery.h"
#include "DeviceDiscoveryListener.h"
#include "DiscoveryReportQueue.h"
#include "NetworkDevice.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QQmlListProperty>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

// The robots that multicast DNS finds on the local networks: a list model for QML, one
// row per robot with its NetworkDevice in the role "modelData", and the same devices as
// a list property. Discovery runs from construction to destruction; found and lost
// robots arrive on the discovery thread and are handed over in batches to this object's
// thread, where the list and its devices are kept.
//
// Anyone on the network can announce robots. A burst is worked off in short slices
// between which the thread gets back to its other events, and the list holds at most
// `capacity` robots: beyond it the robot reported longest ago leaves first.
class NetworkDeviceManager : public QAbstractListModel, public ostrel::infra::DeviceDiscoveryListener
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<NetworkDevice> devices READ devices NOTIFY deviceListUpdated FINAL)

public:
    // The most robots listed at a time.
    static constexpr int capacity = 1000;
    // The longest stretch the list's thread spends on reports before it lets other
    // events in.
    static constexpr int sliceMs = 5;

    enum Role { DeviceRole = Qt::UserRole + 1 };

    // Builds the discovery engine for a listener; may return none.
    using DiscoveryFactory =
        std::function<std::unique_ptr<ostrel::infra::DeviceDiscovery>(ostrel::infra::DeviceDiscoveryListener *)>;

    explicit NetworkDeviceManager(QObject *parent = nullptr);
    // For tests and tools that bring their own engine (or none).
    explicit NetworkDeviceManager(const DiscoveryFactory &discovery, QObject *parent = nullptr);
    ~NetworkDeviceManager() override;

    // Read-only: the list changes only with what discovery reports.
    QQmlListProperty<NetworkDevice> devices();
    const QList<NetworkDevice *> &deviceList() const { return m_devices; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Browses for SSH servers: the question for "_ssh._tcp.local" records of type PTR.
    static ostrel::infra::BrowseQuery sshBrowseQuery();

    void deviceFound(ostrel::infra::NetworkDeviceInfo info) override;
    void deviceLost(ostrel::infra::NetworkDeviceInfo info) override;

signals:
    void deviceListUpdated();

private:
    // What makes two reports the same robot, whatever address they came from.
    struct Identity
    {
        QString serial;
        QString servicename;
        QString hostname;
        uint port = 0;

        friend bool operator==(const Identity &, const Identity &) = default;
        friend size_t qHash(const Identity &identity, size_t seed = 0)
        {
            return qHashMulti(seed, identity.serial, identity.servicename, identity.hostname, identity.port);
        }
    };
    static Identity identityOf(const NetworkDevice &device);
    static Identity identityOf(const ostrel::infra::NetworkDeviceInfo &info);

    void report(DiscoveryReportQueue::Report report);
    void takeReports();
    void applySlice();
    void addOrUpdateDevice(const ostrel::infra::NetworkDeviceInfo &info);
    void removeOrUpdateDevice(const ostrel::infra::NetworkDeviceInfo &info);
    void removeDevice(qsizetype row);
    void makeRoom();

    QList<NetworkDevice *> m_devices; // the rows, in the order found
    QList<quint64> m_lastReported;    // per row: when the robot was last reported found
    QHash<Identity, NetworkDevice *> m_byIdentity;
    quint64 m_reportsApplied = 0;
    DiscoveryReportQueue m_incoming;
    std::deque<DiscoveryReportQueue::Report> m_backlog; // taken in, not yet applied
    QTimer m_nextSlice;
    std::unique_ptr<ostrel::infra::DeviceDiscovery> m_discovery;
};
