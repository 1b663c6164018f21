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
    m_heard.append({info.family, fromBytes(info.address)});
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
    const auto take = [this](QString &member, const QString &value, void (NetworkDevice::*changed)()) {
        if (member == value)
            return;
        member = value;
        emit(this->*changed)();
    };
    take(m_serial, fromBytes(info.txtValue("ostrel_device_serial")), &NetworkDevice::serialUpdated);
    take(m_servicename, fromBytes(info.servicename), &NetworkDevice::servicenameUpdated);
    take(m_devicetype, fromBytes(info.txtValue("ostrel_device_type")), &NetworkDevice::devicetypeUpdated);
    take(m_hostname, fromBytes(info.hostname), &NetworkDevice::hostnameUpdated);
    if (m_port != info.port) {
        m_port = info.port;
        emit portUpdated();
    }
    const HeardAddress heard{info.family, fromBytes(info.address)};
    m_heard.removeAll(heard);
    m_heard.append(heard);
    setAddress(heard.family, heard.address);
}

bool NetworkDevice::forget(const NetworkDeviceInfo &info)
{
    if (m_heard.removeAll(HeardAddress{info.family, fromBytes(info.address)}) == 0 || m_heard.isEmpty())
        return !m_heard.isEmpty(); // the last address goes with the device
    const QString shown = latestAddress(info.family);
    if (shown != (info.family == AddressFamily::IPv4 ? m_addressv4 : m_addressv6))
        setAddress(info.family, shown);
    return !m_heard.isEmpty();
}

QString NetworkDevice::latestAddress(AddressFamily family) const
{
    for (auto heard = m_heard.crbegin(); heard != m_heard.crend(); ++heard) {
        if (heard->family == family)
            return heard->address;
    }
    return QString();
}

void NetworkDevice::setAddress(AddressFamily family, const QString &address)
{
    switch (family) {
    case AddressFamily::IPv4:
        m_addressv4 = address;
        emit addressV4Updated();
        break;
    case AddressFamily::IPv6:
        m_addressv6 = address;
        emit addressV6Updated();
        break;
    }
}
