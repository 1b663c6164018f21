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
#include <vector>

// The robots that multicast DNS finds on the local networks: a list model for QML, one
// row per robot with its NetworkDevice in the role "modelData", and the same devices as
// a list property. A robot is one row by its name and serial, whatever addresses it is
// heard from: two robots built from one image carry one name, but never one serial. It
// stays listed while any of its addresses still announces it; each address keeps what it
// announces, and an address that announces another serial moves to that robot's row.
// Discovery runs from construction to destruction; found and lost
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
    // Robots that answer are being left out because discovery's list is full.
    Q_PROPERTY(bool robotsLeftOut READ robotsLeftOut NOTIFY robotsLeftOutChanged FINAL)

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
    void leavingOut(bool leaving) override;

    bool robotsLeftOut() const { return m_robotsLeftOut; }

signals:
    void deviceListUpdated();
    void robotsLeftOutChanged();

private:
    void report(DiscoveryReportQueue::Report report);
    void takeReports();
    void applySlice();
    void addOrUpdateDevice(const ostrel::infra::NetworkDeviceInfo &info);
    void removeOrUpdateDevice(const ostrel::infra::NetworkDeviceInfo &info);
    // Which row a record belongs to, and which of the robot's addresses it is.
    static QString robotKeyOf(const ostrel::infra::NetworkDeviceInfo &info);
    static QString addressKeyOf(const ostrel::infra::NetworkDeviceInfo &info);
    static QString addressKey(const QString &name, ostrel::infra::AddressFamily family, const QString &address);
    void removeDevice(qsizetype row);
    void makeRoom();

    QList<NetworkDevice *> m_devices; // the rows, in the order found
    QList<quint64> m_lastReported;    // per row: when the robot was last reported found
    QList<QString> m_robotKeys;       // per row: the robot's name and serial
    QList<QString> m_names;           // per row: the robot's name
    QHash<QString, NetworkDevice *> m_byRobot;
    // The row that holds each address of a name: one address announces one robot.
    QHash<QString, NetworkDevice *> m_byAddress;
    quint64 m_reportsApplied = 0;
    DiscoveryReportQueue m_incoming;
    // Taken in, not yet applied: the batches as they were handed over (a burst's batch
    // is not copied report by report), and how far the first one is applied.
    std::deque<std::vector<DiscoveryReportQueue::Report>> m_backlog;
    std::size_t m_backlogApplied = 0;
    QTimer m_nextSlice;
    bool m_robotsLeftOut = false;
    std::unique_ptr<ostrel::infra::DeviceDiscovery> m_discovery;
};
