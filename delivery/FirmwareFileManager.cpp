#include "FirmwareFileManager.h"

#include "ApplicationFolders.h"
#include "DownloadManager.h"
#include "DownloadStorage.h"
#include "SoftwareUpdate.h"
#include "VersionControl.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// The local name of a listed file: the text after its last "/". Names that would
// leave the folder or name the folder itself are refused.
QString localFileName(const QString &listedPath)
{
    const QString name = listedPath.mid(listedPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return {};
    return name;
}

} // namespace

FirmwareFileManager::FirmwareFileManager(VersionControl *versions, QObject *parent)
    : QObject(parent)
    , m_versions(versions)
{
}

FirmwareFileManager *FirmwareFileManager::instance()
{
    // Deliberately never destroyed, like the version information it reads.
    static FirmwareFileManager *const manager = new FirmwareFileManager(VersionControl::instance());
    return manager;
}

// Asked for on every request, so a folder removed while the program runs comes back.
std::optional<QDir> FirmwareFileManager::firmwareFolder()
{
    return ApplicationFolders::instance().subFolder(ApplicationFolders::AppDataFolder, "UpdateData");
}

QString FirmwareFileManager::getFirmware(const QString &component, const QString &version)
{
    const ComponentFile listed = m_versions->componentFile(component, version);
    const QString name = localFileName(listed.file);
    if (name.isEmpty()) {
        qDebug() << "No firmware file listed for" << component << version;
        announceNotAvailableLater(component, version);
        return {};
    }
    const std::optional<QDir> folder = firmwareFolder();
    if (!folder) {
        qWarning() << "No folder for firmware files; cannot fetch" << component << version;
        announceNotAvailableLater(component, version);
        return {};
    }
    const QString localPath = folder->absoluteFilePath(name);
    if (QFileInfo(localPath).isFile())
        return localPath;
    if (m_activeDownloads.contains(component))
        return {};

    auto *watcher = new Watcher(this);
    m_activeDownloads.insert(component, watcher);
    connect(watcher, &Watcher::resultReadyAt, this,
            [=, this](int index) { onDownloadResult(watcher, index, component, version); });
    connect(watcher, &Watcher::finished, this,
            [=, this] { onDownloadFinished(watcher, component, version, localPath); });
    watcher->setFuture(DownloadManager::instance()->downloadToFile(DownloadStorage::fileUrl(listed.file), localPath,
                                                                   SoftwareUpdate::kMaximumBinarySize));
    return {};
}

bool FirmwareFileManager::cancel(const QString &component)
{
    Watcher *watcher = m_activeDownloads.value(component);
    if (watcher == nullptr || m_cancelled.contains(component))
        return false;
    m_cancelled.insert(component);
    watcher->cancel();
    return true;
}

// The caller learns every outcome the same way: later, through a signal.
void FirmwareFileManager::announceNotAvailableLater(const QString &component, const QString &version)
{
    m_failureReasons.insert(component,
                            QStringLiteral("the version list names no file for %1 %2").arg(component, version));
    QMetaObject::invokeMethod(
        this, [=, this] { emit FirmwareNotAvailable(component, version, QString()); }, Qt::QueuedConnection);
}

// Takes the watcher out of the running downloads; false when it was no longer there.
// It is deleted only after the signal being handled has returned.
bool FirmwareFileManager::release(const QString &component, Watcher *watcher)
{
    const auto entry = m_activeDownloads.constFind(component);
    if (entry == m_activeDownloads.cend() || *entry != watcher)
        return false;
    m_activeDownloads.erase(entry);
    watcher->deleteLater();
    return true;
}

void FirmwareFileManager::onDownloadResult(Watcher *watcher, int index, const QString &component,
                                           const QString &version)
{
    if (watcher->resultAt(index).success)
        return;
    qDebug() << "Error while trying to download a file";
    // A download can report several failures; it is announced once, with the first.
    if (release(component, watcher)) {
        m_failureReasons.insert(component, m_cancelled.remove(component) ? QStringLiteral("the download was cancelled")
                                                                         : watcher->resultAt(index).pathOrError);
        emit FirmwareNotAvailable(component, version, QString());
    }
}

void FirmwareFileManager::onDownloadFinished(Watcher *watcher, const QString &component, const QString &version,
                                             const QString &localPath)
{
    if (!release(component, watcher))
        return;
    const QList<DownloadResult> results = watcher->future().results();
    const bool cancelled = m_cancelled.remove(component);
    if (!cancelled && !results.isEmpty() && results.constLast().success) {
        m_failureReasons.remove(component);
        emit FirmwareAvailable(component, version, localPath);
    } else {
        m_failureReasons.insert(component, cancelled ? QStringLiteral("the download was cancelled")
                                                     : QStringLiteral("the download ended without the file"));
        emit FirmwareNotAvailable(component, version, QString());
    }
}
