/*
 * Keeps the update state of one connected board for the update screen. It records the firmware the
 * board runs and the latest one, the step and progress of an update under way, the shown text, and
 * whether an update is offered. changeUpdateState is the central transition: it emits the new
 * state and refreshes the text. Per state it keeps the global count of offered updates in step
 * through setGlobalUpdatesCounter, resets the progress and drops the progress notification. The
 * idle text depends on whether the latest version is known or still being fetched, and on
 * uncompared versions, so each of those inputs refreshes it while the state is NoUpdateAvailable.
 * The progress notification is registered with ErrorHandler and held only by its key.
 */
#include "DeviceUpdateEntry.h"

#include "ErrorHandler.h"
#include "ExtendedDeviceTypeName.h"
#include "NotificationMsgProgress.h"
#include "VersionControl.h"

#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeviceUpdateEntry, "Delivery.DeviceUpdateEntry")

namespace {

const QString kOrigin = QStringLiteral("Device updater");

} // namespace

QString DeviceUpdateEntry::progressTextOf(UpdateState state)
{
    switch (state) {
    case NoUpdateAvailable:
        return QStringLiteral("Device up-to-date");
    case UpdateAvailable:
        return QStringLiteral("New update available");
    case RestartAfterUpload:
    case Restarting:
        return QStringLiteral("Restarting");
    case DownloadingFirmware:
        return QStringLiteral("Downloading firmware data");
    case UploadingFirmware:
        return QStringLiteral("Uploading firmware");
    case VerifyingUpdate:
        return QStringLiteral("Verifying firmware");
    case ErrorWhileUpdating:
        return QStringLiteral("Update failed");
    }
    return QString();
}

QString DeviceUpdateEntry::deviceTypeStringOf(OstDevice::DeviceType type, int extendedType)
{
    if (type == OstDevice::Wendolix)
        return QStringLiteral("Wendolix");
    if (type != OstDevice::Zelto)
        return QString();
    // Any extended type outside these ranges, such as 11 or 14, gives an empty string.
    if ((extendedType >= 0 && extendedType <= 10) || extendedType == 15)
        return QStringLiteral("Zelto");
    if (extendedType == 13 || (extendedType >= 18 && extendedType <= 21))
        return QStringLiteral("Tavrin");
    if (extendedType == 16)
        return QStringLiteral("Bexlin");
    if (extendedType == 22)
        return QStringLiteral("Kiro");
    return QString();
}

// The device is only read here; its type, extended type and serial are kept in the entry's own
// fields.
DeviceUpdateEntry::DeviceUpdateEntry(QObject *parent, const OstDevice *device, bool restartPending, bool pageVisible,
                                     VersionControl *versions)
    : QObject(parent)
    , m_versions(versions)
    , m_deviceType(device->deviceType())
    , m_extendedDeviceType(device->extendedDeviceType())
    , m_deviceTypeString(deviceTypeStringOf(device->deviceType(), int(device->extendedDeviceType())))
    , m_serial(device->serialNumber())
    , m_latestFwVersion(versions->latestDeviceVersion(m_deviceTypeString))
    , m_restartPending(restartPending)
    , m_pageVisible(pageVisible)
    , m_updateState(restartPending ? RestartAfterUpload : NoUpdateAvailable)
    , m_progressText(stateText(NoUpdateAvailable))
{
    // Registered under both spellings, so a signal signature using either the short or the
    // qualified name resolves.
    qRegisterMetaType<DeviceUpdateEntry::UpdateState>("UpdateState");
    qRegisterMetaType<DeviceUpdateEntry::UpdateState>("DeviceUpdateEntry::UpdateState");
    // Without the latest version, the screen tells whether it is still coming.
    connect(versions, &VersionControl::fetchingChanged, this, [this] {
        if (m_updateState == NoUpdateAvailable)
            setProgressText(stateText(m_updateState));
    });
}

DeviceUpdateEntry::~DeviceUpdateEntry()
{
    // An entry destroyed while offering an update takes its one count back, as changeUpdateState
    // does on leaving UpdateAvailable.
    if (m_updateAvailable) {
        m_updateAvailable = false;
        emit UpdatedAvailableChanged(false);
        emit setGlobalUpdatesCounter(-1);
    }
    removeNotification();
}

void DeviceUpdateEntry::deviceDisconnected()
{
    // The entry outlives a disconnection only while its board is Restarting.
    if (m_updateState != Restarting)
        emit RequestDelete(this);
}

void DeviceUpdateEntry::forceDelete()
{
    emit RequestDelete(this);
}

void DeviceUpdateEntry::startUpdate()
{
    beginUpdate();
}

QString DeviceUpdateEntry::boardName() const
{
    return boardNameWithSerial(int(m_extendedDeviceType), m_serial);
}

bool DeviceUpdateEntry::updateUnderWay() const
{
    switch (m_updateState) {
    case DownloadingFirmware:
    case UploadingFirmware:
    case Restarting:
    case RestartAfterUpload:
        return true;
    case VerifyingUpdate:
        // Verifying counts as under way only while m_restartPending is still set.
        return m_restartPending;
    default:
        return false;
    }
}

void DeviceUpdateEntry::setUpdateProgress(float updatePercentage)
{
    // changeUpdateState passes -1 for no progress, and CloseGuard's firmwareStep hides the
    // percentage for any negative value.
    m_updateProgress = updatePercentage;
    emit UpdateProgressChanged(m_updateProgress);
}

QString DeviceUpdateEntry::stateText(UpdateState state) const
{
    // With no latest version known, the idle text is "Checking for updates" while VersionControl
    // fetches, and "Could not check for updates" after.
    if (state == NoUpdateAvailable && !latestVersionKnown())
        return m_versions->isFetching() ? QStringLiteral("Checking for updates")
                                        : QStringLiteral("Could not check for updates");
    // Nothing is offered for a version that could not be compared: the device is not
    // known to be up to date either.
    if (state == NoUpdateAvailable && !m_uncomparedVersions.isEmpty())
        return QStringLiteral("Versions could not be compared");
    return progressTextOf(state);
}

void DeviceUpdateEntry::setProgressText(const QString &text)
{
    m_progressText = text;
    emit ProgressTextChanged(m_progressText);
}

void DeviceUpdateEntry::changeUpdateState(UpdateState state, bool keepNotification)
{
    // Setting the current state again emits nothing and leaves the notification in place.
    if (state == m_updateState)
        return;
    m_updateState = state;
    emit UpdateStateChanged(m_updateState);
    setProgressText(stateText(state));

    switch (state) {
    case NoUpdateAvailable:
        // m_updateAvailable guards the counter, so each entry adds at most one to the global count
        // and only takes back what it added.
        if (m_updateAvailable) {
            m_updateAvailable = false;
            emit UpdatedAvailableChanged(false);
            emit setGlobalUpdatesCounter(-1);
        }
        emit SetUpdateStateSignal(false, m_serial);
        m_restartPending = false;
        setUpdateProgress(-1.0f);
        break;
    case UpdateAvailable:
        if (!m_updateAvailable) {
            m_updateAvailable = true;
            emit UpdatedAvailableChanged(true);
            emit setGlobalUpdatesCounter(1);
        }
        m_restartPending = false;
        setUpdateProgress(-1.0f);
        break;
    case ErrorWhileUpdating:
        emit SetUpdateStateSignal(false, m_serial);
        // A failed update is started again only by the user.
        m_restartPending = false;
        m_uploading = false;
        setUpdateProgress(-1.0f);
        break;
    // SetUpdateStateSignal(true) is sent only when the restart follows this entry's own upload;
    // clearing m_uploading means it is sent once.
    case Restarting:
        if (m_uploading)
            emit SetUpdateStateSignal(true, m_serial);
        m_uploading = false;
        break;
    default:
        break;
    }
    if (!keepNotification)
        removeNotification();
}

void DeviceUpdateEntry::setCurrentFwVersion(const QString &version)
{
    m_currentFwVersion = version;
    emit CurrentFirmwareChanged(m_currentFwVersion);
}

void DeviceUpdateEntry::setLatestFwVersion(const QString &version)
{
    m_latestFwVersion = version;
    emit LatestFirmwareChanged(m_latestFwVersion);
    // Only the idle text depends on the latest version; during an update the step's text stays.
    if (m_updateState == NoUpdateAvailable)
        setProgressText(stateText(m_updateState));
}

void DeviceUpdateEntry::setComponentVersion(const QString &component, const QString &version)
{
    m_componentVersions.insert(component, version);
    emit componentVersionsChanged();
}

void DeviceUpdateEntry::setUncomparedVersions(const QVariantList &components)
{
    // An equal list emits nothing and leaves the text as it is.
    if (components == m_uncomparedVersions)
        return;
    m_uncomparedVersions = components;
    emit uncomparedVersionsChanged();
    if (m_updateState == NoUpdateAvailable)
        setProgressText(stateText(m_updateState));
}

void DeviceUpdateEntry::removeComponentVersion(const QString &component)
{
    if (m_componentVersions.remove(component) > 0)
        emit componentVersionsChanged();
}

void DeviceUpdateEntry::removeNotification()
{
    if (m_notificationKey == NoNotification)
        return;
    // The key is cleared and the notification disconnected before deleteSelf, so the destroyed
    // handler set up in showUpdateNotification does nothing for it.
    const NotificationKey key = std::exchange(m_notificationKey, NoNotification);
    if (AbstractNotification *notification = ErrorHandler::instance()->takeNotification(key)) {
        disconnect(notification, nullptr, this, nullptr);
        notification->deleteSelf();
    }
}

void DeviceUpdateEntry::showUpdateNotification(bool show)
{
    removeNotification();
    // A notification is shown only while this entry is uploading or waiting for a restart.
    if (!show || !(m_uploading || m_restartPending))
        return;
    // With several boards, the notice says whose update it follows.
    auto *notification = new NotificationMsgProgress(this, halvora::ErrorLevel::Error, AbstractNotification::HalvoraLab,
                                                     m_progressText, boardName(), kOrigin,
                                                     QDateTime::currentDateTimeUtc());
    connect(this, &DeviceUpdateEntry::UpdateProgressChanged, notification, &NotificationMsgProgress::updateProgress);
    connect(this, &DeviceUpdateEntry::ProgressTextChanged, notification, &AbstractNotification::changeTitleTextSlot);
    // The user may clear it; the entry then forgets its key.
    connect(notification, &QObject::destroyed, this, [this] {
        if (m_notificationKey != NoNotification && !ErrorHandler::instance()->notification(m_notificationKey))
            m_notificationKey = NoNotification;
    });
    notification->enableProgress(true);
    // An unknown progress of -1 starts the bar at 0.
    notification->updateProgress(qMax(0.0f, m_updateProgress));
    m_notificationKey = ErrorHandler::instance()->addNotification(notification);
}

void DeviceUpdateEntry::notifyUpdateFailed(const QString &message)
{
    // The progress notification gives way to a single error message that names the board.
    removeNotification();
    qCDebug(lcDeviceUpdateEntry) << "Firmware update of" << m_serial << "failed:" << message;
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Error, AbstractNotification::HalvoraLab,
                                         QStringLiteral("Firmware update failed"),
                                         QStringLiteral("%1: %2").arg(boardName(), message), kOrigin,
                                         QDateTime::currentDateTimeUtc());
}
