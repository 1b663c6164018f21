#include "UploadFlow.h"

#include "AppFile.h"
#include "ErrorHandler.h"
#include "ExtendedDeviceTypeName.h"
#include "FirmwareVerification.h"
#include "NotificationMsgProgressButton.h"
#include "Zelto.h"
#include "ShownText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcUploadFlow, "Delivery.UploadFlow")

namespace {

const QString kPromptOrigin = QStringLiteral("Binary list");

bool isFinalState(SoftwareUpdate::UpdateState state)
{
    switch (state) {
    case SoftwareUpdate::UpdateFinished:
    case SoftwareUpdate::TimedOut:
    case SoftwareUpdate::UpdateError:
    case SoftwareUpdate::AppStillRunning: // the board refused the upload: it is over as well
        return true;
    default:
        return false;
    }
}

bool isStartingOrRunning(ControlChannel::AppStatus status)
{
    return status == ControlChannel::Running || status == ControlChannel::Stopping || status == ControlChannel::Loading;
}

void postMessage(halvora::ErrorLevel level, const QString &title, const QString &message)
{
    ErrorHandler::instance()->addMessage(level, AbstractNotification::HalvoraLab, title, message, kPromptOrigin,
                                         QDateTime::currentDateTimeUtc());
}

} // namespace

UploadFlow::UploadFlow(QObject *parent)
    : QObject(parent)
{
}

UploadFlow::~UploadFlow()
{
    dismissPrompt();
}

qint32 UploadFlow::targetTypeIndexOfBoard(int extendedDeviceType)
{
    if (extendedDeviceType >= ostdevice::NoShield && extendedDeviceType <= ostdevice::ShieldX9)
        return 3; // Zelto_Exploration
    switch (extendedDeviceType) {
    case ostdevice::Industrial:
        return 4;
    case ostdevice::EVK:
        return 1; // Zelto_Generic
    case ostdevice::ZeltoDevboard:
        return 2;
    case ostdevice::Tavrin:
    case ostdevice::Tavrin_v1_3:
    case ostdevice::Tavrin_v1_2:
    case ostdevice::Tavrin_v1_2_1:
    case ostdevice::Tavrin_v1_4:
    case ostdevice::Kiro_v1_0:
        return 5;
    case ostdevice::Rugged:
        return 6;
    case ostdevice::Bexlin:
        return 7;
    default:
        return 0; // Unknown: every binary fits
    }
}

qint32 UploadFlow::firmwareNumberOf(const QString &firmwareVersion)
{
    return firmwareVersion.section(QLatin1Char('.'), 0, 1).toInt();
}

bool UploadFlow::holds(const AppFile *file) const
{
    return file && (file == m_pendingFile || file == m_uploadingFile || file == m_fileAwaitingStatus);
}

void UploadFlow::offer(AppFile *file, bool autoUpload)
{
    if (autoUpload && m_uploadUnderway) {
        refuseWhileUploading(file);
        return;
    }
    if (!m_board) {
        askAbout(Prompt::Connect, file, autoUpload);
    } else if (m_boardFirmwareUnverifiable) {
        refuseUnverifiable();
    } else if (!m_boardFirmwareVerified) {
        askAbout(Prompt::Verification, file, autoUpload);
    } else if (autoUpload) {
        if (m_board->getAppRunningState() == ControlChannel::Running)
            askAbout(Prompt::Running, file, true);
        else if (promptWaits())
            askAbout(Prompt::Confirm, file, true); // the user was asked about an earlier binary: now about this one
        else
            file->flashAppFile();
    }
}

void UploadFlow::withdraw(AppFile *file)
{
    const bool promptGoes = file && file == m_pendingFile && promptWaits();
    const bool uploadGoes = file && (file == m_queuedFile || file == m_fileAwaitingStatus);
    if (!promptGoes && !uploadGoes)
        return;
    const bool requested = uploadGoes || m_promptRequested;
    const QString model = modelName(file);
    if (promptGoes) {
        dismissPrompt();
        m_state = Idle;
        m_promptUpload = PromptUpload::None;
    }
    if (uploadGoes && file == m_fileAwaitingStatus) {
        m_fileAwaitingStatus = nullptr;
        file->uploadStateUpdated(SoftwareUpdate::UpdateError);
    } else if (uploadGoes) {
        dropQueuedFlashes();
        setUploadUnderway(false);
        file->uploadStateUpdated(SoftwareUpdate::UpdateError);
        uploadEnded(false);
    }
    if (promptGoes)
        setPendingFile(nullptr);
    if (requested)
        postWarning(tr("Model not uploaded"),
                    QFileInfo::exists(file->filePath())
                        ? tr("%1 was removed from the binary list; it was not uploaded.").arg(model)
                        : tr("%1 was deleted; it was not uploaded.").arg(model));
}

void UploadFlow::setVisibility(bool isVisible)
{
    m_visible = isVisible;
    if (isVisible && !m_updateChannel)
        emit QueryZeltoSoftwareUpdate(true);
}

// --- the board ------------------------------------------------------------------

void UploadFlow::dropBoardConnections()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_boardConnections))
        disconnect(connection);
    m_boardConnections.clear();
}

void UploadFlow::dropServiceConnections()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_serviceConnections))
        disconnect(connection);
    m_serviceConnections.clear();
}

void UploadFlow::setDevice(const OstDevice *device)
{
    // The factory hands its boards out read-only; the flow drives the board's update
    // service and application.
    auto *board = device && device->deviceType() == OstDevice::Zelto
                      ? qobject_cast<Zelto *>(const_cast<OstDevice *>(device))
                      : nullptr;
    // m_board is null as well when the board object is already gone (its name is
    // not). The factory
    // selects none when its board is lost, before the board itself may know it.
    if (!m_boardName.isEmpty() && (!board || board != m_board))
        leaveBoard(departureOf(board));
    if (board)
        takeBoard(board);
    emit ConnectedDeviceUpdated();
}

UploadFlow::Departure UploadFlow::departureOf(const Zelto *next) const
{
    // A board the factory lets go is lost or disconnected, though its link may not have
    // said so yet when the next board is selected in its place.
    if (next && m_board && m_board->isConnected() && !m_board->isLeaving() && !m_board->isGone())
        return Departure::Deselected;
    const bool byUser = m_board ? !m_board->isReconnectAllowed() : m_boardDisconnectedByUser;
    return byUser ? Departure::Disconnected : Departure::Lost;
}

void UploadFlow::takeBoard(Zelto *board)
{
    // Every hand-over connects afresh; the service stays when the board is the same.
    dropBoardConnections();
    m_board = board;
    m_boardDisconnectedByUser = !board->isReconnectAllowed();
    // Named with its serial number: with two boards of a kind, the notices say which.
    m_boardName = boardNameWithSerial(int(board->extendedDeviceType()), board->serialNumber());
    m_boardBuildId = board->buildID();
    m_boardFirmwareVerified = board->firmwareVerified();
    m_boardTargetTypeIndex = targetTypeIndexOfBoard(board->extendedDeviceType());
    // A report of a board that has left may still be on its way when the next one is
    // taken: it is not taken for the next one's.
    m_boardConnections << connect(
        board, &OstDevice::FirmwareStateReceived, this,
        [this, board](bool verified, const QString &version, int timeoutBootTime, int remainingTime) {
            if (board == m_board)
                firmwareStateReceived(verified, version, timeoutBootTime, remainingTime);
        },
        Qt::QueuedConnection)
                       << connect(
                              board, &Zelto::BuildIDChanged, this,
                              [this, board](const QByteArray &buildId) {
                                  if (board == m_board)
                                      buildIdReceived(buildId);
                              },
                              Qt::QueuedConnection)
                       << connect(board, &Zelto::AppStatusChanged, this, &UploadFlow::appStatusReceived)
                       << connect(board, &Zelto::AppStatusReported, this, &UploadFlow::appStatusReported)
                       << connect(this, &UploadFlow::QueryZeltoSoftwareUpdate, board, &Zelto::openCloseUpdateService,
                                  Qt::QueuedConnection)
                       << connect(board, &Zelto::UpdateServiceOpenedClosed, this, &UploadFlow::setSoftwareUpdateChannel)
                       // Kept for the board object that goes before it is deselected.
                       << connect(board, &Zelto::LeavingChanged, this,
                                  [this, board] { m_boardDisconnectedByUser = !board->isReconnectAllowed(); })
                       // A board object that goes without being deselected has left all the same.
                       << connect(board, &QObject::destroyed, this, [this] {
                              if (!m_boardName.isEmpty() && !m_board) {
                                  leaveBoard(departureOf(nullptr));
                                  emit ConnectedDeviceUpdated();
                              }
                          });
    if (m_visible)
        emit QueryZeltoSoftwareUpdate(true);
    const QString firmware = board->getFirmwareVersion();
    if (firmware.isEmpty() || !firmware.contains(QLatin1String(OstDevice::UndefinedVersion)))
        firmwareStateReceived(board->firmwareVerified(), firmware, 0, 0);
    else
        board->queryVersions();
    emit DeviceSelected(true);
    if (m_state == WaitingForDevice)
        showPrompt(Prompt::Confirm, m_pendingFile);
}

// Whatever was under way for the board ends here, and the user learns it: a prompt
// that names the board is withdrawn, so that none of its buttons reaches another board
// or a board that comes back, and an upload that had not been accepted is reported.
void UploadFlow::leaveBoard(Departure departure)
{
    const QString lostBoard = m_boardName;
    dropBoardConnections();
    // The service of another board must not take this board's uploads.
    dropServiceConnections();
    m_updateChannel = nullptr;
    m_board = nullptr;
    m_boardName.clear();
    m_boardDisconnectedByUser = false;
    m_boardFirmwareNumber = -1;
    m_boardFirmwareVerified = false;
    m_boardFirmwareUnverifiable = false;
    m_boardTargetTypeIndex = 0;
    m_boardBuildId.clear();

    // An upload that waited for the board's status report was asked for all the same.
    const bool uploadCut = m_uploadUnderway || m_fileAwaitingStatus || m_imageAwaitingStatus;
    m_appStatusAwaited = false;
    if (AppFile *waiting = std::exchange(m_fileAwaitingStatus, nullptr)) {
        waiting->uploadStateUpdated(SoftwareUpdate::UpdateError);
        if (!holds(waiting))
            emit released(waiting);
    }
    m_imageAwaitingStatus.reset();
    setUploadUnderway(false);
    emit UploadStateUpdated(SoftwareUpdate::UpdateError);
    emit UploadProgressUpdated(0.0f);
    uploadEnded(false);
    // Nothing waits for the service of a board that is gone.
    dropQueuedFlashes();
    m_queuedImage.reset();
    emit DeviceSelected(false);

    if (m_prompt && m_state != WaitingForDevice) {
        // The confirm prompt may have seen its upload accepted just before.
        const bool accepted = m_promptUpload == PromptUpload::Finished;
        dismissPrompt();
        m_state = Idle;
        m_promptUpload = PromptUpload::None;
        setPendingFile(nullptr);
        if (accepted)
            announceCompletion(lostBoard);
        else
            announceNotUploaded(lostBoard, departure, uploadCut);
    } else if (uploadCut) {
        announceNotUploaded(lostBoard, departure, true);
    }
}

void UploadFlow::firmwareStateReceived(bool verified, const QString &version, int timeoutBootTime, int remainingTime)
{
    m_boardFirmwareNumber = firmwareNumberOf(version);
    // A board that cannot read its firmware version is not asked to check it, nor asked
    // for its versions again: its firmware stays unverified.
    m_boardFirmwareUnverifiable = !verified && version.isEmpty();
    emit ConnectedDeviceUpdated();
    emit DeviceFirmwareVerified(verified);
    if (verified) {
        if (verified != m_boardFirmwareVerified || timeoutBootTime == 0 || remainingTime == 0) {
            emit DeviceVerifiedProgressUpdated(1.0f);
            if (m_state == WaitingForVerification)
                showPrompt(Prompt::Confirm, m_pendingFile);
        }
    } else if (timeoutBootTime > 0 && remainingTime > 0) {
        // Only the board's verified flag ends the check; a report without both times
        // says nothing about how far it is.
        const float progress = firmwareVerificationProgress(verified, timeoutBootTime, remainingTime).value_or(0.0f);
        qCDebug(lcUploadFlow) << "Firmware verification" << progress;
        emit DeviceVerifiedProgressUpdated(progress);
    }
    m_boardFirmwareVerified = verified;
    if (m_boardFirmwareUnverifiable && m_state == WaitingForVerification)
        refuseUnverifiable();
}

void UploadFlow::buildIdReceived(const QByteArray &buildId)
{
    m_boardBuildId = buildId;
    emit ConnectedDeviceUpdated();
}

void UploadFlow::appStatusReceived(ControlChannel::AppStatus status)
{
    if (m_notificationKey == NoNotification || !m_board
        || !qobject_cast<NotificationMsgProgressButton *>(ErrorHandler::instance()->notification(m_notificationKey)))
        return;
    // The board runs what the confirm prompt's own upload brought: that prompt had its answer.
    if (m_state == ConfirmShown && !promptWaits())
        return;
    if (m_state == WaitingForStop) {
        if (!isStartingOrRunning(status))
            showPrompt(Prompt::Confirm, m_pendingFile);
    } else if (isStartingOrRunning(status)) {
        showPrompt(Prompt::Running, m_pendingFile);
    }
}

// --- uploads --------------------------------------------------------------------

void UploadFlow::setSoftwareUpdateChannel(SoftwareUpdate *softwareUpdateChannel)
{
    // Every hand-over connects afresh: the same service may be handed over again.
    dropServiceConnections();
    m_updateChannel = softwareUpdateChannel;
    if (!softwareUpdateChannel)
        return; // waiting uploads go on waiting for a service
    m_serviceConnections
        << connect(this, &UploadFlow::FlashAppBinSignal, softwareUpdateChannel, &SoftwareUpdate::startSimBuild,
                   Qt::QueuedConnection)
        << connect(softwareUpdateChannel, &SoftwareUpdate::UpdateStateChanged, this, &UploadFlow::updateStateReceived)
        << connect(
               softwareUpdateChannel, &SoftwareUpdate::UpdateProgressChanged, this,
               [this](float progress) {
                   if (m_uploadUnderway)
                       emit UploadProgressUpdated(progress);
               },
               Qt::DirectConnection);
    emit FlashQueuedAppFile();
    emit FlashQueuedApbFile(m_queuedImage);
}

void UploadFlow::updateStateReceived(SoftwareUpdate::UpdateState state)
{
    // The service reports the upload of whoever holds it: only the flow's own are its.
    if (!m_uploadUnderway)
        return;
    // The board restarts its application with the new model.
    if (state == SoftwareUpdate::UpdateFinished)
        m_appStatusAwaited = true;
    // The progress comes first: the file takes it only while its upload runs.
    if (state == SoftwareUpdate::UpdateFinished)
        emit UploadProgressUpdated(1.0f);
    emit UploadStateUpdated(state);
    if (isFinalState(state)) {
        uploadEnded(state == SoftwareUpdate::UpdateFinished);
        dropQueuedFlashes();
    }
}

void UploadFlow::dropUploadConnections()
{
    disconnect(m_stateConnection);
    disconnect(m_progressConnection);
}

void UploadFlow::dropQueuedFlashes()
{
    disconnect(m_queuedFlashConnection);
    m_queuedFile = nullptr;
}

void UploadFlow::setUploadUnderway(bool underway)
{
    if (!underway)
        releaseService();
    if (std::exchange(m_uploadUnderway, underway) != underway)
        emit uploadingChanged(underway);
}

void UploadFlow::refuseWhileUploading(AppFile *file)
{
    // Asked again for the file being uploaded: its upload is the one under way.
    if (file == m_uploadingFile) {
        qCDebug(lcUploadFlow) << "Already being uploaded:" << file->getFileName();
        return;
    }
    // The row of a file that was about to start shows no upload.
    file->uploadStateUpdated(SoftwareUpdate::UpdateError);
    postWarning(tr("Model not uploaded"), tr("%1 was not uploaded: an upload to the %2 is under way. Upload it from "
                                             "the binary list once that upload has ended.")
                                              .arg(modelName(file), boardName()));
}

bool UploadFlow::claimService()
{
    if (!m_board || !m_board->updateServiceClaim()->claim(this, UpdateServiceClaim::ModelUpload))
        return false;
    m_claimedBoard = m_board;
    return true;
}

void UploadFlow::releaseService()
{
    if (m_claimedBoard)
        m_claimedBoard->updateServiceClaim()->release(this);
    m_claimedBoard = nullptr;
}

void UploadFlow::refuseWhileServiceTaken(AppFile *file)
{
    // The row of a file that was about to start shows no upload.
    file->uploadStateUpdated(SoftwareUpdate::UpdateError);
    postWarning(tr("Model not uploaded"), tr("%1 was not uploaded: a firmware update of the %2 is under way. Upload "
                                             "it from the binary list once the update has ended.")
                                              .arg(modelName(file), boardName()));
}

void UploadFlow::appStatusReported()
{
    m_appStatusAwaited = false;
    if (const QSharedPointer<QBuffer> image = std::exchange(m_imageAwaitingStatus, {}))
        flashApbBinary(image);
    if (AppFile *file = std::exchange(m_fileAwaitingStatus, nullptr)) {
        file->flashAppFile();
        if (!holds(file))
            emit released(file);
    }
}

void UploadFlow::uploadEnded(bool finished)
{
    dropUploadConnections();
    setUploadUnderway(false);
    if (m_promptUpload == PromptUpload::Running)
        m_promptUpload = finished ? PromptUpload::Finished : PromptUpload::Failed;
    const bool completionTold = std::exchange(m_announceCompletion, false) && finished && m_board;
    if (completionTold)
        announceCompletion(boardName());
    AppFile *file = std::exchange(m_uploadingFile, nullptr);
    // A link's upload that nobody confirmed is told, as nothing else tells it.
    if (file && file == m_linkedFile) {
        if (finished && m_board && !completionTold)
            announceLinkedUpload();
        m_linkedFile = nullptr;
    }
    if (file && !holds(file))
        emit released(file);
}

void UploadFlow::flashApp(AppFile *file, QSharedPointer<QBuffer> binData)
{
    if (!file)
        return;
    // A second upload would cut the one under way short, and leave its row without an end.
    if (m_uploadUnderway) {
        refuseWhileUploading(file);
        return;
    }
    dropUploadConnections();
    m_queuedImage.reset();
    if (!m_board) {
        askAbout(Prompt::Connect, file, true);
        return;
    }
    if (m_boardFirmwareUnverifiable) {
        refuseUnverifiable();
        return;
    }
    if (!m_boardFirmwareVerified) {
        askAbout(Prompt::Verification, file, true);
        return;
    }
    if (m_appStatusAwaited) {
        // The board starts the model it was just given: whether it runs is known at its
        // next report.
        if (m_fileAwaitingStatus && m_fileAwaitingStatus != file) {
            refuseWhileUploading(file);
            return;
        }
        m_fileAwaitingStatus = file;
        return;
    }
    if (m_board->getAppRunningState() == ControlChannel::Running) {
        askAbout(Prompt::Running, file, true);
        return;
    }
    if (!claimService()) {
        refuseWhileServiceTaken(file);
        return;
    }
    dropPromptBefore(file);
    // The file learns how its upload ends, also when it ends before the service came.
    setUploadUnderway(true);
    m_stateConnection = connect(this, &UploadFlow::UploadStateUpdated, file, &AppFile::uploadStateUpdated);
    m_progressConnection = connect(this, &UploadFlow::UploadProgressUpdated, file, &AppFile::uploadProgressUpdated,
                                   Qt::DirectConnection);
    AppFile *previous = std::exchange(m_uploadingFile, file);
    if (previous && previous != file && !holds(previous))
        emit released(previous);
    if (m_updateChannel) {
        if (file == m_pendingFile && m_state == ConfirmShown && m_notificationKey != NoNotification)
            m_promptUpload = PromptUpload::Running;
        m_updateChannel->setUploadSubject(tr("%1 to the %2").arg(modelName(file), boardName()));
        emit FlashAppBinSignal(binData);
        return;
    }
    // The image is built afresh once the service is there; the file may refuse then.
    emit QueryZeltoSoftwareUpdate(true);
    dropQueuedFlashes();
    m_queuedFile = file;
    m_queuedFlashConnection = connect(
        this, &UploadFlow::FlashQueuedAppFile, file,
        [this, file] {
            if (file != m_queuedFile)
                return;
            m_queuedFile = nullptr;
            // The upload takes its turn again at once, unless the file refuses now.
            m_uploadUnderway = false;
            file->flashAppFile();
            if (!m_uploadUnderway) {
                releaseService();
                emit uploadingChanged(false);
                if (file == m_uploadingFile) {
                    file->uploadStateUpdated(SoftwareUpdate::UpdateError);
                    uploadEnded(false);
                }
            }
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void UploadFlow::flashApbBinary(QSharedPointer<QBuffer> binData)
{
    const QString refused = tr("Could not upload .apb binary file");
    if (m_uploadUnderway) {
        postWarning(refused, tr("An upload to the %1 is under way. Try again once it has ended.").arg(boardName()));
        return;
    }
    dropUploadConnections();
    if (!m_board) {
        dismissPrompt();
        m_state = Idle;
        postWarning(refused, tr("No device connected. Connect a supported device and try again."));
        return;
    }
    if (!m_boardFirmwareVerified) {
        postWarning(refused, tr("Can't upload a model to the %1. Wait until the verification process is completed "
                                "before uploading the model.")
                                 .arg(boardName()));
        return;
    }
    if (m_appStatusAwaited) {
        m_imageAwaitingStatus = binData;
        return;
    }
    if (m_board->getAppRunningState() == ControlChannel::Running) {
        postWarning(
            refused,
            tr("The application on the %1 is still running. Stop the application and retry again").arg(boardName()));
        return;
    }
    if (!claimService()) {
        postWarning(refused,
                    tr("A firmware update of the %1 is under way. Try again once it has ended.").arg(boardName()));
        return;
    }
    setUploadUnderway(true);
    if (m_updateChannel) {
        m_updateChannel->setUploadSubject(tr("the model image to the %1").arg(boardName()));
        emit FlashAppBinSignal(binData);
        m_queuedImage.reset();
        return;
    }
    m_queuedImage = binData;
    emit QueryZeltoSoftwareUpdate(true);
    dropQueuedFlashes();
    m_queuedFlashConnection = connect(
        this, &UploadFlow::FlashQueuedApbFile, this,
        [this](QSharedPointer<QBuffer> image) {
            // The image takes its turn again at once, unless it is refused now.
            m_uploadUnderway = false;
            flashApbBinary(std::move(image));
            if (!m_uploadUnderway) {
                releaseService();
                emit uploadingChanged(false);
            }
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

// --- prompts --------------------------------------------------------------------

QString UploadFlow::boardName() const
{
    return m_board ? m_boardName : extendedDeviceTypeName(int(ostdevice::ReadError));
}

void UploadFlow::postWarning(const QString &title, const QString &message)
{
    postMessage(halvora::ErrorLevel::Warning, title, message);
}

void UploadFlow::uploadAskedByLink(AppFile *file, const QString &linkedPath)
{
    m_linkedFile = file;
    m_linkedPath = linkedPath;
}

void UploadFlow::announceLinkedUpload()
{
    const QFileInfo linked(m_linkedPath);
    postMessage(halvora::ErrorLevel::Info, tr("Model uploaded by a link"),
                tr("A halvora: link uploaded %1 from the folder %2 to the %3, which starts it now.")
                    .arg(ShownText::name(linked.fileName()),
                         ShownText::name(QDir::toNativeSeparators(linked.absolutePath())), boardName()));
}

void UploadFlow::announceCompletion(const QString &board)
{
    postMessage(halvora::ErrorLevel::Info, tr("Uploading new model completed"),
                tr("The uploading process is finished. The %1 will restart and load the new model.").arg(board));
}

void UploadFlow::announceNotUploaded(const QString &board, Departure departure, bool flashing)
{
    // A prompt that still waited (for the application to stop, the firmware to be
    // verified, the user to confirm) had flashed nothing: no flashing failed.
    if (departure == Departure::Lost)
        postWarning(flashing ? tr("Binary flashing failed") : tr("Model not uploaded"),
                    tr("The connection to the %1 was lost before the new model was uploaded.").arg(board));
    else if (departure == Departure::Disconnected)
        postWarning(tr("Upload cancelled"),
                    tr("You disconnected the %1 before the new model was uploaded; it was not uploaded.").arg(board));
    else
        postWarning(tr("Upload cancelled"),
                    tr("The %1 is no longer the selected device; the new model was not uploaded to it.").arg(board));
}

void UploadFlow::refuseUnverifiable()
{
    dismissPrompt();
    m_state = Idle;
    m_promptUpload = PromptUpload::None;
    setPendingFile(nullptr);
    postWarning(tr("Model not uploaded"), tr("The %1 could not report its firmware version, so its firmware cannot be "
                                             "verified; the new model was not uploaded to it.")
                                              .arg(boardName()));
}

QString UploadFlow::modelName(const AppFile *file)
{
    return file->modelName();
}

void UploadFlow::announceCancelledBeforeVerification(const QString &board)
{
    postWarning(tr("Upload cancelled"), tr("The upload was cancelled before the %1 firmware was verified; the new "
                                           "model was not uploaded to it.")
                                            .arg(board));
}

void UploadFlow::setPendingFile(AppFile *file)
{
    AppFile *previous = std::exchange(m_pendingFile, file);
    if (previous && previous != file && !holds(previous))
        emit released(previous);
}

void UploadFlow::dismissPrompt()
{
    if (m_notificationKey != NoNotification) {
        if (AbstractNotification *prompt = ErrorHandler::instance()->takeNotification(m_notificationKey)) {
            // Its end is no end of the flow.
            disconnect(prompt, &QObject::destroyed, nullptr, nullptr);
            prompt->deleteSelf();
        }
    }
    m_notificationKey = NoNotification;
    m_prompt = nullptr;
}

bool UploadFlow::promptWaits() const
{
    return m_prompt && m_pendingFile
           && (m_promptUpload == PromptUpload::None || m_promptUpload == PromptUpload::Failed);
}

void UploadFlow::keepPromptUploadEnd()
{
    // The prompt goes at the end of its upload, or when the user closes it; only an
    // upload the board accepted is announced as completed.
    if (!m_prompt || m_state != ConfirmShown || !m_board)
        return;
    if (m_promptUpload == PromptUpload::Finished)
        announceCompletion(boardName());
    else if (m_promptUpload == PromptUpload::Running)
        m_announceCompletion = true;
}

void UploadFlow::dropPromptBefore(AppFile *file)
{
    if (!promptWaits() || (m_pendingFile == file && m_state == ConfirmShown))
        return;
    AppFile *earlier = m_pendingFile;
    dismissPrompt();
    m_state = Idle;
    m_promptUpload = PromptUpload::None;
    if (earlier != file && m_promptRequested)
        postWarning(tr("Model not uploaded"),
                    tr("%1 was not uploaded; %2 took its place.").arg(modelName(earlier), modelName(file)));
    setPendingFile(nullptr);
}

bool UploadFlow::mayAct(const QObject *prompt) const
{
    return prompt && prompt == m_prompt && (m_state == WaitingForDevice || m_board);
}

void UploadFlow::askAbout(Prompt prompt, AppFile *file, bool requested)
{
    const bool again = file == m_pendingFile && m_promptRequested;
    showPrompt(prompt, file);
    // A binary asked for once stays asked for.
    if (file && file == m_pendingFile)
        m_promptRequested = requested || again;
}

void UploadFlow::showPrompt(Prompt prompt, AppFile *file)
{
    const bool otherFile = file != m_pendingFile;
    if (file && otherFile)
        dropPromptBefore(file);
    keepPromptUploadEnd();
    dismissPrompt();
    m_promptUpload = PromptUpload::None;
    setPendingFile(file);
    if (otherFile)
        m_promptRequested = false;
    if (!file) {
        m_state = Idle;
        return;
    }
    const QString model = tr("Model: %1").arg(modelName(file)) + QLatin1Char('\n');

    QString title;
    QString message;
    QString button = tr("Upload");
    switch (prompt) {
    case Prompt::Connect:
        title = tr("Connect device to upload model");
        message = model + tr("A model is available for uploading. Connect a supported device to upload this model.");
        break;
    case Prompt::Verification:
        title = tr("%1 firmware not verified").arg(boardName());
        message = model
                  + tr("Can't upload a model to the %1. Wait until the verification process is completed "
                       "before uploading the model.")
                        .arg(boardName());
        break;
    case Prompt::Running:
        title = tr("Application still running");
        // Its button stops the application of this board: the prompt says which.
        message =
            model
            + tr("The application on the %1 is still running. Stop the application and retry again").arg(boardName());
        button = tr("Stop app");
        break;
    case Prompt::Confirm:
        title = tr("Upload model to %1").arg(boardName());
        message = model + tr("The previous uploaded model will be replaced by the new model.");
        break;
    }

    auto *notification = new NotificationMsgProgressButton(this, halvora::ErrorLevel::Info,
                                                           AbstractNotification::HalvoraLab, title, message, button,
                                                           kPromptOrigin, QDateTime::currentDateTimeUtc());
    connect(file, &QObject::destroyed, notification, &AbstractNotification::deleteSelf);
    connect(notification, &QObject::destroyed, this, &UploadFlow::promptDestroyed);
    // The verification prompt shows the check's progress, which is not its end: it goes
    // when the board reports its firmware verified.
    notification->deleteOnProgressComplete(prompt != Prompt::Verification);
    connect(file, &AppFile::UploadProgressChanged, notification, &NotificationMsgProgressButton::updateProgress,
            Qt::QueuedConnection);
    // The buttons act only while their prompt is the current one and its board is the
    // selected one.
    const QPointer<QObject> self(notification);

    switch (prompt) {
    case Prompt::Connect:
        connect(
            notification, &NotificationMsgProgressButton::FireButton, file,
            [this, self, file] {
                if (mayAct(self))
                    file->flashAppFile();
            },
            Qt::QueuedConnection);
        connect(this, &UploadFlow::DeviceSelected, notification, &NotificationMsgProgressButton::enableButton);
        notification->enableButton(false);
        m_state = WaitingForDevice;
        break;
    case Prompt::Verification:
        connect(this, &UploadFlow::DeviceFirmwareVerified, notification, &NotificationMsgProgressButton::enableButton);
        connect(this, &UploadFlow::DeviceVerifiedProgressUpdated, notification,
                &NotificationMsgProgressButton::updateProgress, Qt::QueuedConnection);
        notification->enableButton(false);
        notification->enableProgress(true);
        m_state = WaitingForVerification;
        break;
    case Prompt::Running:
        connect(notification, &NotificationMsgProgressButton::FireButton, this, [this, self] {
            if (mayAct(self))
                m_board->toggleAppState();
        });
        notification->enableButton(true);
        notification->setModal(true);
        notification->setExpanded(true);
        m_state = WaitingForStop;
        break;
    case Prompt::Confirm:
        connect(
            notification, &NotificationMsgProgressButton::FireButton, file,
            [this, self, file] {
                if (mayAct(self))
                    file->flashAppFile();
            },
            Qt::QueuedConnection);
        notification->enableButton(true);
        notification->enableProgress(true);
        m_state = ConfirmShown;
        break;
    }
    m_prompt = notification;
    m_notificationKey = ErrorHandler::instance()->addNotification(notification);
}

void UploadFlow::promptDestroyed(QObject *prompt)
{
    // Only the end of the current prompt counts.
    if (prompt != m_prompt)
        return;
    keepPromptUploadEnd();
    m_prompt = nullptr;
    m_notificationKey = NoNotification;
    // Closed by the user, cleared with the list or dropped from a full one: the file's
    // upload that waited is over.
    if (m_state == WaitingForVerification)
        announceCancelledBeforeVerification(boardName());
    else if (m_state == WaitingForDevice && m_promptRequested)
        postWarning(tr("Upload cancelled"),
                    tr("The upload was cancelled before a device was connected; the new model was not uploaded."));
    m_state = Idle;
    m_promptUpload = PromptUpload::None;
    setPendingFile(nullptr);
}
