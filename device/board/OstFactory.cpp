#include "OstFactory.h"

#include "DatalinkManager.h"
#include "LibusbBackend.h"
#include "USBDataLink.h"
#include "UsbDiscovery.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>
#include <optional>

Q_LOGGING_CATEGORY(lcOstFactory, "Device.OstFactory")

OstFactory::OstFactory(QObject *parent, const OstFactorySettings &settings)
    : QObject(parent)
    , m_settings(settings)
{
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &OstFactory::handleReconnectTimerTimeOut);

    // Boards on USB are found by the discovery's own thread; each is handed over
    // here once its interface is claimed. Without libusb there are none.
    m_usbDiscovery = new UsbDiscovery(m_settings.usbBackend ? *m_settings.usbBackend : LibusbBackend::instance(),
                                      m_settings.usbTimings, this);
    connect(
        m_usbDiscovery, &UsbDiscovery::usbDatalinkReady, this,
        [this](USBDataLink *datalink) { createPendingDevice(datalink); }, Qt::DirectConnection);
}

OstFactory::~OstFactory()
{
    m_reconnectTimer.stop();
    disconnectAttempt();
    qDeleteAll(std::exchange(m_reconnects, {}));
    // Those who follow the selected board drop it before the boards go.
    if (m_selectedDevice) {
        m_selectedDevice = nullptr;
        emit SelectedDeviceChanged(nullptr);
        emit ActiveDeviceChanged(nullptr);
    }
    // The boards go first, while the USB event thread still delivers the end of
    // their transfers and the discovery releases each board; then the discovery.
    const QList<OstDevice *> boards = std::exchange(m_devices, {});
    m_deviceList.clear();
    qDeleteAll(boards);
    qDeleteAll(std::exchange(m_pendingDevices, {}));
    delete std::exchange(m_usbDiscovery, nullptr);
}

void OstFactory::setConnectionAttempt(bool attempt)
{
    if (attempt == m_connectionAttempt)
        return;
    m_connectionAttempt = attempt;
    emit ConnectionAttemptChanged(m_connectionAttempt);
}

void OstFactory::setConnectionAttemptAddress(const QString &address)
{
    if (address == m_connectionAttemptAddress)
        return;
    m_connectionAttemptAddress = address;
    emit ConnectionAttemptAddressChanged();
}

OstDevice *OstFactory::createPendingDevice(AbstractDataLink *datalink)
{
    auto *pending = new OstDevice(this, m_settings.linkTimings);
    connect(pending, &OstDevice::DeviceInfoUpdated, this, &OstFactory::ostDeviceConnectedCallback,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(pending, &OstDevice::RequestDeleteSelf, this, &OstFactory::removeDevice,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    pending->addDatalink(datalink);
    if (datalink->linkType() == AbstractDataLink::WiFi) {
        pending->setWifiPending(true);
        if (const QString address = datalink->boardLocation(); !address.isEmpty())
            m_pendingAddresses.insert(pending, address);
    }
    m_pendingDevices.append(pending);
    return pending;
}

void OstFactory::promoteToWIFIOstDevice(WifiDatalink *datalink)
{
    createPendingDevice(datalink);
}

void OstFactory::ostDeviceConnectedCallback(OstDevice *pending, OstDevice::DeviceType type,
                                            AbstractDataLink::LinkType linkType)
{
    const QString serial = pending->serialNumber();
    qCDebug(lcOstFactory) << "Device found:" << serial;
    const QString reachedAt = m_pendingAddresses.value(pending);
    if (!takeReconnectLink(pending, serial)) {
        // Another board than the lost one answered at its address: the link goes with
        // its pending device, and no board object is made for it.
        removeFromPending(pending);
        m_pendingAddresses.remove(pending);
        pending->deleteLater();
        return;
    }

    if (AbstractDataLink *datalink = pending->getDatalink(linkType)) {
        OstDevice *known = nullptr;
        for (OstDevice *device : std::as_const(m_devices)) {
            if (device->serialNumber() == serial) {
                known = device;
                break;
            }
        }
        if (known) {
            if (known->addDatalink(datalink) < 0) {
                qCWarning(lcOstFactory) << "The board" << serial << "has a" << AbstractDataLink::linkTypeName(linkType)
                                        << "link already; the new one is dropped";
            } else {
                qCDebug(lcOstFactory) << "Coupled";
                if (linkType == AbstractDataLink::WiFi && !reachedAt.isEmpty())
                    m_boardAddresses.insert(known, reachedAt);
            }
            if (takeAutoConnect(serial, linkType) && known->getActiveDatalink() == AbstractDataLink::None)
                known->setActiveDatalink(linkType);
        } else if (type == OstDevice::Zelto) {
            Zelto *board = adopt(pending);
            if (linkType == AbstractDataLink::WiFi && !reachedAt.isEmpty())
                m_boardAddresses.insert(board, reachedAt);
            if (takeAutoConnect(serial, linkType))
                board->setActiveDatalink(linkType);
            emit DeviceListChanged(m_deviceList);
        }
    }

    if (removeFromPending(pending)) {
        m_pendingAddresses.remove(pending);
        pending->deleteLater();
        qCDebug(lcOstFactory) << "removed from pending";
    }
    // Back at an address where another lost board is looked for: that board is looked
    // for where this one was, as the two may have changed places.
    if (linkType == AbstractDataLink::WiFi && !reachedAt.isEmpty())
        handOverReconnection(serial, reachedAt);
    // The board is back, by whichever way: nobody looks for it any more.
    if (std::ranges::any_of(std::as_const(m_devices),
                            [&serial](const OstDevice *device) { return device->serialNumber() == serial; }))
        endReconnectionsOf(serial);
    if (linkType == AbstractDataLink::WiFi)
        emit wifiConnectionEstablished();
}

// Whether a pending device may become a board: any may, but one made from the link of a
// reconnection only when it is a board that is looked for: the one that reconnection
// looks for (or it looked for whoever answers, a board that never said who it was), or
// another lost board. A reconnection whose link reached a board nobody looks for looks
// again.
bool OstFactory::takeReconnectLink(OstDevice *pending, const QString &serial)
{
    const auto found = m_reconnectLinks.constFind(pending);
    if (found == m_reconnectLinks.constEnd())
        return true;
    const ReconnectLink link = *found;
    m_reconnectLinks.erase(found);
    if (link.serial.isEmpty() || link.serial == serial) {
        if (link.reconnection && link.reconnection->serial().isEmpty()) {
            m_reconnects.removeOne(link.reconnection.data());
            delete link.reconnection.data();
            showAttempt();
        }
        return true;
    }
    if (reconnectionOf(serial)) {
        qCInfo(lcOstFactory).nospace() << "The board at " << m_pendingAddresses.value(pending) << " is " << serial
                                       << ", which is looked for as well: it is back";
        // The reconnection that reached it is handed over or ended once the board is in.
        return true;
    }
    qCInfo(lcOstFactory).nospace() << "The board at " << m_pendingAddresses.value(pending) << " is " << serial
                                   << ", not " << link.serial << ": it is let go, and " << link.serial
                                   << " is looked for again";
    if (link.reconnection)
        link.reconnection->lookAgain();
    return false;
}

BoardReconnect *OstFactory::reconnectionOf(const QString &serial) const
{
    if (serial.isEmpty())
        return nullptr;
    const auto found = std::ranges::find_if(std::as_const(m_reconnects),
                                            [&serial](const BoardReconnect *r) { return r->serial() == serial; });
    return found != m_reconnects.cend() ? *found : nullptr;
}

// The board with this serial is back at an address where another lost board was looked
// for. That board is not there now, and may be where this one was: it is looked for
// there from now on, by the reconnection that looked for this one.
void OstFactory::handOverReconnection(const QString &serial, const QString &reachedAt)
{
    const QHostAddress host(reachedAt.trimmed());
    BoardReconnect *own = reconnectionOf(serial);
    // Without a reconnection of its own, the board holds the address: the other is
    // looked for there again once it is free.
    if (!own)
        return;
    const auto there = std::ranges::find_if(std::as_const(m_reconnects), [&](const BoardReconnect *r) {
        return !r->serial().isEmpty() && r->serial() != serial && QHostAddress(r->address()) == host;
    });
    if (there == m_reconnects.cend())
        return;
    BoardReconnect *other = *there;
    qCInfo(lcOstFactory).nospace() << serial << " is back where " << other->serial()
                                   << " was looked for: " << other->serial() << " is looked for at " << own->address();
    own->lookFor(other->serial());
    for (ReconnectLink &link : m_reconnectLinks)
        if (link.reconnection == own)
            link.serial = other->serial();
    m_reconnects.removeOne(other);
    delete other;
    showAttempt();
}

void OstFactory::endReconnectionsOf(const QString &serial)
{
    const QList<BoardReconnect *> reconnections = m_reconnects;
    bool ended = false;
    for (BoardReconnect *reconnection : reconnections)
        if (reconnection->serial() == serial) {
            m_reconnects.removeOne(reconnection);
            delete reconnection;
            ended = true;
        }
    if (ended)
        showAttempt();
}

Zelto *OstFactory::adopt(OstDevice *pending)
{
    auto *board = new Zelto(pending, m_settings.board);
    m_devices.append(board);
    m_deviceList.append(board);
    connect(board, &OstDevice::FocusOnThisDevice, this, &OstFactory::setSelectedDevice);
    connect(board, &OstDevice::DeviceConnectStateUpdated, this, &OstFactory::deviceConnectionChanged);
    connect(board, &OstDevice::RequestDeleteSelf, this, &OstFactory::removeDevice, Qt::UniqueConnection);
    connect(board, &Zelto::IsConnectedSignal, this, &OstFactory::ostDeviceConnected, Qt::UniqueConnection);
    connect(this, &OstFactory::TempUploadFirmware, board, [board](QString fw) { board->tempUploadFirmware(QUrl(fw)); });
    connect(board, &OstDevice::AddToAutoConnectSignal, this, &OstFactory::addToAutoConnect, Qt::DirectConnection);
    // A board comes in while none is selected (the first, or after the selected one
    // left with no other connected): the screens show it.
    if (!m_selectedDevice)
        emit board->FocusOnThisDevice(board);
    return board;
}

bool OstFactory::removeFromPending(OstDevice *device)
{
    if (!m_pendingDevices.isEmpty())
        qCDebug(lcOstFactory) << "Pending devices:" << m_pendingDevices;
    return m_pendingDevices.removeOne(device);
}

void OstFactory::addToAutoConnect(OstDevice *device, AbstractDataLink::LinkType linkType)
{
    if (!m_autoConnectTable.contains(device->serialNumber()))
        m_autoConnectTable.insert(device->serialNumber(), linkType);
}

bool OstFactory::takeAutoConnect(const QString &serial, AbstractDataLink::LinkType linkType)
{
    const AbstractDataLink::LinkType remembered = m_autoConnectTable.value(serial, AbstractDataLink::None);
    if (linkType != remembered)
        return m_autoConnectState;
    m_autoConnectTable.remove(serial);
    return true;
}

void OstFactory::autoConnectUpdated(bool checked)
{
    if (checked == m_autoConnectState)
        return;
    m_autoConnectState = checked;
    emit AutoConnectStateChanged(m_autoConnectState);
}

void OstFactory::setSelectedDevice(OstDevice *device)
{
    if (device == m_selectedDevice)
        return;
    // Only a board of the list can be selected: anything else may be gone already.
    if (device && !m_devices.contains(device)) {
        qCWarning(lcOstFactory) << "Not a board of the device list:" << device;
        return;
    }
    if (userAttemptRuns())
        cancelUserAttempt();
    m_selectedDevice = device;
    emit SelectedDeviceChanged(m_selectedDevice);
    emitActiveDevice();
    showAttempt();
}

void OstFactory::deviceConnectionChanged(OstDevice *dev, bool isConnected)
{
    if (isConnected)
        qCInfo(lcOstFactory).noquote().nospace() << "Board " << dev->serialNumber() << " connected over "
                                                 << AbstractDataLink::linkTypeName(dev->getActiveDatalink());
    else
        qCInfo(lcOstFactory).noquote().nospace() << "Board " << dev->serialNumber() << " disconnected";
    if (dev == m_selectedDevice)
        emitActiveDevice();
    else if (isConnected && !m_selectedDevice)
        setSelectedDevice(dev);
}

OstDevice *OstFactory::connectedBoardOtherThan(const OstDevice *leaving) const
{
    for (Zelto *board : m_deviceList)
        if (board != leaving && board->isConnected() && !board->isLeaving())
            return board;
    return nullptr;
}

void OstFactory::emitActiveDevice()
{
    emit ActiveDeviceChanged(m_selectedDevice && m_selectedDevice->isConnected() ? m_selectedDevice : nullptr);
}

void OstFactory::removeDevice(OstDevice *dev)
{
    // A device asks more than once (its link drops, then its board is not
    // available); it is removed the first time.
    if (!m_devices.contains(dev) && !m_pendingDevices.contains(dev))
        return;
    if (m_deviceList.size() > 1)
        qCDebug(lcOstFactory) << " More than 1 dev";
    dev->setGone();

    // Another connected board is selected in its place, before anybody hears that the
    // board went, so that the screens never show no board while one is there.
    if (dev == m_selectedDevice) {
        m_selectedDevice = connectedBoardOtherThan(dev);
        emit SelectedDeviceChanged(m_selectedDevice);
        emitActiveDevice();
    }

    const QString address = reconnectAddress(dev);
    const std::optional<ReconnectLink> fromReconnection = m_reconnectLinks.contains(dev)
                                                              ? std::optional(m_reconnectLinks.take(dev))
                                                              : std::nullopt;
    m_devices.removeOne(dev);
    m_deviceList.removeIf([dev](const Zelto *board) { return board == dev; });
    emit DeviceListChanged(m_deviceList);
    removeFromPending(dev);
    m_pendingAddresses.remove(dev);
    m_boardAddresses.remove(dev);
    // Everybody has been told; the device goes with its transports, timers and ports.
    dev->deleteLater();

    if (fromReconnection) {
        // Whoever answered to the reconnection did not say who it is: the reconnection
        // that made it looks on.
        if (fromReconnection->reconnection)
            fromReconnection->reconnection->lookAgain();
    } else if (!address.isEmpty()) {
        reconnect(address, qobject_cast<Zelto *>(dev) ? dev->serialNumber() : QString());
    }
    showAttempt();
}

QString OstFactory::reconnectAddress(OstDevice *dev) const
{
    const bool lostWifiBoard = dev->getActiveDatalink() == AbstractDataLink::WiFi && dev->isReconnectAllowed();
    if (!lostWifiBoard && !dev->isWifiPending())
        return QString();
    QString address;
    if (dev->isWifiPending()) {
        qCDebug(lcOstFactory) << "device lost wifi connection before protocol connection was completed";
        address = m_pendingAddresses.value(dev);
    } else if (auto *board = qobject_cast<Zelto *>(dev)) {
        address = board->ipAddress();
        // Before the board has told its address, or while it knows none, it is looked
        // for where its link reached it.
        if (address.isEmpty() || address.contains(QLatin1String("0.0.0.0")))
            address = m_boardAddresses.value(dev);
    }
    if (address.isEmpty() || address.contains(QLatin1String("0.0.0.0")))
        address = m_settings.board.wifiLink.fallbackBoardAddress;
    return address;
}

// serial: the lost board's; empty for a board that never said who it was, which any
// board answering at the address ends.
void OstFactory::reconnect(const QString &address, const QString &serial)
{
    const QHostAddress host(address.trimmed());
    if (host.isNull()) {
        qCWarning(lcOstFactory) << "Not a board address, the board is not looked for again:" << address;
        return;
    }
    // A board that never said who it was is looked for at an address only where no
    // reconnection looks there already: the one who was there is the one looked for.
    const bool lookedForAlready = std::ranges::any_of(std::as_const(m_reconnects), [&](const BoardReconnect *r) {
        return serial.isEmpty() ? r->address() == host.toString() : r->serial() == serial;
    });
    // The user's own attempt looks for a board that never said who it was.
    if (lookedForAlready
        || (serial.isEmpty() && userAttemptRuns() && QHostAddress(m_connectionAttemptAddress.trimmed()) == host))
        return;
    qCInfo(lcOstFactory).noquote() << "Reconnect with" << host.toString();
    auto *reconnection = new BoardReconnect(host, serial, m_settings.board.wifiLink, m_settings.reconnectInterval,
                                            m_settings.reconnectLinks, this);
    reconnection->setHeldBack([this, host] { return addressIsLookedAtOrHeld(host); });
    connect(reconnection, &BoardReconnect::reached, this, &OstFactory::reconnectReached);
    m_reconnects.append(reconnection);
    if (!serial.isEmpty())
        replaceLooksForWhoeverAnswers(host, reconnection);
    reconnection->start();
}

// Whom the program looks for at an address is known now: a look there for whoever
// answers (a link lost before its board said who it was, which was this board) ends,
// and what it reached is taken only when it is this board.
void OstFactory::replaceLooksForWhoeverAnswers(const QHostAddress &host, BoardReconnect *named)
{
    const QList<BoardReconnect *> reconnections = m_reconnects;
    for (BoardReconnect *anonymous : reconnections) {
        if (!anonymous->serial().isEmpty() || anonymous->address() != host.toString())
            continue;
        for (ReconnectLink &link : m_reconnectLinks)
            if (link.reconnection == anonymous)
                link = {named, named->serial()};
        m_reconnects.removeOne(anonymous);
        delete anonymous;
    }
}

// The user's attempt at the address looks there already; a board whose Wi-Fi link
// stands at the address holds it, so the lost board is not there.
bool OstFactory::addressIsLookedAtOrHeld(const QHostAddress &host) const
{
    if (userAttemptRuns() && QHostAddress(m_connectionAttemptAddress.trimmed()) == host)
        return true;
    return std::ranges::any_of(std::as_const(m_devices), [&](OstDevice *board) {
        return board->getDatalink(AbstractDataLink::WiFi) && QHostAddress(m_boardAddresses.value(board)) == host;
    });
}

void OstFactory::reconnectReached(BoardReconnect *reconnection, AbstractDataLink *datalink)
{
    OstDevice *pending = createPendingDevice(datalink);
    // It is the lost board's once it has said who it is; until then its reconnection waits.
    m_reconnectLinks.insert(pending, {reconnection, reconnection->serial()});
    // Reported to the new device's manager, which then asks the board who it is.
    datalink->reportState();
}

QStringList OstFactory::reconnectingAddresses() const
{
    QStringList addresses;
    for (const BoardReconnect *reconnection : m_reconnects)
        addresses << reconnection->address();
    return addresses;
}

// The menu bar says "Attempting connection" for the user's attempt, and for a lost
// board looked for again while no board is selected; a selected board's line takes
// its place otherwise, while the lost boards are looked for all the same.
void OstFactory::showAttempt()
{
    if (userAttemptRuns()) {
        setConnectionAttempt(true);
        return;
    }
    if (!m_selectedDevice && !m_reconnects.isEmpty()) {
        setConnectionAttemptAddress(m_reconnects.constLast()->address());
        setConnectionAttempt(true);
        return;
    }
    setConnectionAttempt(false);
}

void OstFactory::insertNetworkOstDevice(QString hostAdress)
{
    if (m_attempt) {
        qCDebug(lcOstFactory) << "could not attempt new connection, connection attempt is still active";
        return;
    }
    const QHostAddress address(hostAdress.trimmed());
    if (address.isNull()) {
        qCWarning(lcOstFactory) << "Not a board address, no connection attempted:" << hostAdress;
        showAttempt();
        return;
    }
    // A reconnection to this address waits while the user's attempt looks there.
    auto *datalink = new WifiDatalink(this, address, true, true, m_settings.board.wifiLink);
    setConnectionAttemptAddress(hostAdress.trimmed());
    m_attempt = datalink;
    setConnectionAttempt(true);
    connect(datalink, &WifiDatalink::aboutToBeDeleted, this, &OstFactory::connectionAttemptFailed);
    connect(datalink, &WifiDatalink::connectionSuccesful, this, &OstFactory::connectionAttemptCompleted);
    connect(datalink, &AbstractDataLink::datalinkStateSignal, this, &OstFactory::connectionAttemptStateChanged);
    datalink->initialise();
}

void OstFactory::connectionAttemptStateChanged(AbstractDataLink::LinkType, AbstractDataLink::DatalinkState state)
{
    qCDebug(lcOstFactory) << "connection state changed";
    if (state == AbstractDataLink::Invalid) {
        qCDebug(lcOstFactory) << "state invalid";
        connectionAttemptFailed();
    }
}

void OstFactory::connectionAttemptCompleted()
{
    qCDebug(lcOstFactory) << "connection succeeded";
    if (m_attempt) {
        qCDebug(lcOstFactory) << "promoting to ostdevice from wifi";
        WifiDatalink *datalink = m_attempt;
        disconnectAttempt();
        m_attempt = nullptr;
        promoteToWIFIOstDevice(datalink);
        // Reported to the new device's manager, which then asks the board who it is.
        datalink->connected();
    }
    showAttempt();
}

void OstFactory::connectionAttemptFailed()
{
    qCDebug(lcOstFactory) << "connection attempt failed";
    dropAttempt();
    setConnectionAttempt(false);
    if (m_reconnectTimer.isActive())
        return;
    qCDebug(lcOstFactory) << "retrying to connect with: " << m_connectionAttemptAddress;
    m_reconnectTimer.start(m_settings.reconnectInterval);
    setConnectionAttempt(true);
}

void OstFactory::handleReconnectTimerTimeOut()
{
    m_reconnectTimer.stop();
    insertNetworkOstDevice(m_connectionAttemptAddress);
}

void OstFactory::disconnectAttempt()
{
    if (!m_attempt)
        return;
    disconnect(m_attempt, &WifiDatalink::aboutToBeDeleted, this, &OstFactory::connectionAttemptFailed);
    disconnect(m_attempt, &WifiDatalink::connectionSuccesful, this, &OstFactory::connectionAttemptCompleted);
    disconnect(m_attempt, &AbstractDataLink::datalinkStateSignal, this, &OstFactory::connectionAttemptStateChanged);
}

// Cuts the attempt's ties and deletes its datalink while nobody else has taken it.
void OstFactory::dropAttempt()
{
    disconnectAttempt();
    if (m_attempt && m_attempt->parent() == this)
        m_attempt->deleteLater();
    m_attempt = nullptr;
}

void OstFactory::cancelConnectionAttempt()
{
    qCDebug(lcOstFactory) << "cancel connection command Ostfactory";
    // With no board selected and no attempt of the user's, the menu bar named the lost
    // board looked for last: the user ends the look for that one, and the others are
    // looked for on, the next one named.
    if (!userAttemptRuns() && !m_selectedDevice && !m_reconnects.isEmpty()) {
        BoardReconnect *named = m_reconnects.takeLast();
        qCInfo(lcOstFactory).noquote() << "No longer looking for"
                                       << (named->serial().isEmpty() ? "the board" : named->serial()) << "at"
                                       << named->address();
        delete named;
    }
    cancelUserAttempt();
    showAttempt();
}

void OstFactory::cancelUserAttempt()
{
    if (!m_attempt) {
        qCDebug(lcOstFactory) << "stopped reconnect Timer";
        m_reconnectTimer.stop();
        setConnectionAttempt(false);
        return;
    }
    if (m_attempt->parent() == this) {
        dropAttempt();
        setConnectionAttempt(false);
        qCDebug(lcOstFactory) << "cancelling attempt from ostfactory";
        return;
    }
    // The datalink belongs to a device already: it is ended, and its failure must not
    // start a new attempt.
    disconnectAttempt();
    std::exchange(m_attempt, nullptr)->invalidate();
    setConnectionAttempt(false);
    qCDebug(lcOstFactory) << "cancelling attempt by ostdevice through invalidation";
}
