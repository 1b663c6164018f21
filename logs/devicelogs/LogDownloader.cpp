/*
 * Keeps one log producer per board serial under the "LogData" folder. Producers come from the
 * serial subfolders found at start and on every change the file watcher reports, from boards that
 * connect, and from imported log files whose header names a serial. A producer asks for its own
 * removal with a queued request. That removal is carried out only once it has neither a board nor
 * logs, and its failed downloads are kept by serial in case the board returns. Selection,
 * visibility, refresh and the search text go to the producers, and a folder that cannot be used
 * becomes the folderProblem text.
 */
#include "LogDownloader.h"

#include "ApplicationFolders.h"
#include "LogCommandQueue.h"
#include "LogHeader.h"
#include "OstDevice.h"
#include "Zelto.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QUrl>

Q_LOGGING_CATEGORY(lcLogDownloader, "Logs.LogDownloader")

LogDownloader::LogDownloader(QObject *parent)
    : QObject(parent)
{
    registerQmlTypes();
    openLogFolder();
}

bool LogDownloader::openLogFolder()
{
    // Once the folder is open it is never looked up again, so the watcher and its connections are
    // made only once.
    if (m_hasLogFolder)
        return true;
    const std::optional<QDir> folder = ApplicationFolders::instance().subFolder(ApplicationFolders::HomeFolder,
                                                                                QByteArrayLiteral("LogData"));
    if (!folder) {
        const QString path = ApplicationFolders::instance().folder(ApplicationFolders::HomeFolder).absolutePath()
                             + QStringLiteral("/LogData");
        setFolderProblem(tr("Board logs cannot be listed or downloaded: %1.").arg(folderFailure(path)));
        qCWarning(lcLogDownloader).noquote() << m_folderProblem;
        return false;
    }
    m_logFolder = *folder;
    m_hasLogFolder = true;
    setFolderProblem(QString());
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(m_logFolder.absolutePath());
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &LogDownloader::handleFolderChanged);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &LogDownloader::handleFolderChanged);
    // Serial folders that already exist get their producers now.
    addLogFolders();
    return true;
}

QString LogDownloader::folderFailure(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    // Collects the path and each of its parents, root first: "/home/u/LogData" gives "/", "/home",
    // "/home/u" and then the path itself. The loop ends when a level is its own parent, as the
    // root is.
    QStringList levels;
    for (QString level = cleaned; !level.isEmpty();) {
        levels.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    QString deepestFolder;
    // Goes down from the root and stops at the first level that does not exist. With "/home/u"
    // present and "LogData" missing, deepestFolder ends as "/home/u".
    for (const QString &level : std::as_const(levels)) {
        const QFileInfo info(level);
        if (!info.exists())
            break;
        if (!info.isDir())
            return tr("%1 is a file, not a folder").arg(level);
        deepestFolder = level;
    }
    // The whole path exists as a folder and still could not be opened.
    if (deepestFolder == cleaned)
        return tr("%1 cannot be used").arg(cleaned);
    if (!deepestFolder.isEmpty() && !QFileInfo(deepestFolder).isWritable())
        return tr("%1 is read-only").arg(deepestFolder);
    return tr("%1 cannot be made").arg(cleaned);
}

void LogDownloader::setFolderProblem(const QString &problem)
{
    // An unchanged text sends no signal, so the many calls that clear it cost nothing.
    if (problem == m_folderProblem)
        return;
    m_folderProblem = problem;
    emit FolderProblemChanged();
}

// The producers are children of this object; the list lets go of them first so
// that it never shows one that is being destroyed.
LogDownloader::~LogDownloader()
{
    m_selected = nullptr;
    m_producers.clear();
}

void LogDownloader::registerQmlTypes()
{
    // The function-local static runs these registrations once per process, however many
    // LogDownloaders are made.
    static const bool registered = [] {
        qmlRegisterType<ProducerList>("com.ostrel", 1, 0, "OstDeviceLogProducerList");
        qRegisterMetaType<ProducerList *>("OstDeviceLogProducerList*");
        qmlRegisterUncreatableType<OstDeviceLogProducer>("com.ostrel", 1, 0, "OstDeviceLogProducer",
                                                         QStringLiteral("type is private"));
        qmlRegisterType<ProducerList>("com.ostrel", 1, 0, "OstDeviceLogProducerListTemplate");
        qmlRegisterType<qolm::QOlm<QObject>>("com.ostrel", 1, 0, "QtObjectList");
        // The log screen makes its own queue.
        qmlRegisterType<LogCommandQueue>("com.ostrel", 1, 0, "LogCommandQueue");
        return true;
    }();
    Q_UNUSED(registered)
}

void LogDownloader::setSelectedProducer(OstDeviceLogProducer *producer)
{
    if (producer == m_selected)
        return;
    m_selected = producer;
    emit SelectedLogDeviceChanged();
}

OstDeviceLogProducer *LogDownloader::findProducer(const QString &serialNumber) const
{
    for (int row = 0; row < m_producers.count(); ++row) {
        if (m_producers.at(row)->serialNumber() == serialNumber)
            return m_producers.at(row);
    }
    return nullptr;
}

OstDeviceLogProducer *LogDownloader::producerForSerial(const QString &serialNumber)
{
    if (OstDeviceLogProducer *producer = findProducer(serialNumber))
        return producer;
    // The new producer is a child of this object. An invalid one is never added to the list, so
    // deleting it at once is all it needs.
    auto *producer = new OstDeviceLogProducer(this, serialNumber);
    if (!producer->isValid()) {
        // Never listed; nothing refers to it.
        delete producer;
        return nullptr;
    }
    // Failures kept when an earlier producer of this serial was removed are handed back and
    // dropped from the hash.
    producer->setDownloadFailures(m_downloadFailures.take(serialNumber));
    m_producers.append(producer);
    // Queued, so a producer never sees itself removed inside its own signal; removeDevice checks
    // again whether it still applies.
    connect(producer, &OstDeviceLogProducer::RequestRemove, this, &LogDownloader::removeDevice, Qt::QueuedConnection);
    // Signal to signal: every producer's export reaches QML through this object's single
    // logExported.
    connect(producer, &OstDeviceLogProducer::LogExported, this, &LogDownloader::logExported);
    return producer;
}

void LogDownloader::addLogFolders()
{
    // Subfolders only, without symlinks, in no set order. Folders that already have a producer are
    // found again rather than duplicated.
    const QStringList folders = m_logFolder.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                                      QDir::NoSort);
    for (const QString &folder : folders) {
        if (!producerForSerial(OstDeviceLogProducer::serialOfFolder(QDir(m_logFolder.filePath(folder))))) {
            qCDebug(lcLogDownloader) << "Could not add log folder due to not validness or no available logs files";
            // The first folder that yields no producer ends the pass without a list change signal;
            // producers made for earlier folders stay.
            return;
        }
    }
    emit LogDeviceListChanged();
}

void LogDownloader::handleFolderChanged()
{
    addLogFolders();
    qCDebug(lcLogDownloader) << "folder changed DataGrabber";
}

void LogDownloader::ostDeviceConnected(const OstDevice *device, bool isConnected)
{
    if (!device)
        return;
    // The producer only asks the board for its file service; the board stays the factory's.
    auto *board = qobject_cast<Zelto *>(const_cast<OstDevice *>(device));
    if (!isConnected) {
        // A disconnect only tells an existing producer; none is made for it.
        if (OstDeviceLogProducer *producer = findProducer(device->serialNumber()))
            producer->setDevice(nullptr, m_visible);
        return;
    }
    // Each connection tries the root folder again, so a folder that has become usable since is
    // picked up here.
    OstDeviceLogProducer *producer = openLogFolder() ? producerForSerial(device->serialNumber()) : nullptr;
    if (!producer) {
        // Without the root folder, the problem openLogFolder set stays in place; otherwise the
        // board's own folder is named.
        if (m_hasLogFolder) {
            const QString path = m_logFolder.filePath(OstDeviceLogProducer::folderNameFor(device->serialNumber()));
            setFolderProblem(tr("The logs of %1 cannot be listed or downloaded: %2.")
                                 .arg(device->serialNumber(), folderFailure(path)));
            qCWarning(lcLogDownloader).noquote() << m_folderProblem;
        }
        return;
    }
    setFolderProblem(QString());
    producer->setDevice(board, m_visible);
    emit LogDeviceListChanged();
}

void LogDownloader::addLogFile(QString filePath)
{
    QFile file(filePath);
    // A file that cannot be opened for reading is skipped without a message.
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.close();
    const QString serialNumber = readLogHeaderValue(filePath, QStringLiteral("serial"));
    if (serialNumber.isEmpty()) {
        qCDebug(lcLogDownloader) << "The log" << filePath << "names no board; not imported";
        return;
    }
    OstDeviceLogProducer *producer = producerForSerial(serialNumber);
    if (!producer) {
        qCDebug(lcLogDownloader) << "No log folder for the board" << serialNumber << "; not imported";
        return;
    }
    producer->addLocalLogFile(filePath);
}

void LogDownloader::setSelectedDevice(const OstDevice *device)
{
    if (!device) {
        // Deselecting ends the old producer's current download view, drops the board connection,
        // and refreshes every producer.
        if (m_selected)
            m_selected->setCurrentDownload(nullptr);
        disconnect(m_selectedBoardMscStatus);
        m_selected = nullptr;
        emit SelectedLogDeviceChanged();
        refresh();
        return;
    }
    OstDeviceLogProducer *producer = findProducer(device->serialNumber());
    // A board without a producer leaves the selection as it was.
    if (!producer)
        return;
    m_selected = producer;
    // One connection to the selected board at a time, or every selection would add
    // another refresh.
    disconnect(m_selectedBoardMscStatus);
    if (const auto *board = qobject_cast<const Zelto *>(device)) {
        m_selectedBoardMscStatus = connect(board, &Zelto::MscStatusChanged, this, [this](bool mounted) {
            if (!mounted)
                refresh();
        });
    }
    emit SelectedLogDeviceChanged();
}

void LogDownloader::setVisibility(bool isVisible)
{
    m_visible = isVisible;
    // Kept as well, because setDevice hands it to boards that connect later.
    for (int row = 0; row < m_producers.count(); ++row)
        m_producers.at(row)->setVisibility(isVisible);
}

void LogDownloader::refresh()
{
    for (int row = 0; row < m_producers.count(); ++row) {
        // Both the board's list and the local files are read again for each producer.
        m_producers.at(row)->initOstDeviceLogs();
        m_producers.at(row)->initLocalLogs();
    }
}

void LogDownloader::setFilterQuery(QString filterQuery)
{
    for (int row = 0; row < m_producers.count(); ++row)
        m_producers.at(row)->setFilterQuery(filterQuery);
}

// The request comes queued: by now the producer may have been handed a board or a
// log again, or a second request may come for a producer already gone.
void LogDownloader::removeDevice(OstDeviceLogProducer *self)
{
    bool listed = false;
    for (int row = 0; row < m_producers.count() && !listed; ++row)
        listed = m_producers.at(row) == self;
    // The request may be stale: the producer may be gone already, or have a board or logs again.
    if (!listed || self->device() || !self->entries().isEmpty())
        return;
    if (self == m_selected) {
        m_selected = nullptr;
        emit SelectedLogDeviceChanged();
    }
    // The board may come back: its rows then still say which downloads failed.
    if (!self->downloadFailures().isEmpty())
        m_downloadFailures.insert(self->serialNumber(), self->downloadFailures());
    m_producers.remove(self);
    // Deleted on a later turn, after it has left the list and the selection.
    self->deleteLater();
    emit LogDeviceListChanged();
}

int LogDownloader::openExplorerWindowLogs()
{
    if (!m_hasLogFolder)
        return 0;
    // 0 when there is no log folder or the desktop would not open the URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(m_logFolder.absolutePath())) ? 1 : 0;
}
