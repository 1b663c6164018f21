#pragma once

#include "AppFile.h"
#include "ControlChannel.h"
#include "NotificationKey.h"
#include "SoftwareUpdate.h"
#include "Zelto.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class NotificationMsgProgressButton;
class OstDevice;

// The uploads of the binary list to the selected board: it follows the board the
// device factory selects and its update service, hands upload images to that service,
// and keeps at most one prompt in the notification list that says what stands in the
// way of an upload (no board, firmware not verified yet, application running) or asks
// before the board's model is replaced.
//
// A prompt that names a board belongs to that board alone: when the board leaves (or
// another one is selected) the prompt is withdrawn and the user is told that the model
// was not uploaded, so that no button of it can reach another board or the same board
// come back. An upload under way or waiting for the service of a board that leaves
// ends the same way.
//
// The firmware prompt waits until the board reports its firmware verified, however
// little its reports tell about the check's progress; when it goes otherwise (closed,
// the board leaves, the board cannot have its firmware checked) the user is told why
// the model was not uploaded.
//
// One upload at a time: while one is under way (or waits for the board's service)
// another is refused with a notice, so that it cannot cut the first one short. The
// board's update service is claimed for the upload (UpdateServiceClaim) from the
// moment it is asked for until it ends: while a firmware update holds it, an upload is
// refused and the user is told why, and only the flow's own upload's reports are taken.
// Once an upload has finished, the board starts the new model: an upload asked for
// before the board has reported its application's status again waits for that report,
// and then meets the running application as a later one does. A
// waiting prompt belongs to the newest binary: a later one takes its place, and the
// user is told that the earlier one was not uploaded; a binary that leaves the list
// takes its prompt with it; when its upload had been asked for, the user is told so. Every
// prompt names the binary and version it would send.
// Main thread only.
class UploadFlow : public QObject
{
    Q_OBJECT

public:
    enum State {
        Idle = 0,
        ConfirmShown = 1,           // the confirm prompt, then the upload's progress in it
        WaitingForDevice = 2,       // "Connect device to upload model"
        WaitingForVerification = 3, // the board's firmware is still being verified
        WaitingForStop = 4,         // the board's application is running
    };
    Q_ENUM(State)

    explicit UploadFlow(QObject *parent = nullptr);
    ~UploadFlow() override;

    // The target-type index (appTargetTypeNames) of a board's extended device type.
    static qint32 targetTypeIndexOfBoard(int extendedDeviceType);
    // The number a binary's firmware number is compared with: the version's first two
    // "."-separated parts read as a decimal integer, 0 when they are no integer.
    static qint32 firmwareNumberOf(const QString &firmwareVersion);

    State state() const { return m_state; }
    // The key of the current prompt in the notification list; 0 for none.
    NotificationKey notificationKey() const { return m_notificationKey; }
    AppFile *pendingFile() const { return m_pendingFile; }
    Zelto *board() const { return m_board; }
    SoftwareUpdate *updateChannel() const { return m_updateChannel; }
    bool boardFirmwareVerified() const { return m_boardFirmwareVerified; }
    // The selected board's values as the files compare themselves with them; they
    // stay where they are as long as the flow lives.
    const qint32 &boardFirmwareNumber() const { return m_boardFirmwareNumber; }
    const qint32 &boardTargetTypeIndex() const { return m_boardTargetTypeIndex; }
    const QByteArray &boardBuildId() const { return m_boardBuildId; }
    // The selected board's name with its serial number; empty while none is selected.
    const QString &selectedBoardName() const { return m_boardName; }

    // True while a prompt or an upload needs the file.
    bool holds(const AppFile *file) const;
    // True while an upload is under way or waits for the board's update service.
    bool isUploading() const { return m_uploadUnderway; }
    // The file left the list: a prompt that waits for it goes, and so does an upload
    // of it that waits for the update service (its image would be built from the file).
    void withdraw(AppFile *file);
    // A file joined the list: the prompt that stands in the way of its upload, or, when
    // asked for and nothing stands in the way, its upload.
    void offer(AppFile *file, bool autoUpload);
    // A halvora: link named linkedPath for file's upload: once that upload is done, the
    // user is told which file went to which board, as nobody pressed a button for it.
    void uploadAskedByLink(AppFile *file, const QString &linkedPath);
    void setVisibility(bool isVisible);
    // Takes the current prompt out of the notification list and deletes it, without
    // counting that as the end of the flow.
    void dismissPrompt();

public slots:
    void setDevice(const OstDevice *device);
    void setSoftwareUpdateChannel(SoftwareUpdate *softwareUpdateChannel);
    // Reached from AppFile::flashAppFile with the file's upload image.
    void flashApp(AppFile *file, QSharedPointer<QBuffer> binData);
    // A ready-made upload image.
    void flashApbBinary(QSharedPointer<QBuffer> binData);
    // What the selected board and its update service report.
    void firmwareStateReceived(bool verified, const QString &version, int timeoutBootTime, int remainingTime);
    void buildIdReceived(const QByteArray &buildId);
    void appStatusReceived(ControlChannel::AppStatus status);
    void updateStateReceived(SoftwareUpdate::UpdateState state);

signals:
    void FlashAppBinSignal(QSharedPointer<QBuffer> binData);
    void UploadProgressUpdated(float progress);
    void UploadStateUpdated(SoftwareUpdate::UpdateState state);
    void ConnectedDeviceUpdated();
    void DeviceFirmwareVerified(bool verified);
    void DeviceVerifiedProgressUpdated(float progress);
    void DeviceSelected(bool selected);
    void FlashQueuedAppFile();
    void FlashQueuedApbFile(QSharedPointer<QBuffer> queuedBin);
    void QueryZeltoSoftwareUpdate(bool openService);
    // The flow no longer needs the file (its owner may delete it when it is unlisted).
    void released(AppFile *file);
    void uploadingChanged(bool uploading);

private:
    enum class Prompt { Connect, Verification, Running, Confirm };
    // What became of the upload started from the current confirm prompt.
    enum class PromptUpload { None, Running, Finished, Failed };
    // How the board stopped being the one uploads go to: its link was lost, the user
    // disconnected it, or another board was selected.
    enum class Departure { Lost, Disconnected, Deselected };

    void takeBoard(Zelto *board);
    // How the selected board is going, as it leaves.
    Departure departureOf(const Zelto *next) const;
    // The selected board is no longer the one the prompt and the uploads were for.
    void leaveBoard(Departure departure);

    void showPrompt(Prompt prompt, AppFile *file);
    // A prompt for file, which the user asked to upload (requested) or was only offered.
    void askAbout(Prompt prompt, AppFile *file, bool requested);
    void promptDestroyed(QObject *prompt);
    // The prompt's button, when that prompt is still the current one and its board is
    // still selected.
    bool mayAct(const QObject *prompt) const;
    // A prompt is shown that no upload has been started from yet (or whose upload failed).
    bool promptWaits() const;
    void setPendingFile(AppFile *file);
    void setUploadUnderway(bool underway);
    // The prompt that waits for another binary than file goes, and the user is told that
    // the other binary was not uploaded; a waiting prompt of file itself goes silently
    // unless it is the confirm prompt (its upload shows there).
    void dropPromptBefore(AppFile *file);
    // The end of the current confirm prompt's upload is still to be told.
    void keepPromptUploadEnd();
    // The file's upload is not started because another one is under way.
    void refuseWhileUploading(AppFile *file);
    void uploadEnded(bool finished);
    // The board's update service for a model upload; false when another upload holds it.
    bool claimService();
    void releaseService();
    // The file's upload is not started because a firmware update holds the board.
    void refuseWhileServiceTaken(AppFile *file);
    // The board reported its application's status: an upload that waited for it goes on.
    void appStatusReported();
    void dropUploadConnections();
    void dropQueuedFlashes();
    void dropServiceConnections();
    void dropBoardConnections();

    QString boardName() const;
    void announceCompletion(const QString &board);
    void announceLinkedUpload();
    // flashing: an upload was under way (or waited for the board's service).
    void announceNotUploaded(const QString &board, Departure departure, bool flashing);
    // The board reported that it cannot read its firmware version: whatever waited for
    // its firmware ends, and the user is told why.
    void refuseUnverifiable();
    // The prompt that waited for the firmware check went before the check ended.
    void announceCancelledBeforeVerification(const QString &board);
    // The binary and version a prompt or a notice is about.
    static QString modelName(const AppFile *file);
    static void postWarning(const QString &title, const QString &message);

    QPointer<Zelto> m_board;
    // The selected board's name, kept for when it is gone; empty while no board is selected.
    QString m_boardName;
    // The user disconnected the selected board: it goes, but nothing was lost.
    bool m_boardDisconnectedByUser = false;
    QPointer<SoftwareUpdate> m_updateChannel;
    qint32 m_boardFirmwareNumber = -1;
    bool m_boardFirmwareVerified = false;
    // The board reported an unverified firmware without a version: no check will run.
    bool m_boardFirmwareUnverifiable = false;
    qint32 m_boardTargetTypeIndex = 0;
    QByteArray m_boardBuildId;
    bool m_visible = false;
    QList<QMetaObject::Connection> m_boardConnections;
    QList<QMetaObject::Connection> m_serviceConnections;

    NotificationKey m_notificationKey = NoNotification;
    // The current prompt, only to recognise it (it belongs to the notification list).
    const QObject *m_prompt = nullptr;
    QPointer<AppFile> m_pendingFile;
    State m_state = Idle;
    PromptUpload m_promptUpload = PromptUpload::None;
    // The prompt's binary was asked to be uploaded (by a link with automatic upload, or
    // by a press of Upload), not only offered: its end without an upload is told.
    bool m_promptRequested = false;
    // Set when the confirm prompt went away while its upload was still running: the
    // board's answer decides whether the completion is announced.
    bool m_announceCompletion = false;

    // An upload handed to the selected board's service, or waiting for the service,
    // whose board has not answered yet.
    bool m_uploadUnderway = false;
    // The file whose upload the state and progress connections report to.
    QPointer<AppFile> m_uploadingFile;
    // The file whose upload waits for the update service.
    QPointer<AppFile> m_queuedFile;
    QSharedPointer<QBuffer> m_queuedImage;
    QMetaObject::Connection m_stateConnection;
    QMetaObject::Connection m_progressConnection;
    QMetaObject::Connection m_queuedFlashConnection;
    // The board whose update service the flow holds.
    QPointer<Zelto> m_claimedBoard;
    // The board runs a model the flow has just uploaded, and has not reported its
    // application's status since: the status the flow knows is the one from before.
    bool m_appStatusAwaited = false;
    QPointer<AppFile> m_fileAwaitingStatus;
    // The file whose upload a link asked for, and the file the link named.
    QPointer<AppFile> m_linkedFile;
    QString m_linkedPath;
    QSharedPointer<QBuffer> m_imageAwaitingStatus;
};
