#include "NetworkDevice.h"

#include "TerminalConsole.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

Q_LOGGING_CATEGORY(lcNetworkDevice, "Wayvane.NetworkDevice")

using ostrel::infra::AddressFamily;
using ostrel::infra::NetworkDeviceInfo;

namespace {

// Why a user name cannot be handed to ssh, or nothing: a name that ssh would read as
// an option, or that holds blanks or control characters, is no user name.
QString userNameRefusal(const QString &username)
{
    if (username.startsWith(QLatin1Char('-')))
        return NetworkDevice::tr("A user name cannot start with \"-\": ssh would take it for an option.");
    if (std::any_of(username.begin(), username.end(),
                    [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }))
        return NetworkDevice::tr("A user name cannot hold blanks or control characters.");
    return {};
}

} // namespace

QString NetworkDevice::fromBytes(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

NetworkDevice::NetworkDevice(const NetworkDeviceInfo &info, QObject *parent)
    : QObject(parent)
    , m_serial(fromBytes(info.txtValue("ostrel_device_serial")))
    , m_servicename(fromBytes(info.servicename))
    , m_devicetype(fromBytes(info.txtValue("ostrel_device_type")))
    , m_hostname(fromBytes(info.hostname))
    , m_port(info.port)
{
    if (info.family == AddressFamily::IPv4)
        m_addressv4 = fromBytes(info.address);
    else if (info.family == AddressFamily::IPv6)
        m_addressv6 = fromBytes(info.address);
    m_heard.append(heardFrom(info));
}

NetworkDevice::HeardAddress NetworkDevice::heardFrom(const NetworkDeviceInfo &info)
{
    return {info.family,
            fromBytes(info.address),
            fromBytes(info.txtValue("ostrel_device_serial")),
            fromBytes(info.servicename),
            fromBytes(info.txtValue("ostrel_device_type")),
            fromBytes(info.hostname),
            info.port};
}

QString NetworkDevice::launchSSH(const QString &username)
{
    const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
    if (ssh.isEmpty()) {
        const QString reason = QStringLiteral("Could not find ssh executable");
        qCritical().noquote() << reason;
        return reason;
    }
    if (const QString refused = userNameRefusal(username); !refused.isEmpty()) {
        qCritical() << "Refusing to start ssh with the user name" << username;
        return refused;
    }
    const QString address = m_addressv6.isEmpty() ? m_addressv4 : m_addressv6;
    const QString target = username.isEmpty() ? address : username + QLatin1Char('@') + address;
    const QStringList arguments{target, QStringLiteral("-p") + QString::number(m_port)};
    const QString title = QStringLiteral("SSH session with ") + shownHostname() + QLatin1Char('(') + shownSerial()
                          + QLatin1Char(')');

    const auto console = TerminalConsole::forProgram(title, ssh, arguments);
    if (!console) {
        const QString reason =
            QStringLiteral("Could not find a terminal emulator (x-terminal-emulator or xterm) for the SSH session");
        qCritical().noquote() << reason;
        return reason;
    }
    auto *process = new QProcess(this);
    process->setProgram(console->program);
    process->setArguments(console->arguments);
    qCDebug(lcNetworkDevice) << "Launching SSH shell with command:" << console->program
                             << console->arguments.join(QLatin1Char(' '));
    if (!process->startDetached()) {
        qCritical() << "Could not start" << console->program << "for the SSH session";
        return tr("The terminal for the SSH session could not be started.");
    }
    return {};
}

bool NetworkDevice::sameWithoutAddress(const NetworkDeviceInfo *info) const
{
    return info != nullptr && m_serial == fromBytes(info->txtValue("ostrel_device_serial"))
           && m_servicename == fromBytes(info->servicename) && m_hostname == fromBytes(info->hostname)
           && m_port == info->port;
}

bool NetworkDevice::matches(const NetworkDeviceInfo &info) const
{
    if (!sameWithoutAddress(&info))
        return false;
    switch (info.family) {
    case AddressFamily::IPv4:
        return m_addressv4 == fromBytes(info.address);
    case AddressFamily::IPv6:
        return m_addressv6 == fromBytes(info.address);
    }
    return false;
}

void NetworkDevice::hear(const NetworkDeviceInfo &info)
{
    HeardAddress heard = heardFrom(info);
    if (const qsizetype known = indexOf(heard.family, heard.address); known >= 0)
        m_heard.removeAt(known);
    const AddressFamily family = heard.family;
    m_heard.append(std::move(heard));
    show(true, family);
}

bool NetworkDevice::forget(const NetworkDeviceInfo &info)
{
    const qsizetype known = indexOf(info.family, fromBytes(info.address));
    if (known < 0)
        return !m_heard.isEmpty();
    m_heard.removeAt(known);
    if (m_heard.isEmpty())
        return false; // the last address goes with the device
    show(false, info.family);
    return true;
}

QList<std::pair<AddressFamily, QString>> NetworkDevice::heardAddresses() const
{
    QList<std::pair<AddressFamily, QString>> addresses;
    for (const HeardAddress &heard : m_heard)
        addresses.append({heard.family, heard.address});
    return addresses;
}

qsizetype NetworkDevice::indexOf(AddressFamily family, const QString &address) const
{
    for (qsizetype i = 0; i < m_heard.size(); ++i) {
        if (m_heard[i].family == family && m_heard[i].address == address)
            return i;
    }
    return -1;
}

const NetworkDevice::HeardAddress *NetworkDevice::latest(AddressFamily family) const
{
    for (auto heard = m_heard.crbegin(); heard != m_heard.crend(); ++heard) {
        if (heard->family == family)
            return &*heard;
    }
    return nullptr;
}

void NetworkDevice::show(bool addressHeard, AddressFamily family)
{
    const HeardAddress *v4 = latest(AddressFamily::IPv4);
    const HeardAddress *v6 = latest(AddressFamily::IPv6);
    const auto take = [this](QString &member, const QString &value, void (NetworkDevice::*changed)()) {
        if (member == value)
            return;
        member = value;
        emit(this->*changed)();
    };
    const QString v4Address = v4 ? v4->address : QString();
    const QString v6Address = v6 ? v6->address : QString();
    // A family's address is said whenever it is heard, also when it stays the same.
    if (v4Address != m_addressv4 || (addressHeard && family == AddressFamily::IPv4)) {
        m_addressv4 = v4Address;
        emit addressV4Updated();
    }
    if (v6Address != m_addressv6 || (addressHeard && family == AddressFamily::IPv6)) {
        m_addressv6 = v6Address;
        emit addressV6Updated();
    }
    const HeardAddress *shown = v6 ? v6 : v4;
    if (shown == nullptr)
        return;
    take(m_serial, shown->serial, &NetworkDevice::serialUpdated);
    take(m_servicename, shown->servicename, &NetworkDevice::servicenameUpdated);
    take(m_devicetype, shown->devicetype, &NetworkDevice::devicetypeUpdated);
    take(m_hostname, shown->hostname, &NetworkDevice::hostnameUpdated);
    if (m_port != shown->port) {
        m_port = shown->port;
        emit portUpdated();
    }
}
