#pragma once

#include "NetworkDeviceInfo.h"
#include "ShownText.h"

#include <QList>
#include <QObject>
#include <QString>

// One robot found on the network: its identity, its IPv4 and IPv6 addresses and its
// SSH port. Created and updated by NetworkDeviceManager only.
class NetworkDevice : public QObject
{
    Q_OBJECT
    // The robot names itself: QML gets the names with their format characters escaped
    // (ShownText), so that none turns around what the screen shows, each an isolated
    // run that reads as it was written.
    Q_PROPERTY(QString serial READ shownSerial NOTIFY serialUpdated FINAL)
    Q_PROPERTY(QString servicename READ shownServicename NOTIFY servicenameUpdated FINAL)
    Q_PROPERTY(QString devicetype READ shownDevicetype NOTIFY devicetypeUpdated FINAL)
    Q_PROPERTY(QString hostname READ shownHostname NOTIFY hostnameUpdated FINAL)
    Q_PROPERTY(QString addressv4 READ addressv4 NOTIFY addressV4Updated FINAL)
    Q_PROPERTY(QString addressv6 READ addressv6 NOTIFY addressV6Updated FINAL)
    Q_PROPERTY(uint port READ port NOTIFY portUpdated FINAL)

public:
    NetworkDevice(const ostrel::infra::NetworkDeviceInfo &info, QObject *parent);

    // The discovery's texts (names, addresses, TXT values) arrive as UTF-8 bytes.
    static QString fromBytes(const std::string &bytes);

    QString serial() const { return m_serial; }
    QString servicename() const { return m_servicename; }
    QString devicetype() const { return m_devicetype; }
    QString hostname() const { return m_hostname; }
    QString addressv4() const { return m_addressv4; }
    QString addressv6() const { return m_addressv6; }
    uint port() const { return m_port; }
    QString shownSerial() const { return ShownText::isolated(ShownText::visible(m_serial)); }
    QString shownServicename() const { return ShownText::isolated(ShownText::visible(m_servicename)); }
    QString shownDevicetype() const { return ShownText::isolated(ShownText::visible(m_devicetype)); }
    QString shownHostname() const { return ShownText::isolated(ShownText::visible(m_hostname)); }

    // Opens a console window running ssh to the robot (the IPv6 address when it has
    // one), as username when one is given. Empty when the console was started, else
    // why it was not, for the user: no ssh, no terminal, or a user name that ssh would
    // take for something else.
    Q_INVOKABLE QString launchSSH(const QString &username);

    // The same robot, whatever address the record came from.
    Q_INVOKABLE bool sameWithoutAddress(const ostrel::infra::NetworkDeviceInfo *info) const;
    // The same robot at the same address of the record's family.
    bool matches(const ostrel::infra::NetworkDeviceInfo &info) const;

    // The manager keeps the device up to date with what each address announces. A
    // robot may be heard from several addresses, each with a record of its own: each
    // family shows the address heard most recently of those still announcing, and the
    // names, type and port shown are what the address SSH goes to (the IPv6 one when
    // there is one) announces.
    // Keeps the record's address with what it announces (its family's address signal
    // always, the others only on a change).
    void hear(const ostrel::infra::NetworkDeviceInfo &info);
    // The robot is no longer heard from the record's address; false when no address
    // is left.
    bool forget(const ostrel::infra::NetworkDeviceInfo &info);
    // The addresses it is heard from, oldest first.
    QList<std::pair<ostrel::infra::AddressFamily, QString>> heardAddresses() const;

signals:
    void serialUpdated();
    void servicenameUpdated();
    void devicetypeUpdated();
    void hostnameUpdated();
    void addressV4Updated();
    void addressV6Updated();
    void portUpdated();

private:
    // What one address announces.
    struct HeardAddress
    {
        ostrel::infra::AddressFamily family;
        QString address;
        QString serial;
        QString servicename;
        QString devicetype;
        QString hostname;
        uint port = 0;
    };

    static HeardAddress heardFrom(const ostrel::infra::NetworkDeviceInfo &info);
    qsizetype indexOf(ostrel::infra::AddressFamily family, const QString &address) const;
    const HeardAddress *latest(ostrel::infra::AddressFamily family) const;
    // Shows the latest address of each family and what the one SSH goes to announces.
    void show(bool addressHeard, ostrel::infra::AddressFamily family);

    QList<HeardAddress> m_heard; // oldest first
    QString m_serial;
    QString m_servicename;
    QString m_devicetype;
    QString m_hostname;
    QString m_addressv4;
    QString m_addressv6;
    uint m_port = 0;
};
