#pragma once

#include "DeviceUpdateEntry.h"
#include "FirmwareUpdateSettings.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <utility>

class FirmwareFileManager;
class Zelto;

// The firmware of a controller board: its operating system and the firmware of its
// Wi-Fi module. The entry compares the versions the board reports with the latest
// published ones and, on request, fetches the files of the components that are out of
// date, checks and decrypts them and uploads one through the board's update service,
// the operating system first. The board then restarts; the entry made for it when it
// comes back continues with the next component and finally checks the versions the
// board reports.
//
// The board's update service takes one upload at a time: the entry claims it
// (UpdateServiceClaim) from the start of an update until the board restarts, takes
// the service's reports only while it holds it, and tells what holds it otherwise.
class ZeltoUpdateEntry : public DeviceUpdateEntry
{
    Q_OBJECT
    // What another upload holds the board's update service for (UpdateServiceClaim::Use):
    // 0 while nothing else does. No update starts meanwhile.
    Q_PROPERTY(int serviceTakenBy READ serviceTakenBy NOTIFY serviceTakenByChanged)
    // The board the entry is of, whatever board is selected; null once it has gone.
    Q_PROPERTY(OstDevice *board READ board NOTIFY boardChanged)
    Q_MOC_INCLUDE("Zelto.h")

public:
    static constexpr char kWirelessComponent[] = "ZeltoWireless";

    // `resumedComponent`: the component uploaded before the restart the board comes
    // back from (with restartPending), which it must now report up to date.
    ZeltoUpdateEntry(QObject *parent, Zelto *board, bool restartPending, bool pageVisible,
                     const FirmwareUpdateSettings &settings, const QString &resumedComponent = QString());
    ~ZeltoUpdateEntry() override;

    // "TavrinOS" for the boards that run it, else "ZeltoOS".
    static QString operatingSystemComponentOf(int extendedType);

    Zelto *board() const;
    QString operatingSystemComponent() const { return m_os.name; }
    SoftwareUpdate *updateService() const { return m_service.data(); }
    // The component of the upload in progress, or of the last one that finished.
    QString uploadedComponent() const { return m_uploadedComponent; }
    int serviceTakenBy() const;

    void deviceDisconnected() override;

    // Ends the firmware download under way; the update may be started again.
    Q_INVOKABLE void cancelDownload();

public slots:
    void setPageVisible(bool visible) override;
    void refresh() override;

signals:
    void QueryZeltoSoftwareUpdate(bool openService);
    void serviceTakenByChanged();
    void boardChanged();

protected:
    void beginUpdate() override;
    void firmwareFileReady(const QString &firmware, const QString &version, const QString &filePath) override;

private slots:
    void zeltoOSFwReceived(bool verified, QString version, int timeoutBootTime, int remainingTime);
    void zeltoWirelessFwReceived(bool verified, QString version);
    void zeltoAppReceived(QString version);
    void zeltoBuildIDReceived(QByteArray buildID);
    void zeltoNameAppReceived(QString applicationName);
    void setSoftwareUpdateChannel(SoftwareUpdate *softwareUpdateChannel);
    void updateChannelStateReceived(SoftwareUpdate::UpdateState value);
    void firmwareDownloadReady(QString firmware, QString version, QString filePath);

private:
    struct Component
    {
        QString name;
        QString current;
        bool received = false;
        QString latest;
        bool updateNeeded = false;
        bool verified = true;
    };
    struct CollectedFile
    {
        QString component;
        QString version;
        QString path;
    };

    void takeLatestVersions();
    // Whether a verified component the board reported is behind the latest one; only
    // when the two were compared.
    static void weigh(Component &component);
    // Whether the board's version and the latest one were compared: both are versions,
    // or the board runs the latest one's own text.
    static bool isCompared(const Component &component);
    // A component that neither the board nor the list names is not there to compare.
    static bool isAbsent(const Component &component);
    void evaluateVersions();
    void downloadFirmware(const QString &component, const QString &version);
    void uploadFirmware(const QString &component, const QString &version, const QString &path,
                        SoftwareUpdate::UpdateCommand command);
    // A firmware image, checked and decrypted, on its way to the board.
    struct Image
    {
        QString component;
        QString version;
        QByteArray bytes;
        SoftwareUpdate::UpdateCommand command = SoftwareUpdate::NoUpdate;
    };
    // On the board's answer whether firmware may replace its application now.
    void writeFirmware(const Image &firmware, bool allowed, ControlChannel::AppStatus status);
    void stopOverRunningApplication(ControlChannel::AppStatus status);
    // cause: what is wrong with the file, naming it.
    void failLoading(const QString &path, const QString &cause);
    void forgetCollectedFiles();
    void stopListeningForFiles();
    void restartLimitReached();
    // Claims the board's update service for the update; false, with the user told which
    // upload holds it, when another one does.
    bool claimService();
    // True, with the user told, when the board's application runs as the user asks for
    // the update: it is asked again then, as it may have started since.
    bool refuseOverRunningApplication();
    // Gives the service back once no update step is under way or waits for it.
    void releaseServiceUnlessUpdating();

    QPointer<Zelto> m_board;
    FirmwareFileManager *m_files;
    const std::chrono::milliseconds m_restartLimit;
    Component m_os;
    Component m_wireless;
    bool m_startRequested = false;
    std::atomic<int> m_filesMissing{0};
    QMap<QString, CollectedFile> m_collectedFiles;
    // The firmware files asked for and not answered yet: (component, version).
    QSet<std::pair<QString, QString>> m_requestedFiles;
    QPointer<SoftwareUpdate> m_service;
    QString m_uploadedComponent;
    QString m_resumedComponent;
    QTimer m_restartTimer;
};
