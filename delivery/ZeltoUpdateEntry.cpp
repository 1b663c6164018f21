#include "ZeltoUpdateEntry.h"

#include "DigestChecks.h"
#include "FirmwareCipher.h"
#include "FirmwareFileManager.h"
#include "FirmwareVerification.h"
#include "RegularFile.h"
#include "SemanticVersion.h"
#include "VersionControl.h"
#include "ErrorHandler.h"
#include "ExtendedDeviceTypeName.h"
#include "Zelto.h"
#include "ShownText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcZeltoUpdateEntry, "Delivery.ZeltoUpdateEntry")

namespace {

const QString kApplication = QStringLiteral("Application");
const QString kApplicationId = QStringLiteral("Application ID");
const QString kApplicationName = QStringLiteral("Application Name");

// States in which an update is under way: version reports do not change them.
bool isUpdating(DeviceUpdateEntry::UpdateState state)
{
    return state == DeviceUpdateEntry::DownloadingFirmware || state == DeviceUpdateEntry::UploadingFirmware
           || state == DeviceUpdateEntry::Restarting;
}

} // namespace

QString ZeltoUpdateEntry::operatingSystemComponentOf(int extendedType)
{
    const bool tavrin = extendedType == 13 || (extendedType >= 18 && extendedType <= 22);
    return tavrin ? QStringLiteral("TavrinOS") : QStringLiteral("ZeltoOS");
}

ZeltoUpdateEntry::ZeltoUpdateEntry(QObject *parent, Zelto *board, bool restartPending, bool pageVisible,
                                   const FirmwareUpdateSettings &settings, const QString &resumedComponent)
    : DeviceUpdateEntry(parent, board, restartPending, pageVisible,
                        settings.versions ? settings.versions : VersionControl::instance())
    , m_board(board)
    , m_files(settings.files ? settings.files : FirmwareFileManager::instance())
    , m_restartLimit(settings.restartLimit)
    , m_resumedComponent(restartPending ? resumedComponent : QString())
{
    m_os.name = operatingSystemComponentOf(int(board->extendedDeviceType()));
    m_wireless.name = QString::fromLatin1(kWirelessComponent);
    takeLatestVersions();

    connect(board, &OstDevice::FirmwareStateReceived, this, &ZeltoUpdateEntry::zeltoOSFwReceived);
    connect(board, &Zelto::FirmwareWirelessReceived, this, &ZeltoUpdateEntry::zeltoWirelessFwReceived);
    connect(board, &Zelto::UpdateProgressChanged, this, &DeviceUpdateEntry::setUpdateProgress);
    connect(board, &Zelto::VersionAppChanged, this, &ZeltoUpdateEntry::zeltoAppReceived);
    connect(board, &Zelto::BuildIDChanged, this, &ZeltoUpdateEntry::zeltoBuildIDReceived);
    connect(board, &Zelto::NameAppChanged, this, &ZeltoUpdateEntry::zeltoNameAppReceived);
    connect(this, &ZeltoUpdateEntry::QueryZeltoSoftwareUpdate, board, &Zelto::openCloseUpdateService,
            Qt::QueuedConnection);
    connect(board, &Zelto::UpdateServiceOpenedClosed, this, &ZeltoUpdateEntry::setSoftwareUpdateChannel);

    connect(board->updateServiceClaim(), &UpdateServiceClaim::changed, this, &ZeltoUpdateEntry::serviceTakenByChanged);
    connect(board, &QObject::destroyed, this, &ZeltoUpdateEntry::boardChanged);
    connect(this, &DeviceUpdateEntry::UpdateStateChanged, this, &ZeltoUpdateEntry::releaseServiceUnlessUpdating);

    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &ZeltoUpdateEntry::restartLimitReached);

    // A service the board has open already is taken as it is.
    if (board->updateService())
        setSoftwareUpdateChannel(board->updateService());
    else if (pageVisible)
        emit QueryZeltoSoftwareUpdate(true);
}

ZeltoUpdateEntry::~ZeltoUpdateEntry()
{
    // Given back while the entry is whole: the claim's change must not reach an entry
    // that is half gone.
    if (m_board) {
        disconnect(m_board->updateServiceClaim(), nullptr, this, nullptr);
        m_board->updateServiceClaim()->release(this);
    }
}

Zelto *ZeltoUpdateEntry::board() const
{
    return m_board.data();
}

int ZeltoUpdateEntry::serviceTakenBy() const
{
    if (!m_board || m_board->updateServiceClaim()->isHeldBy(this))
        return UpdateServiceClaim::Free;
    return m_board->updateServiceClaim()->use();
}

bool ZeltoUpdateEntry::claimService()
{
    if (!m_board)
        return false;
    if (m_board->updateServiceClaim()->claim(this, UpdateServiceClaim::FirmwareUpdate))
        return true;
    const QString board = extendedDeviceTypeName(int(extendedDeviceType()));
    const QString holder = serviceTakenBy() == UpdateServiceClaim::ModelUpload
                               ? tr("A model upload to the %1 is under way.").arg(board)
                               : tr("A firmware file is being uploaded to the %1.").arg(board);
    qCDebug(lcZeltoUpdateEntry) << "Firmware update of" << serial() << "not started:" << holder;
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                         tr("Firmware update not started"),
                                         holder + QLatin1Char(' ') + tr("Update the firmware once it has ended."),
                                         QStringLiteral("Device updater"), QDateTime::currentDateTimeUtc());
    // An update that was to go on after the board's restart is offered again, for the
    // user to start once the board is free.
    setRestartPending(false);
    if (!isUpdating(updateState()) && updateState() != ErrorWhileUpdating && updateState() != UpdateAvailable
        && (m_os.updateNeeded || m_wireless.updateNeeded))
        changeUpdateState(UpdateAvailable, true);
    return false;
}

bool ZeltoUpdateEntry::refuseOverRunningApplication()
{
    // An update the board goes on with after its restart was asked for before it; the
    // board is asked again before anything is written, whatever it said here.
    if (isRestartPending() || !m_board->appBlocksFirmware())
        return false;
    qCDebug(lcZeltoUpdateEntry) << "Firmware update of" << serial() << "not started: its application runs";
    ErrorHandler::instance()->addMessage(
        halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, tr("Firmware update not started"),
        tr("The application on the %1 is running. Stop it, then update the firmware.").arg(boardName()),
        QStringLiteral("Device updater"), QDateTime::currentDateTimeUtc());
    return true;
}

void ZeltoUpdateEntry::releaseServiceUnlessUpdating()
{
    if (m_board && !m_startRequested && !isUpdating(updateState()))
        m_board->updateServiceClaim()->release(this);
}

void ZeltoUpdateEntry::takeLatestVersions()
{
    const QMap<QString, QString> latest = versions()->deviceComponentVersions(deviceTypeString(), latestFwVersion());
    m_os.latest = latest.value(m_os.name);
    m_wireless.latest = latest.value(m_wireless.name);
}

void ZeltoUpdateEntry::weigh(Component &component)
{
    if (!component.received || !component.verified)
        return;
    const std::optional<SemanticVersion> current = SemanticVersion::read(component.current);
    const std::optional<SemanticVersion> latest = SemanticVersion::read(component.latest);
    component.updateNeeded = isCompared(component) && current && latest && *current < *latest;
}

bool ZeltoUpdateEntry::isCompared(const Component &component)
{
    if (!component.current.isEmpty() && component.current == component.latest)
        return true;
    return SemanticVersion::read(component.current) && SemanticVersion::read(component.latest);
}

bool ZeltoUpdateEntry::isAbsent(const Component &component)
{
    return component.current.isEmpty() && component.latest.isEmpty();
}

void ZeltoUpdateEntry::zeltoOSFwReceived(bool verified, QString version, int timeoutBootTime, int remainingTime)
{
    m_os.current = version;
    m_os.verified = version.isEmpty() ? true : verified;
    m_os.received = true;
    if (m_os.verified) {
        if (!isUpdating(updateState()))
            setUpdateProgress(kNoProgress);
        weigh(m_os);
    } else {
        // The board checks its newly installed image within its boot time; a report
        // without the times gives no figure.
        setUpdateProgress(firmwareVerificationProgress(false, timeoutBootTime, remainingTime).value_or(kNoProgress));
    }
    evaluateVersions();
}

void ZeltoUpdateEntry::zeltoWirelessFwReceived(bool verified, QString version)
{
    m_wireless.current = version;
    m_wireless.verified = version.isEmpty() ? true : verified;
    m_wireless.received = true;
    weigh(m_wireless);
    evaluateVersions();
}

void ZeltoUpdateEntry::zeltoAppReceived(QString version)
{
    setComponentVersion(kApplication, version);
}

void ZeltoUpdateEntry::zeltoBuildIDReceived(QByteArray buildID)
{
    if (componentVersions().contains(kApplicationName))
        return;
    setComponentVersion(kApplicationId, QString::fromLatin1(buildID));
}

void ZeltoUpdateEntry::zeltoNameAppReceived(QString applicationName)
{
    // A board that names no application (one it was given without a name) shows its
    // build instead; the name of the one it ran before is no longer true.
    if (applicationName.isEmpty()) {
        removeComponentVersion(kApplicationName);
        if (m_board && !m_board->buildID().isEmpty())
            setComponentVersion(kApplicationId, QString::fromLatin1(m_board->buildID()));
        return;
    }
    setComponentVersion(kApplicationName, applicationName);
    removeComponentVersion(kApplicationId);
}

void ZeltoUpdateEntry::evaluateVersions()
{
    // Reports that arrive while an update is under way are kept for later.
    if (isUpdating(updateState()))
        return;
    if (!m_os.verified || !m_wireless.verified) {
        // The Wi-Fi module's check gives no figure; an operating system being checked
        // has set its own.
        if (m_os.verified)
            setUpdateProgress(kNoProgress);
        changeUpdateState(VerifyingUpdate, true);
        return;
    }
    // Both components are needed to tell whether the board is up to date.
    if (!m_os.received || !m_wireless.received)
        return;
    // The board's last answers against the list as it is now, whichever came last.
    weigh(m_os);
    weigh(m_wireless);
    // Without the list, the screen says that the check for updates is still to come or
    // failed; with it, each version the board's could not be compared with is named.
    QVariantList uncompared;
    for (const Component *component : {&m_os, &m_wireless})
        if (latestVersionKnown() && !isAbsent(*component) && !isCompared(*component))
            uncompared.append(QVariantMap{{QStringLiteral("component"), component->name},
                                          {QStringLiteral("board"), component->current},
                                          {QStringLiteral("latest"), component->latest}});
    setUncomparedVersions(uncompared);

    const QMap<QString, QString> current{{m_os.name, m_os.current}, {m_wireless.name, m_wireless.current}};
    const QString deviceVersion = versions()->deviceVersionFromComponents(deviceTypeString(), current);
    // A combination the version information does not list: its operating system's
    // version is still known.
    if (!deviceVersion.isEmpty())
        setCurrentFwVersion(deviceVersion);
    else if (!m_os.current.isEmpty())
        setCurrentFwVersion(QStringLiteral("%1 %2").arg(m_os.name, m_os.current));
    else
        setCurrentFwVersion(QStringLiteral("Unknown version"));
    qCDebug(lcZeltoUpdateEntry) << "Current version (Zelto + ESP):" << currentFwVersion();
    qCDebug(lcZeltoUpdateEntry) << "Latest version (Zelto + ESP):" << latestFwVersion();

    const Component *resumed = m_resumedComponent == m_os.name         ? &m_os
                               : m_resumedComponent == m_wireless.name ? &m_wireless
                                                                       : nullptr;
    m_resumedComponent.clear();
    if (isRestartPending() && resumed && resumed->updateNeeded) {
        // Uploading it again would go round for ever: the user decides.
        changeUpdateState(ErrorWhileUpdating, false);
        notifyUpdateFailed(
            QStringLiteral("The board still reports %1 %2 after the update").arg(resumed->name, resumed->current));
    } else if (!m_os.updateNeeded && !m_wireless.updateNeeded) {
        changeUpdateState(NoUpdateAvailable, true);
    } else if (isRestartPending()) {
        startUpdate();
    } else {
        changeUpdateState(UpdateAvailable, true);
    }
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        setComponentVersion(it.key(), it.value());
}

void ZeltoUpdateEntry::setPageVisible(bool visible)
{
    storePageVisible(visible);
    if (visible && !m_service)
        emit QueryZeltoSoftwareUpdate(true);
    showUpdateNotification(!visible);
}

void ZeltoUpdateEntry::refresh()
{
    const QString latest = versions()->latestDeviceVersion(deviceTypeString());
    if (latest != latestFwVersion())
        setLatestFwVersion(latest);
    takeLatestVersions();
    // What the board last said stays until it answers again: the new list is weighed
    // against it at once, so that neither the offer nor the current firmware is left
    // from the list before.
    if (m_board)
        m_board->queryVersions();
    evaluateVersions();
}

void ZeltoUpdateEntry::setSoftwareUpdateChannel(SoftwareUpdate *softwareUpdateChannel)
{
    if (m_service == softwareUpdateChannel && !m_startRequested)
        return;
    if (m_service && m_service != softwareUpdateChannel) {
        disconnect(this, &DeviceUpdateEntry::UploadFw, m_service, nullptr);
        disconnect(m_service, nullptr, this, nullptr);
    }
    if (m_service != softwareUpdateChannel) {
        m_service = softwareUpdateChannel;
        if (m_service) {
            connect(this, &DeviceUpdateEntry::UploadFw, m_service, &SoftwareUpdate::startUpdateFromMemory,
                    Qt::QueuedConnection);
            connect(m_service, &SoftwareUpdate::UpdateStateChanged, this,
                    &ZeltoUpdateEntry::updateChannelStateReceived);
        }
    }
    if (!m_startRequested)
        return;
    // The update the user asked for goes on once, with the service it waited for.
    m_startRequested = false;
    if (m_service) {
        beginUpdate();
    } else {
        notifyUpdateFailed(QStringLiteral("Could not upload firmware to Zelto"));
        releaseServiceUnlessUpdating();
    }
}

void ZeltoUpdateEntry::beginUpdate()
{
    if (!m_board || refuseOverRunningApplication() || !claimService())
        return;
    if (!m_service) {
        m_startRequested = true;
        m_board->openCloseUpdateService(true);
        return;
    }
    const UpdateState state = updateState();
    if ((state != UpdateAvailable && state != RestartAfterUpload && state != VerifyingUpdate
         && state != ErrorWhileUpdating)
        || m_filesMissing != 0) {
        releaseServiceUnlessUpdating();
        return;
    }
    const int needed = int(m_os.updateNeeded) + int(m_wireless.updateNeeded);
    if (needed == 0) {
        // Nothing to fetch: the board's versions decide the state again.
        evaluateVersions();
        releaseServiceUnlessUpdating();
        return;
    }
    changeUpdateState(DownloadingFirmware, true);
    m_filesMissing = needed;
    for (const Component *component : {&m_os, &m_wireless})
        if (component->updateNeeded)
            downloadFirmware(component->name, component->latest);
}

void ZeltoUpdateEntry::cancelDownload()
{
    if (updateState() != DownloadingFirmware)
        return;
    for (const auto &[component, version] : m_requestedFiles)
        m_files->cancel(component);
}

void ZeltoUpdateEntry::downloadFirmware(const QString &component, const QString &version)
{
    changeUpdateState(DownloadingFirmware, true);
    m_requestedFiles.insert({component, version});
    const auto connection = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(m_files, &FirmwareFileManager::FirmwareAvailable, this, &ZeltoUpdateEntry::firmwareDownloadReady,
            connection);
    connect(m_files, &FirmwareFileManager::FirmwareNotAvailable, this, &ZeltoUpdateEntry::firmwareDownloadReady,
            connection);
    const QString path = m_files->getFirmware(component, version);
    if (!path.isEmpty())
        QMetaObject::invokeMethod(
            this, [=, this] { firmwareDownloadReady(component, version, path); }, Qt::QueuedConnection);
}

void ZeltoUpdateEntry::firmwareDownloadReady(QString firmware, QString version, QString filePath)
{
    const std::pair<QString, QString> answer{firmware, version};
    if (!m_requestedFiles.contains(answer)) {
        // The files are fetched one version of a component at a time: when another
        // version of a component asked for here has ended, this one is asked for again.
        const QSet<std::pair<QString, QString>> requested = m_requestedFiles;
        for (const std::pair<QString, QString> &request : requested)
            if (request.first == firmware) {
                const QString component = request.first;
                const QString wanted = request.second;
                const QString path = m_files->getFirmware(component, wanted);
                if (!path.isEmpty())
                    QMetaObject::invokeMethod(
                        this, [=, this] { firmwareDownloadReady(component, wanted, path); }, Qt::QueuedConnection);
            }
        return;
    }
    m_requestedFiles.remove(answer);
    if (m_requestedFiles.isEmpty())
        stopListeningForFiles();
    firmwareFileReady(firmware, version, filePath);
}

void ZeltoUpdateEntry::stopListeningForFiles()
{
    disconnect(m_files, &FirmwareFileManager::FirmwareAvailable, this, &ZeltoUpdateEntry::firmwareDownloadReady);
    disconnect(m_files, &FirmwareFileManager::FirmwareNotAvailable, this, &ZeltoUpdateEntry::firmwareDownloadReady);
}

void ZeltoUpdateEntry::forgetCollectedFiles()
{
    m_collectedFiles.clear();
    m_requestedFiles.clear();
    m_filesMissing = 0;
    stopListeningForFiles();
}

void ZeltoUpdateEntry::firmwareFileReady(const QString &firmware, const QString &version, const QString &filePath)
{
    if (filePath.isEmpty()) {
        const QString reason = m_files->failureReason(firmware);
        notifyUpdateFailed(reason.isEmpty() ? QStringLiteral("Firmware file could not be downloaded.")
                                            : QStringLiteral("Firmware file could not be downloaded: %1.")
                                                  .arg(reason.endsWith(QLatin1Char('.')) ? reason.chopped(1) : reason));
        forgetCollectedFiles();
        changeUpdateState(UpdateAvailable, false);
        return;
    }
    if (--m_filesMissing < 0) {
        m_filesMissing = 0;
        return;
    }
    m_collectedFiles.insert(firmware, {firmware, version, filePath});
    if (m_filesMissing != 0)
        return;

    // One component per pass, the operating system first; the other follows once the
    // board is back from its restart.
    const Component &next = m_os.updateNeeded ? m_os : m_wireless;
    const auto command = m_os.updateNeeded ? SoftwareUpdate::BoardFirmware : SoftwareUpdate::WifiModuleFirmware;
    const auto collected = m_collectedFiles.constFind(next.name);
    if (!next.updateNeeded || collected == m_collectedFiles.cend()) {
        changeUpdateState(ErrorWhileUpdating, false);
        notifyUpdateFailed(QStringLiteral("Could not upload firmware to Zelto"));
        forgetCollectedFiles();
        return;
    }
    const CollectedFile file = *collected;
    uploadFirmware(file.component, file.version, file.path, command);
}

void ZeltoUpdateEntry::uploadFirmware(const QString &component, const QString &version, const QString &path,
                                      SoftwareUpdate::UpdateCommand command)
{
    const regularfile::Content read = regularfile::read(path, SoftwareUpdate::kMaximumBinarySize);
    const bool readable = read.read();
    const QByteArray &content = read.bytes;
    const QString readError = read.missing ? QStringLiteral("no such file") : read.error;
    const QString shown = ShownText::name(QFileInfo(path).fileName());
    if (!readable) {
        qCWarning(lcZeltoUpdateEntry) << "The firmware file" << path << "cannot be read:" << readError;
        failLoading(path, QStringLiteral("%1 cannot be read (%2)").arg(shown, readError));
        return;
    }
    const ComponentFile listed = versions()->componentFile(component, version);
    if (verifySha256String(listed.sha256, content) != 0) {
        qCWarning(lcZeltoUpdateEntry) << "The firmware file" << path << "does not match its published digest";
        failLoading(path, QStringLiteral("%1 does not match its published checksum").arg(shown));
        return;
    }
    const QByteArray image = FirmwareCipher::decrypt(content);
    if (image.isEmpty()) {
        qCWarning(lcZeltoUpdateEntry) << "The firmware file" << path << "does not decrypt";
        failLoading(path, QStringLiteral("%1 cannot be decrypted").arg(shown));
        return;
    }
    if (!m_board) {
        changeUpdateState(ErrorWhileUpdating, false);
        notifyUpdateFailed(QStringLiteral("Could not upload firmware to Zelto"));
        forgetCollectedFiles();
        return;
    }
    // The application may have started since the update was asked for (from the menu
    // bar, another host, or the board itself after its restart): the board decides,
    // now, whether anything is written.
    m_board->askToWriteFirmware(this, [this, component, version, image, command](bool allowed,
                                                                                 ControlChannel::AppStatus status) {
        writeFirmware({component, version, image, command}, allowed, status);
    });
}

void ZeltoUpdateEntry::writeFirmware(const Image &firmware, bool allowed, ControlChannel::AppStatus status)
{
    // The update ended while the board was asked (the user's refresh, a failure).
    if (updateState() != DownloadingFirmware)
        return;
    if (!allowed) {
        stopOverRunningApplication(status);
        return;
    }
    if (!m_service || !m_board || !m_board->updateServiceClaim()->isHeldBy(this)) {
        changeUpdateState(ErrorWhileUpdating, false);
        notifyUpdateFailed(QStringLiteral("Could not upload firmware to Zelto"));
        forgetCollectedFiles();
        return;
    }
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->open(QIODevice::ReadWrite);
    buffer->write(firmware.bytes);
    setUploading(true);
    m_uploadedComponent = firmware.component;
    changeUpdateState(UploadingFirmware, true);
    m_service->setUploadSubject(
        QStringLiteral("%1 %2 to the %3").arg(firmware.component, ShownText::name(firmware.version), boardName()));
    emit UploadFw(buffer, firmware.command);
}

// Nothing of this pass reached the board: its firmware is as it was before the pass,
// and the update is offered again for the user to start once the application has
// stopped.
void ZeltoUpdateEntry::stopOverRunningApplication(ControlChannel::AppStatus status)
{
    qCDebug(lcZeltoUpdateEntry) << "Firmware update of" << serial()
                                << "stopped before writing: the board reports its application as" << status;
    forgetCollectedFiles();
    setRestartPending(false);
    changeUpdateState(UpdateAvailable, false);
    const QString why = status == ControlChannel::Unknown
                            ? tr("The %1 did not say that its application is stopped, so no firmware was written "
                                 "to it.")
                            : tr("The application on the %1 is running, so no firmware was written to it.");
    ErrorHandler::instance()->addMessage(
        halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, tr("Firmware update stopped"),
        why.arg(boardName()) + QLatin1Char(' ') + tr("Stop the application, then update the firmware."),
        QStringLiteral("Device updater"), QDateTime::currentDateTimeUtc());
}

// Nothing is uploaded from a file that fails its checks, and the file goes, so that
// the next attempt fetches it again. The board never saw it: its firmware is as it was,
// and the update is still to be had. The notification gives the cause, which the user
// cannot otherwise tell from a file that was only cut short.
void ZeltoUpdateEntry::failLoading(const QString &path, const QString &cause)
{
    const bool removed = !QFile::exists(path) || QFile::remove(path);
    if (!removed)
        qCWarning(lcZeltoUpdateEntry) << "Cannot remove the bad firmware file" << path;
    forgetCollectedFiles();
    changeUpdateState(UpdateAvailable, false);
    notifyUpdateFailed(QStringLiteral("Could not load firmware: %1.").arg(cause)
                       + (removed ? QStringLiteral(" The file was removed; the next update downloads it again.")
                                  : QString()));
}

void ZeltoUpdateEntry::updateChannelStateReceived(SoftwareUpdate::UpdateState value)
{
    // The service also carries uploads that are not this entry's (application
    // binaries, a firmware file chosen by hand): only its holder's are the entry's.
    if (!isUploading() || updateState() != UploadingFirmware || !m_board
        || !m_board->updateServiceClaim()->isHeldBy(this))
        return;
    switch (value) {
    case SoftwareUpdate::TimedOut:
    case SoftwareUpdate::UpdateError:
        changeUpdateState(ErrorWhileUpdating, false);
        notifyUpdateFailed(QStringLiteral("Could not upload firmware to Zelto"));
        forgetCollectedFiles();
        evaluateVersions();
        break;
    case SoftwareUpdate::AppStillRunning:
        // The update service has told the user to stop the application.
        changeUpdateState(ErrorWhileUpdating, false);
        forgetCollectedFiles();
        evaluateVersions();
        break;
    case SoftwareUpdate::UpdateFinished:
        changeUpdateState(Restarting, true);
        m_restartTimer.start(m_restartLimit);
        break;
    default:
        break;
    }
}

void ZeltoUpdateEntry::deviceDisconnected()
{
    const UpdateState state = updateState();
    if (state == DownloadingFirmware || state == UploadingFirmware)
        notifyUpdateFailed(m_board && !m_board->isReconnectAllowed()
                               ? QStringLiteral("You disconnected the board during the firmware update")
                               : QStringLiteral("The connection to the board was lost during the firmware update"));
    DeviceUpdateEntry::deviceDisconnected();
}

void ZeltoUpdateEntry::restartLimitReached()
{
    if (updateState() != Restarting)
        return;
    changeUpdateState(ErrorWhileUpdating, false);
    notifyUpdateFailed(QStringLiteral("The board did not come back after the firmware update"));
    if (!m_board || !m_board->isConnected())
        emit RequestDelete(this);
}
