/*
 * Drives one board through its control channel: the constructor wires each control-channel reply
 * to a handler that caches the board's state and emits a change signal. Becoming connected opens
 * the error channel, asks for the versions at once, queues the other queries and starts a poll
 * timer; losing the connection resets that state and drops every on-demand service. The update,
 * monitoring, error-channel and file-control services are made only when the board replies that
 * one opened, and deleted when it replies that one closed. A firmware upload from a file first
 * takes m_updateClaim, then opens the update service if needed, and starts once the open reply
 * arrives; every path that ends the attempt releases the claim. Board messages from the error
 * channel become user notifications.
 */
#include "Zelto.h"

#include "AbstractExternalMonitor.h"
#include "DatalinkCommChannel.h"
#include "DatalinkManager.h"
#include "ErrorHandler.h"
#include "ExternalMode.h"
#include "FileControlChannel.h"
#include "ImportedFile.h"
#include "NumberLocale.h"
#include "SoftwareUpdate.h"
#include "WifiDatalink.h"
#include "ShownText.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

// Category of the debug and warning lines that this file writes.
Q_LOGGING_CATEGORY(lcZelto, "Device.Zelto")

namespace {

// Datalink channel ids handed to the control channel and error channel constructors.
constexpr DatalinkChannelId ControlChannelNumber = 1;
constexpr DatalinkChannelId ErrorChannelNumber = 6;
// The board reports from this level of its own messages on.
constexpr int ErrorChannelLogLevel = 2;
// A board clock that is off by more than this is set to the computer's time.
constexpr qint64 MaxClockDriftSeconds = 5;

// The control-channel queries sent right after the immediate ones when a board
// connects; queued, so that they go out once the immediate queries have left.
constexpr const char *DeferredConnectQueries[] = {
    "getFwImageDetails", "getExtModStatus", "getMscState",       "getAppStatus",
    "getDate",           "getWifiSettings", "getCurrentBuildID",
};

// The boot-state bits of the first byte of the image details.
namespace BootState {
// Tested against details.bytes[0] in setImageDetails; e.g. a byte of 0x24 sets InFirmware (0x04)
// and InFallback (0x20), and the others read false.
constexpr uint8_t InFirmware = 1 << 2;
constexpr uint8_t InRollback = 1 << 3;
constexpr uint8_t RolledBack = 1 << 4;
constexpr uint8_t InFallback = 1 << 5;
constexpr uint8_t InCrashLoop = 1 << 7;
} // namespace BootState

// Statuses after which appStateReceived closes monitoring and resets the monitor. Stopping counts
// here, although firmwareMayReplace does not accept it.
bool endsApplication(ControlChannel::AppStatus status)
{
    return status == ControlChannel::Stopped || status == ControlChannel::Crashed || status == ControlChannel::Killed
           || status == ControlChannel::Stopping;
}

// Title of a pushed notification; a level without a case gets an empty title.
QString notificationTitle(halvora::ErrorLevel level)
{
    switch (level) {
    case halvora::ErrorLevel::CriticalError:
        return QStringLiteral("Critical error received from Zelto");
    case halvora::ErrorLevel::Error:
        return QStringLiteral("Error received from Zelto");
    case halvora::ErrorLevel::Warning:
        return QStringLiteral("Warning received from Zelto");
    case halvora::ErrorLevel::Info:
        return QStringLiteral("Message received from Zelto");
    default:
        return QString();
    }
}

// A board message usually starts with a bracketed time stamp; the text is what follows it.
QString messageText(const QString &message)
{
    // E.g. "[12.345] Model started": the bracket is at index 7, mid(8) gives " Model started", and
    // the one leading space is dropped. A message without ']' is kept whole.
    const qsizetype bracket = message.indexOf(QLatin1Char(']'));
    QString text = bracket < 0 ? message : message.mid(bracket + 1);
    if (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    return text;
}

// The board's fields are read as local time; fields that form no valid date give an invalid
// QDateTime, which dateTimeReceived treats as an unset clock.
QDateTime boardClock(const ControlChannel::TimeDate &date)
{
    return QDateTime(QDate(date.year, date.month, date.day), QTime(date.hours, date.minutes, date.seconds),
                     Qt::LocalTime);
}

// The reverse of boardClock, for setDate; weekDay follows Qt's numbering, 1 for Monday to 7 for
// Sunday.
ControlChannel::TimeDate timeDateOf(const QDateTime &time)
{
    ControlChannel::TimeDate date;
    date.seconds = time.time().second();
    date.minutes = time.time().minute();
    date.hours = time.time().hour();
    date.day = time.date().day();
    date.month = time.date().month();
    date.year = time.date().year();
    date.weekDay = time.date().dayOfWeek();
    date.yearDay = time.date().dayOfYear();
    date.reserved = 0;
    return date;
}

// The pointer is taken by reference so that the member is already null before the service goes.
// With deleteLater, a service whose own signal is being handled is deleted only after control
// returns to the event loop. A null member is left alone.
template<typename Service>
void deleteService(Service *&service)
{
    if (service)
        std::exchange(service, nullptr)->deleteLater();
}

} // namespace

// The OstDevice part is built from the pending device. The control channel and external mode share
// that device's datalink manager, and the bridge's port comes from the settings.
Zelto::Zelto(OstDevice *pending, const ZeltoOptions &settings)
    : OstDevice(*pending)
    , m_settings(settings)
{
    DatalinkManager *manager = getDatalinkManager();
    // The control channel is made in the constructor and kept for the board's life; the destructor
    // and deleteZelto use it without making a new one.
    m_controlChannel = new ControlChannel(this, ControlChannelNumber, true, manager);
    m_externalMode = new ExternalMode(this, manager);
    m_externalMode->setPort(m_settings.externalModePort);
    // What a second bridge of this program on the same port names as the port's holder.
    const auto nameTheBridge = [this] {
        m_externalMode->setServedName(name().isEmpty() ? tr("board %1").arg(serialNumber()) : name());
    };
    // Called once here as well, so that the bridge has a name before either signal fires.
    nameTheBridge();
    connect(this, &OstDevice::NameChanged, this, nameTheBridge);
    connect(this, &OstDevice::SerialNumberChanged, this, nameTheBridge);

    // Every change of the connection state goes through deviceIsConnected, which starts or tears
    // down everything below.
    connect(this, &OstDevice::IsConnectedChanged, this, &Zelto::deviceIsConnected);
    connectControlChannel();
    connect(m_externalMode, &ExternalMode::extModServerStatusChanged, this, &Zelto::extModServerStatusChanged);

    // Started on connection with statusPollInterval, and stopped on disconnection and in the
    // destructor.
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &Zelto::pollZeltoState);
}

Zelto::~Zelto()
{
    // Listeners that saw the board connect hear that it is gone; they must not keep
    // the pointer.
    if (isConnected())
        emit IsConnectedSignal(this, false);
    // Stopped first, so that no poll can send a query while the control channel is being
    // disconnected.
    m_pollTimer->stop();
    m_controlChannel->disconnectDevice();
    // The bridge's port is free again at once, for the next board. The services go
    // with the board, as its children.
    m_externalMode->stopServer();
}

void Zelto::connectControlChannel()
{
    // All three MSC replies lead to the same handler, which keeps only whether the storage is
    // mounted.
    ControlChannel *control = m_controlChannel;
    connect(control, &ControlChannel::GetMscStateReceived, this, &Zelto::mscStatusReceived);
    connect(control, &ControlChannel::MscInsertReceived, this, &Zelto::mscStatusReceived);
    connect(control, &ControlChannel::MscEjectReceived, this, &Zelto::mscStatusReceived);
    connect(control, &ControlChannel::StartStopAppReceived, this, &Zelto::appStateReceived);
    connect(control, &ControlChannel::GetAppStatusReceived, this,
            [this](ControlChannel::ResponseCode response, ControlChannel::AppStatus status) {
                appStateReceived(response, status);
                // A status reply both updates the cached status and answers whoever waits in
                // m_appStatusQuestion. An error reply is handed on as an empty optional, since it
                // carries no status.
                m_appStatusQuestion.replyReceived(response == ControlChannel::Error
                                                      ? std::nullopt
                                                      : std::optional<ControlChannel::AppStatus>(status));
            });
    connect(control, &ControlChannel::GetExtModStatusReceived, this, &Zelto::extModStateReceived);
    connect(control, &ControlChannel::GetCurrentBuildIDReceived, this, &Zelto::currentBuildIDReceived);
    connect(control, &ControlChannel::GetFwVersionReceived, this, &Zelto::setVersionFW);
    connect(control, &ControlChannel::GetAppVersionReceived, this, &Zelto::setVersionApp);
    connect(control, &ControlChannel::GetExtendedAppVersionReceived, this, &Zelto::setExtendedVersionApp);
    connect(control, &ControlChannel::GetAppNameReceived, this, &Zelto::setNameApp);
    connect(control, &ControlChannel::GetESPVersionReceived, this, &Zelto::setVersionESP);
    connect(control, &ControlChannel::GetFwImageDetailsReceived, this, &Zelto::setImageDetails);
    connect(control, &ControlChannel::GetDateReceived, this, &Zelto::dateTimeReceived);
    connect(control, &ControlChannel::GetWifiIPReceived, this, &Zelto::setCurrentIP);
    connect(control, &ControlChannel::GetWifiAPInfoReceived, this, &Zelto::apInfoReceived);
    connect(control, &ControlChannel::GetWifiSettingsReceived, this, &Zelto::wifiSettingsReceived);
    connect(control, &ControlChannel::OpenCloseUpdateServiceReceived, this, &Zelto::handleUpdateServiceOpenedClosed);
    connect(control, &ControlChannel::OpenCloseMonitoringServiceReceived, this,
            &Zelto::handleMonitoringServiceOpenedClosed);
    connect(control, &ControlChannel::OpenCloseErrorChannelServiceReceived, this,
            &Zelto::handleErrorChannelServiceOpenedClosed);
    connect(control, &ControlChannel::OpenCloseFileControlServiceReceived, this, &Zelto::handleFileControlOpenedClosed);
}

void Zelto::queryVersions()
{
    // Six queries whose replies arrive in setVersionFW, setVersionESP, setVersionApp,
    // setExtendedVersionApp, setNameApp and currentBuildIDReceived. Called on connection, from the
    // poll while a version is unverified, and after an application binary is uploaded.
    m_controlChannel->getFirmwareVersion();
    m_controlChannel->getESPVersion();
    m_controlChannel->getAppVersion();
    m_controlChannel->getExtendedAppVersion();
    m_controlChannel->getAppName();
    m_controlChannel->getCurrentBuildID();
}

void Zelto::deviceIsConnected(bool isConnected)
{
    if (isConnected) {
        // The error channel is asked for first, so that board messages raised while the other
        // queries are answered can reach the user.
        openCloseErrorChannel(true);
        queryVersions();
        for (const char *query : DeferredConnectQueries) {
            // Counted as every status request is, so that its reply is known for its age.
            if (qstrcmp(query, "getAppStatus") == 0)
                QMetaObject::invokeMethod(this, &Zelto::requestAppStatus, Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(m_controlChannel, query, Qt::QueuedConnection);
        }
        m_pollTimer->start(m_settings.statusPollInterval);
        // Emitted only after every connect query is sent or queued.
        emit IsConnectedSignal(this, true);
        return;
    }

    resetExternalMonitor();
    // Set and announced even when it was Unknown already, so that listeners always see the
    // disconnection.
    m_appStatus = ControlChannel::Unknown;
    emit AppStatusChanged(m_appStatus);
    // Questions that wait for an app-status reply are dropped, since no reply will come over the
    // lost link.
    m_appStatusQuestion.reset();
    m_pollTimer->stop();
    m_externalMode->stopServer();
    // Lets the next connection report a bridge failure again.
    m_bridgeFailureSaid = false;
    // A firmware file chosen for this connection is not uploaded over a later one.
    m_pendingFirmwareFile.clear();
    // A claim this board held for a firmware upload does not outlast the link.
    m_updateClaim.release(this);
    emit IsConnectedSignal(this, false);
    // The services are dropped after the disconnection signal, and each one's null signal follows.
    dropOnDemandServices();
}

void Zelto::dropOnDemandServices()
{
    // Read before deleteService clears the members. The signals go out only once all four are
    // null, so that no listener can reach a service that is about to go.
    const bool hadUpdate = m_updateService, hadMonitor = m_externalMonitor, hadErrorChannel = m_errorChannel,
               hadFileControl = m_fileControl;
    deleteService(m_updateService);
    deleteService(m_externalMonitor);
    deleteService(m_errorChannel);
    deleteService(m_fileControl);
    // Those who took a service hear that it is gone.
    if (hadUpdate)
        emit UpdateServiceOpenedClosed(nullptr);
    if (hadMonitor)
        emit MonitoringOpenedClosed(nullptr);
    if (hadErrorChannel)
        emit ErrorChannelOpenedClosed(nullptr);
    if (hadFileControl)
        emit FileControlOpenedClosed(nullptr);
}

void Zelto::resetExternalMonitor()
{
    if (m_externalMonitor)
        m_externalMonitor->reset();
}

void Zelto::pollZeltoState()
{
    // Each tick sends the same set of queries, whose replies go through the handlers connected in
    // connectControlChannel.
    m_controlChannel->getMscState();
    requestAppStatus();
    m_controlChannel->getWifiIP();
    m_controlChannel->getWifiAPInfo();
    // The bridge follows the board's external mode: a model started after the board
    // connected gets its bridge, and a bridge stopped when its client left listens
    // again.
    m_controlChannel->getExtModStatus();
    // The versions start as "Undefined", so they are asked for every second until
    // the board reports both its firmware and its Wi-Fi module verified.
    if ((!firmwareVerified() && !getFirmwareVersion().isEmpty()) || (!m_espVerified && !m_versionESP.isEmpty()))
        queryVersions();
    // Asked again on each tick until a successful reply brings a non-empty build ID.
    if (m_buildID.isEmpty())
        m_controlChannel->getCurrentBuildID();
}

void Zelto::openCloseUpdateService(bool openService) const
{
    // Only a request: the service object is made or deleted in the handler of the board's reply.
    m_controlChannel->openCloseUpdateService(openService);
}

void Zelto::openCloseMonitoring(bool openService) const
{
    m_controlChannel->openCloseMonitoringService(openService);
}

void Zelto::openCloseErrorChannel(bool openService) const
{
    m_controlChannel->openCloseErrorChannelService(openService);
}

void Zelto::openCloseFileControl(bool openService) const
{
    m_controlChannel->openCloseFileControlService(openService);
}

void Zelto::setVersionFW(bool verified, QString versionNumber, int timeoutBootTime, int remainingTime)
{
    // The verified flag and version are stored by the base class; the boot timers go only to the
    // signal's listeners.
    setFirmwareState(verified, versionNumber);
    emit FirmwareStateReceived(verified, versionNumber, timeoutBootTime, remainingTime);
}

// The verified flag is not kept for the application version.
void Zelto::setVersionApp(bool, QString version)
{
    // The short version stands only for a board without an extended one.
    if (!m_hasExtendedAppVersion)
        storeVersionApp(version);
}

void Zelto::setExtendedVersionApp(bool, QString version)
{
    // An empty extended version marks the board as having none, so that later short versions are
    // stored again. An extended version overrides a short one whichever arrives first.
    m_hasExtendedAppVersion = !version.isEmpty();
    if (m_hasExtendedAppVersion)
        storeVersionApp(version);
}

void Zelto::storeVersionApp(const QString &version)
{
    // Emits only on a change, for replies and the property setter alike.
    if (version == m_versionApp)
        return;
    m_versionApp = version;
    emit VersionAppChanged(m_versionApp);
}

void Zelto::setVersionAppProperty(QString version)
{
    // The property setter goes through the same change check as the replies.
    storeVersionApp(version);
}

void Zelto::setNameApp(QString appName)
{
    // Stored and announced on each reply, changed or not.
    m_nameApp = appName;
    emit NameAppChanged(m_nameApp);
}

void Zelto::setVersionESP(bool verified, QString versionNumber)
{
    // Reached from both control-channel replies and the update service; both signals go out every
    // time.
    m_espVerified = verified;
    m_versionESP = versionNumber;
    emit VersionESPChanged(m_versionESP);
    emit FirmwareWirelessReceived(m_espVerified, m_versionESP);
}

void Zelto::setVersionESPProperty(QString version)
{
    // Unlike setVersionESP, this setter leaves m_espVerified as it is.
    if (version == m_versionESP)
        return;
    m_versionESP = version;
    emit VersionESPChanged(m_versionESP);
}

void Zelto::setImageDetails(ControlChannel::ResponseCode response, ControlChannel::ImageDetails details)
{
    // A failed reply leaves the previous boot-state flags as they were.
    if (response != ControlChannel::Success)
        return;
    const uint8_t state = details.bytes[0];
    m_isInFirmware = state & BootState::InFirmware;
    m_isInRollback = state & BootState::InRollback;
    m_hasRolledBack = state & BootState::RolledBack;
    m_isInFallback = state & BootState::InFallback;
    m_isInCrashLoop = state & BootState::InCrashLoop;
    // Emitted on each successful reply, and postBootError runs each time, so a board stuck in such
    // a state posts its message once per image-details reply.
    emit RunModeChanged();
    postBootError();
}

void Zelto::postBootError()
{
    QString message;
    // One message at most, by priority: fallback, then crash loop, then rollback.
    if (m_isInFallback)
        message = tr("Zelto has started in fallback mode. This mode is only activated when an unrecoverable crash "
                     "has occurred. The fallback mode can be used to recover the latest firmware. All other "
                     "functionalities are disabled.");
    else if (m_isInCrashLoop)
        message = tr("Zelto has disabled the running of the model due to a crash loop. Try uploading a new model.");
    else if (m_isInRollback || m_hasRolledBack)
        message = tr("The Zelto has been rolled back to the previously installed firmware due to malfunctioning "
                     "firmware. Retry updating the firmware again.");
    if (message.isEmpty())
        return;
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Error, AbstractNotification::Device,
                                         tr("Zelto boot error"), message, serialNumber(),
                                         QDateTime::currentDateTimeUtc());
}

void Zelto::mscStatusReceived(ControlChannel::ResponseCode response, ControlChannel::MSCStatus status)
{
    if (response == ControlChannel::Error) {
        qCDebug(lcZelto) << "Error receiving msc state";
        return;
    }
    // Only AlreadyMounted counts as mounted; any other status counts as not mounted.
    const bool mounted = status == ControlChannel::AlreadyMounted;
    if (mounted == m_zeltoMscState)
        return;
    m_zeltoMscState = mounted;
    emit MscStatusChanged(m_zeltoMscState);
}

void Zelto::appStateReceived(ControlChannel::ResponseCode response, ControlChannel::AppStatus status)
{
    if (response == ControlChannel::Error) {
        qCDebug(lcZelto) << "Error receiving app state";
        return;
    }
    // The monitoring service is closed or reopened only when the status changes, not on a repeat
    // reply.
    if (status != m_appStatus) {
        if (endsApplication(status)) {
            openCloseMonitoring(false);
            resetExternalMonitor();
        } else if (status == ControlChannel::Running && m_externalMonitor) {
            // A monitor made while nothing ran asked a model that was not there yet; the
            // service opening again starts it on the model that runs now.
            openCloseMonitoring(true);
        }
        m_appStatus = status;
        emit AppStatusChanged(m_appStatus);
    }
    // Emitted for each reply that is not an error, changed or not, so that a listener knows a
    // reply came.
    emit AppStatusReported(m_appStatus);
}

void Zelto::requestAppStatus()
{
    // The request is marked as sent before the query goes out, so that the reply it gets matches
    // it.
    m_appStatusQuestion.requestSent();
    m_controlChannel->getAppStatus();
}

bool Zelto::firmwareMayReplace(ControlChannel::AppStatus status)
{
    // Only statuses in which no model runs or is about to run allow a firmware write; Running,
    // Stopping, Unknown and every other status refuse it.
    switch (status) {
    case ControlChannel::NotLoaded:
    case ControlChannel::Loaded:
    case ControlChannel::Stopped:
    case ControlChannel::Crashed:
    case ControlChannel::Killed:
        return true;
    default:
        return false;
    }
}

void Zelto::askToWriteFirmware(const QObject *context,
                               const std::function<void(bool allowed, ControlChannel::AppStatus status)> &decided)
{
    // A board that is not connected answers at once, so the callback always runs when nothing
    // waits for a reply.
    if (!isConnected()) {
        decided(false, ControlChannel::Unknown);
        return;
    }
    // The question is registered before a fresh status request is sent, so the callback decides on
    // a reply to this request and not on the cached status.
    m_appStatusQuestion.ask(context, [decided](ControlChannel::AppStatus status) {
        decided(firmwareMayReplace(status), status);
    });
    requestAppStatus();
}

void Zelto::apInfoReceived(ControlChannel::ResponseCode response, ControlChannel::WifiAPInfo apInfo)
{
    if (response != ControlChannel::Success)
        return;
    // The byte is read as signed: e.g. 0xC4 gives -60.
    setRssi(int8_t(apInfo.bytes[ControlChannel::WifiAPInfo::Rssi]));
}

void Zelto::setRssi(int rssi)
{
    if (rssi == m_rssi)
        return;
    m_rssi = rssi;
    emit RssiChanged(m_rssi);
}

void Zelto::wifiSettingsReceived(ControlChannel::ResponseCode response, ControlChannel::WifiSettings settings)
{
    if (response != ControlChannel::Success)
        return;
    // The name field runs from BoardName up to StationSsid. qstrnlen stops at the first zero byte
    // or at that length, so a name that fills the field with no terminator still ends inside it.
    constexpr qsizetype NameLength = ControlChannel::WifiSettings::StationSsid
                                     - ControlChannel::WifiSettings::BoardName;
    const char *name = settings.bytes.data() + ControlChannel::WifiSettings::BoardName;
    setName(QString::fromUtf8(name, qstrnlen(name, NameLength)));
}

void Zelto::setCurrentIP(ControlChannel::ResponseCode response, ControlChannel::WifiIP status)
{
    // Neither "no data" nor an error says that the board has no address.
    if (response == ControlChannel::NoData || response == ControlChannel::Error)
        return;
    using Record = ControlChannel::WifiIP;
    const auto address = status.bytes.begin() + Record::Address;
    // An IPv4 record is compared on its first four bytes only, a full record on all sixteen; an
    // unchanged address sends no signal.
    const qsizetype counting = status.bytes[Record::FullAddress] ? 16 : 4;
    if (std::equal(address, address + counting, m_wifiAddressRaw.begin()))
        return;
    // All sixteen bytes are stored whatever the record type, so m_wifiAddressRaw always holds a
    // full address buffer for the IPv6 case below.
    std::copy(address, address + 16, m_wifiAddressRaw.begin());

    // A record whose first four bytes are all zero counts as no address; the address is cleared
    // and announced.
    if (std::all_of(address, address + 4, [](uint8_t byte) { return byte == 0; })) {
        m_ipAvailable = false;
        m_ipAddress.clear();
        emit IpChanged();
        return;
    }
    m_ipAvailable = true;
    if (status.bytes[Record::IsIPv6]) {
        // Built from the sixteen stored bytes, read as an IPv6 address.
        m_ipAddress = QHostAddress(m_wifiAddressRaw.data()).toString();
    } else {
        const quint32 v4 = quint32(address[0]) << 24 | quint32(address[1]) << 16 | quint32(address[2]) << 8
                           | quint32(address[3]);
        m_ipAddress = QHostAddress(v4).toString();
    }
    emit IpChanged();
}

void Zelto::setIpAvailable(bool available)
{
    // Emits only on a change of availability, not of the address.
    if (available == m_ipAvailable)
        return;
    m_ipAvailable = available;
    emit IpChanged();
}

void Zelto::extModStateReceived(ControlChannel::ResponseCode response, bool isOpen)
{
    if (response == ControlChannel::Error) {
        qCDebug(lcZelto) << "Error receiving external mode status";
        return;
    }
    // The bridge follows each reply: a closed external mode stops it, an open one starts it again
    // on every poll.
    if (!isOpen) {
        m_externalMode->stopServer();
        return;
    }
    startExternalModeBridge();
}

void Zelto::startExternalModeBridge()
{
    const int result = m_externalMode->startServer();
    // A bridge that is listening already counts as started. Success clears the flag, so that a
    // later failure is reported again.
    if (result >= 0 || result == ExternalMode::AlreadyStarted) {
        m_bridgeFailureSaid = false;
        return;
    }
    // A failure is reported once, until a start succeeds or the board disconnects, although the
    // poll retries on each tick.
    if (m_bridgeFailureSaid)
        return;
    m_bridgeFailureSaid = true;
    const QString reason = m_externalMode->listenFailure();
    qCWarning(lcZelto).noquote() << QStringLiteral("The external-mode bridge cannot listen on port %1: %2")
                                        .arg(m_externalMode->port())
                                        .arg(reason.isEmpty() ? QString::number(result) : reason);
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::Device,
                                         tr("External-mode bridge not started"),
                                         tr("Simulink's external mode cannot reach the board through port %1. %2")
                                             .arg(QString::number(m_externalMode->port()), reason),
                                         serialNumber(), QDateTime::currentDateTimeUtc());
}

void Zelto::extModServerStatusChanged(int port, bool started, bool client_connected)
{
    // Only logged; no state of the board changes.
    qCDebug(lcZelto) << "External mode server state: port =" << port << ", started =" << started
                     << ", client_connected =" << client_connected;
}

void Zelto::currentBuildIDReceived(ControlChannel::ResponseCode response, QByteArray buildID)
{
    if (response != ControlChannel::Success)
        return;
    // Stored and announced on each successful reply. The monitor hears it through BuildIDChanged,
    // and its factory receives this member's address.
    m_buildID = buildID;
    emit BuildIDChanged(m_buildID);
}

void Zelto::dateTimeReceived(ControlChannel::ResponseCode response, ControlChannel::TimeDate dateTime)
{
    // Kept even from an error reply, whose fields need not form a date.
    m_deviceDateTime = boardClock(dateTime);
    const QDateTime now = QDateTime::currentDateTime();
    // A board whose clock holds no valid date at all is set as well; an error reply,
    // which carries no date, is not a reason to.
    const bool unset = !m_deviceDateTime.isValid() && response == ControlChannel::Success;
    // E.g. a board clock of 12:00:00 against 12:00:07 differs by 7 seconds, over 5, so the board
    // is set; a difference of 4 seconds is left.
    const bool drifted = m_deviceDateTime.isValid() && qAbs(m_deviceDateTime.secsTo(now)) > MaxClockDriftSeconds;
    if (!unset && !drifted)
        return;
    // The board is set to the computer's local time, in the field layout boardClock reads.
    m_controlChannel->setDate(timeDateOf(now));
    qCDebug(lcZelto) << "Time updated on device side.";
}

void Zelto::tempUploadFirmware(QUrl firmwareFile)
{
    // Refused here, where the user sees why, before the board is asked for anything:
    // the update service reads the file only once it is open, and its refusal is a log
    // line.
    const QString path = firmwareFile.isLocalFile() ? firmwareFile.toLocalFile() : firmwareFile.toString();
    QFile file;
    QString reason;
    // The file is opened here only to check it against the update service's size limit; the reason
    // text goes to the notification.
    if (!ImportedFile::open(file, path, SoftwareUpdate::kMaximumBinarySize, &reason)) {
        qCWarning(lcZelto).noquote() << "The firmware file is not uploaded:" << reason;
        ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::Device,
                                             tr("Firmware upload not started"),
                                             tr("The firmware file %1 was not uploaded. %2")
                                                 .arg(ShownText::name(QDir::toNativeSeparators(path)), reason),
                                             serialNumber(), QDateTime::currentDateTimeUtc());
        return;
    }
    // The size is kept for the announcement and the file is closed; the service opens the file
    // again from the URL.
    const qint64 size = file.size();
    file.close();
    // Said only once the board's update service is this file's: a refusal is the one
    // word on it.
    const auto announce = [&] {
        ErrorHandler::instance()->addMessage(
            halvora::ErrorLevel::Info, AbstractNotification::Device, tr("Firmware upload"),
            tr("The firmware file %1 (%2 bytes) goes to the board.")
                .arg(ShownText::name(QDir::toNativeSeparators(path)), NumberLocale::ofUser().toString(size)),
            serialNumber(), QDateTime::currentDateTimeUtc());
    };
    // Fails when the update service is already claimed; the message names which kind of upload
    // holds it.
    if (!m_updateClaim.claim(this, UpdateServiceClaim::FirmwareUpdate)) {
        const QString holder = m_updateClaim.use() == UpdateServiceClaim::ModelUpload
                                   ? tr("A model upload to the board is under way.")
                                   : tr("A firmware update of the board is under way.");
        ErrorHandler::instance()->addMessage(
            halvora::ErrorLevel::Warning, AbstractNotification::Device, tr("Firmware upload not started"),
            tr("The firmware file %1 was not uploaded. %2 Try again once it has ended.")
                .arg(ShownText::name(QDir::toNativeSeparators(path)), holder),
            serialNumber(), QDateTime::currentDateTimeUtc());
        return;
    }
    if (m_updateService) {
        // A non-zero result means that nothing started, so the claim is released and no
        // announcement goes out.
        if (m_updateService->startUpdateFromFile(firmwareFile, SoftwareUpdate::NoUpdate) != 0)
            m_updateClaim.release(this); // nothing was started
        else if (isConnected())
            announce();
        return;
    }
    // Remembered only while the board can answer; a file kept for a board that is
    // away would start uploading whenever the service is opened later.
    if (!isConnected()) {
        qCWarning(lcZelto) << "The firmware file is not uploaded: the board" << serialNumber() << "is not connected";
        m_updateClaim.release(this);
        return;
    }
    announce();
    // Started in handleUpdateServiceOpenedClosed once the board replies that the service is open.
    m_pendingFirmwareFile = firmwareFile.toString();
    openCloseUpdateService(true);
}

void Zelto::handleUpdateServiceOpenedClosed(ControlChannel::ResponseCode reponse, bool isOpen)
{
    // A close reply deletes the service and releases the claim, whoever started the upload.
    if (reponse == ControlChannel::Success && !isOpen) {
        deleteService(m_updateService);
        // A firmware file's upload ends with the service.
        m_updateClaim.release(this);
    } else if (reponse == ControlChannel::Success && isOpen && !m_updateService) {
        m_updateService = new SoftwareUpdate(this, getDatalinkManager());
        m_updateService->initialize();
        // The reply limit comes from the board's settings.
        m_updateService->setReplyLimit(m_settings.updateReplyLimit);
        connect(m_updateService, &SoftwareUpdate::UpdateProgressChanged, this, &Zelto::updateUpdateProgress);
        // Each state change may end a firmware-file upload and release the claim.
        connect(m_updateService, &SoftwareUpdate::UpdateStateChanged, this, &Zelto::firmwareFileUploadStateChanged);
        // The board runs the application it was just given: the screens show it at once,
        // not at the next connection. (A firmware update restarts the board, which is
        // asked again when it is back.)
        connect(m_updateService, &SoftwareUpdate::UpdateStateChanged, this, [this](SoftwareUpdate::UpdateState state) {
            if (state == SoftwareUpdate::UpdateFinished && m_updateService
                && m_updateService->command() == SoftwareUpdate::ApplicationBinary && isConnected())
                queryVersions();
        });
        connect(m_updateService, &SoftwareUpdate::SetVersionESPReceived, this, &Zelto::setVersionESP);
        // The current link is remembered for the reconnection after the update.
        connect(m_updateService, &SoftwareUpdate::AddToAutoConnect, this, &OstDevice::addToAutoConnect,
                Qt::DirectConnection);
    }
    // A waiting file starts only on a successful open reply with a service in place; an error or a
    // close reply abandons it with a notification.
    if (!m_pendingFirmwareFile.isEmpty()) {
        if (m_updateService && reponse == ControlChannel::Success && isOpen) {
            if (m_updateService->startUpdateFromFile(QUrl(std::exchange(m_pendingFirmwareFile, QString())),
                                                     SoftwareUpdate::NoUpdate)
                != 0)
                m_updateClaim.release(this);
        } else
            abandonPendingFirmware(tr("The board did not open its update service."));
    }
    // Sent on every reply, with null once the service is gone.
    emit UpdateServiceOpenedClosed(m_updateService);
}

void Zelto::firmwareFileUploadStateChanged(SoftwareUpdate::UpdateState state)
{
    // The firmware file chosen by hand has had its answer.
    if (m_updateClaim.isHeldBy(this) && m_pendingFirmwareFile.isEmpty() && m_updateService
        && !m_updateService->isUploading() && state != SoftwareUpdate::Started && state != SoftwareUpdate::BinaryLoaded)
        m_updateClaim.release(this);
}

void Zelto::abandonPendingFirmware(const QString &reason)
{
    // Released before the notification, so a new upload can claim the service as soon as the user
    // sees it.
    m_updateClaim.release(this);
    // Named whole, as the card that took the file named it.
    const QUrl pending(std::exchange(m_pendingFirmwareFile, QString()));
    const QString file = QDir::toNativeSeparators(pending.isLocalFile() ? pending.toLocalFile() : pending.toString());
    ErrorHandler::instance()->addMessage(
        halvora::ErrorLevel::Warning, AbstractNotification::Device, tr("Firmware upload not started"),
        tr("The firmware file %1 was not uploaded. %2").arg(ShownText::name(file), reason), serialNumber(),
        QDateTime::currentDateTimeUtc());
}

void Zelto::handleMonitoringServiceOpenedClosed(ControlChannel::ResponseCode reponse, bool isOpen)
{
    if (reponse == ControlChannel::Success && isOpen) {
        // The monitor comes from the factory in the settings; an unset factory or a null result
        // leaves no monitor, and the signal carries null.
        if (!m_externalMonitor && m_settings.makeExternalMonitor) {
            m_externalMonitor = m_settings.makeExternalMonitor(this, getDatalinkManager(), &m_buildID);
            if (m_externalMonitor)
                connect(this, &Zelto::BuildIDChanged, m_externalMonitor, &AbstractExternalMonitor::setCurrentBuildID);
        }
        // start runs on every open reply, for a new monitor and an existing one alike;
        // appStateReceived relies on this when a model starts running.
        if (m_externalMonitor)
            m_externalMonitor->start();
    } else if (reponse == ControlChannel::Success) {
        deleteService(m_externalMonitor);
    }
    emit MonitoringOpenedClosed(m_externalMonitor);
    // Only an answer that succeeded says whether the service runs; a refusal that
    // carries the open flag would keep the screens from asking again.
    if (reponse == ControlChannel::Success)
        m_monitoringServiceRunning = isOpen;
    // Emitted on every reply, even when the stored value did not change.
    emit monitoringServiceRunningChanged();
}

void Zelto::handleErrorChannelServiceOpenedClosed(ControlChannel::ResponseCode reponse, bool isOpen)
{
    if (reponse == ControlChannel::Success && !isOpen) {
        deleteService(m_errorChannel);
    } else if (reponse == ControlChannel::Success && isOpen && !m_errorChannel) {
        m_errorChannel = new ErrorChannel(this, ErrorChannelNumber, true, getDatalinkManager());
        connect(m_errorChannel, &ErrorChannel::kernelMessageReceived, this, &Zelto::kernelMessageReceived);
        connect(m_errorChannel, &ErrorChannel::messageReceived, this, &Zelto::appMessageReceived);
        // Each message reaches both its own handler and the general messageReceived signal.
        connect(m_errorChannel, &ErrorChannel::kernelMessageReceived, this, &Zelto::messageReceived);
        connect(m_errorChannel, &ErrorChannel::messageReceived, this, &Zelto::messageReceived);
        // The level is set after the connections are made, so that no message passes before they
        // are in place.
        m_errorChannel->setLogLevel(ErrorChannelLogLevel);
    }
    emit ErrorChannelOpenedClosed(m_errorChannel);
}

void Zelto::handleFileControlOpenedClosed(ControlChannel::ResponseCode reponse, bool isOpen)
{
    if (reponse == ControlChannel::Success && !isOpen)
        deleteService(m_fileControl);
    else if (reponse == ControlChannel::Success && isOpen && !m_fileControl)
        m_fileControl = new FileControlChannel(this, getDatalinkManager());
    emit FileControlOpenedClosed(m_fileControl);
}

void Zelto::updateUpdateProgress(float value)
{
    // A model's upload shows in the binary list; the board's progress is its firmware's.
    if (m_updateClaim.use() == UpdateServiceClaim::ModelUpload
        || (m_updateService && m_updateService->command() == SoftwareUpdate::ApplicationBinary))
        return;
    m_updatePercentage = value;
    emit UpdateProgressChanged(m_updatePercentage);
}

void Zelto::updateUpdateState(SoftwareUpdate::UpdateState value)
{
    // Without a datalink manager or comm channel, nothing happens.
    DatalinkCommChannel *link = getDatalinkManager() ? getDatalinkManager()->commChannel() : nullptr;
    if (!link)
        return;
    switch (value) {
    case SoftwareUpdate::Started:
        // The link watchdog gets 10 seconds while an update starts and 15 seconds once it has
        // ended in any way; other states leave it as it is.
        link->restartWatchdog(std::chrono::milliseconds(10000));
        break;
    case SoftwareUpdate::UpdateFinished:
    case SoftwareUpdate::TimedOut:
    case SoftwareUpdate::UpdateError:
        link->restartWatchdog(std::chrono::milliseconds(15000));
        break;
    default:
        break;
    }
}

namespace {

// The notification level of a board message; the lower levels stay in the log.
std::optional<halvora::ErrorLevel> notificationLevel(ErrorChannel::LogLevel level)
{
    // Levels 3 to 5 become warning, error and critical error; any other level gives no
    // notification.
    switch (level) {
    case 3:
        return halvora::ErrorLevel::Warning;
    case 4:
        return halvora::ErrorLevel::Error;
    case 5:
        return halvora::ErrorLevel::CriticalError;
    default:
        return std::nullopt;
    }
}

} // namespace

void Zelto::appMessageReceived(ErrorChannel::LogLevel level, QString msg)
{
    // Application messages reach the user from the warning level up.
    if (const auto notification = notificationLevel(level))
        pushMessageToNotifications(*notification, msg);
}

// Kernel messages reach the user from the error level up.
void Zelto::kernelMessageReceived(ErrorChannel::LogLevel level, QString msg)
{
    const auto notification = notificationLevel(level);
    // Kernel warnings are left out; errors and critical errors pass.
    if (notification && *notification != halvora::ErrorLevel::Warning)
        pushMessageToNotifications(*notification, msg);
}

void Zelto::pushMessageToNotifications(halvora::ErrorLevel level, QString msg)
{
    // The title follows the level, and the text loses its time stamp.
    ErrorHandler::instance()->addMessage(level, AbstractNotification::Device, notificationTitle(level),
                                         messageText(msg), serialNumber(), QDateTime::currentDateTimeUtc());
}

void Zelto::setZeltoMscState(bool state)
{
    // Only a request; the resulting state arrives through mscStatusReceived.
    if (state)
        m_controlChannel->mscInsert();
    else
        m_controlChannel->mscEject();
}

void Zelto::wifiConnect(QString hostAddress)
{
    const QHostAddress address(hostAddress);
    // A string that does not parse as an address is refused before any link is made.
    if (address.isNull()) {
        qCWarning(lcZelto) << "Not a board address:" << hostAddress;
        return;
    }
    auto *datalink = new WifiDatalink(this, address, true, true, m_settings.wifiLink);
    // A board has one Wi-Fi link at a time; a second one would run unowned.
    if (addDatalink(datalink) < 0) {
        qCWarning(lcZelto) << "The board" << serialNumber() << "has a Wi-Fi link already";
        delete datalink;
        return;
    }
    datalink->initialise();
}

void Zelto::toggleAppState()
{
    // A running model is stopped; any other status, Unknown included, asks for a start.
    m_controlChannel->startStopApp(m_appStatus != ControlChannel::Running);
}

void Zelto::startMonitoring()
{
    openCloseMonitoring(true);
}

void Zelto::deleteZelto()
{
    // Without a control channel there is nothing to disconnect.
    if (!m_controlChannel)
        return;
    // Reconnection is forbidden before the disconnection, so that the dropped link is not opened
    // again.
    forbidReconnect();
    m_controlChannel->disconnectDevice();
    // A repeated call sends the disconnection again but starts no second timer.
    if (m_leaving)
        return;
    m_leaving = true;
    emit LeavingChanged();
    // A board drops its link when asked; one that keeps it would stay, never to be
    // found again once lost, while the user thinks it gone.
    QTimer::singleShot(m_settings.leaveGrace, this, [this] {
        qCWarning(lcZelto) << "The board" << serialNumber() << "kept its link after the disconnection; letting it go";
        emit RequestDeleteSelf(this);
    });
}

void Zelto::restartToSerialDownloaderMode()
{
    // Only a request to the board; what follows depends on the board's reply and on the link.
    m_controlChannel->goToSerialDownloaderMode();
}

void Zelto::setActiveDatalinkUsb()
{
    // Each of these setters hands one link type to the base class.
    setActiveDatalink(AbstractDataLink::USB);
}

void Zelto::setActiveDatalinkWifi()
{
    setActiveDatalink(AbstractDataLink::WiFi);
}

void Zelto::setActiveDatalinkBt()
{
    setActiveDatalink(AbstractDataLink::Bluetooth);
}

void Zelto::setActiveDatalinkNone()
{
    setActiveDatalink(AbstractDataLink::None);
    // Choosing no link also asks for this board to be deleted.
    emit RequestDeleteSelf(this);
}
