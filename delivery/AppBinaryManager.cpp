#include "AppBinaryManager.h"

#include "AppFileHeader.h"
#include "BinaryFolderProblem.h"
#include "BoardExecutableCheck.h"
#include "ElfImage.h"
#include "ElfLoading.h"
#include "ErrorHandler.h"
#include "UndecodableNames.h"
#include "ImportedFile.h"
#include "ProcessLinks.h"
#include "SearchPattern.h"
#include "ShownText.h"
#include "UploadImageLayout.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcAppBinaryManager, "Delivery.AppBinaryManager")

namespace {

const QString kOrigin = QStringLiteral("Binary list");

// A build ID as it names a build: the header keeps it NUL-padded to its field, a link
// hands it over bare.
QByteArray significantBytes(const QByteArray &buildId)
{
    qsizetype end = buildId.size();
    while (end > 0 && buildId.at(end - 1) == '\0')
        --end;
    return buildId.left(end);
}

// An application file is an ELF image behind a header; larger files are refused
// before anything of them is read.
constexpr qint64 kMaximumImportSize = ElfImage::kMaximumFileSize + AppFileHeader::kMaximumLength;

} // namespace

AppBinaryManager::AppBinaryManager(QObject *parent, ApplicationFolders &folders, AppFile::DigestReader readDigest)
    : QObject(parent)
    , m_folders(folders)
    , m_readDigest(readDigest ? std::move(readDigest)
                              : [this](const QString &path) { return AppFile::readDigest(path, &m_stopReading); })
    , m_folderOpener([](const QUrl &folder) { return QDesktopServices::openUrl(folder); })
{
    registerQmlTypes();
    const std::optional<QDir> binaries = folders.subFolder(ApplicationFolders::HomeFolder, "AppBinaries");
    // Made as it always was; nothing of the list depends on it.
    folders.subFolder(ApplicationFolders::AppDataFolder, "BinManager");
    m_hasBinariesDir = binaries.has_value();
    m_binariesDir = binaries
                        ? *binaries
                        : QDir(folders.folder(ApplicationFolders::HomeFolder).filePath(QStringLiteral("AppBinaries")));

    connect(&m_importLoad, &QFutureWatcherBase::finished, this, &AppBinaryManager::finishImport);
    connect(&m_readLoad, &QFutureWatcherBase::finished, this, &AppBinaryManager::finishReading);
    connect(&m_flow, &UploadFlow::released, this, &AppBinaryManager::releaseIfUnneeded);
    connect(&m_flow, &UploadFlow::uploadingChanged, this, &AppBinaryManager::uploadingChanged);
    connect(&m_flow, &UploadFlow::UploadProgressUpdated, this, &AppBinaryManager::UploadProgressUpdated);
    connect(&m_flow, &UploadFlow::UploadStateUpdated, this, &AppBinaryManager::UploadStateUpdated);
    connect(&m_flow, &UploadFlow::ConnectedDeviceUpdated, this, &AppBinaryManager::ConnectedDeviceUpdated);
    connect(&m_flow, &UploadFlow::DeviceFirmwareVerified, this, &AppBinaryManager::DeviceFirmwareVerified);
    connect(&m_flow, &UploadFlow::DeviceVerifiedProgressUpdated, this,
            &AppBinaryManager::DeviceVerifiedProgressUpdated);
    connect(&m_flow, &UploadFlow::DeviceSelected, this, &AppBinaryManager::DeviceSelected);
    connect(&m_flow, &UploadFlow::QueryZeltoSoftwareUpdate, this, &AppBinaryManager::QueryZeltoSoftwareUpdate);
    m_proxy.setSourceModel(&m_appFiles);
    m_proxy.setSortRole(m_appFiles.roleForName("createDate"));
    m_proxy.sort(0, Qt::DescendingOrder);
    m_proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);

    if (binaries)
        scan();
    else
        qCWarning(lcAppBinaryManager) << "No folder for the application binaries yet:" << m_binariesDir.absolutePath();
    m_ready = true;
    m_watcher = new QFileSystemWatcher(this);
    if (binaries)
        m_watcher->addPath(m_binariesDir.absolutePath());
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &AppBinaryManager::folderChanged);
    // A listed file written over in place changes no folder entry: its own watch sees it.
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &AppBinaryManager::folderChanged);
    watchListedFiles();
}

void AppBinaryManager::folderChanged()
{
    if (isImporting())
        m_folderChangedWhileImporting = true;
    else
        handleFolderChanged();
}

void AppBinaryManager::watchListedFiles()
{
    if (!m_watcher)
        return;
    QSet<QString> listed;
    for (int row = 0; row < m_appFiles.count(); ++row)
        listed.insert(m_appFiles.at(row)->filePath());
    const QStringList watchedList = m_watcher->files();
    const QSet<QString> watched(watchedList.cbegin(), watchedList.cend());
    const QSet<QString> gone = watched - listed;
    const QSet<QString> added = listed - watched;
    if (!gone.isEmpty())
        m_watcher->removePaths(gone.values());
    if (!added.isEmpty())
        m_watcher->addPaths(added.values());
}

void AppBinaryManager::listAgain(AppFile *file)
{
    // The row goes; the next scan reads the file as it now is, with every check a file
    // of the folder gets.
    unlist(file);
    emit AppBinaryListChanged();
    folderChanged();
}

AppBinaryManager::~AppBinaryManager()
{
    // The worker copies into the folder and fills the file object: both must be done
    // with before the object goes.
    disconnect(&m_importLoad, nullptr, this, nullptr);
    m_importLoad.waitForFinished();
    m_importing.reset();
    disconnect(&m_readLoad, nullptr, this, nullptr);
    m_stopReading = true;
    m_readLoad.waitForFinished();
    m_reading.clear();
    m_imports.clear();
    // The files hold references to the flow's board values, and the prompt reports its
    // end to the flow: both go while the flow is still whole.
    m_flow.dismissPrompt();
    m_appFiles.clear();
    m_listedAt.clear();
    m_resolvedPathOf.clear();
    const QList<AppFile *> files = findChildren<AppFile *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(files);
}

void AppBinaryManager::registerQmlTypes()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterUncreatableType<AppFile>("com.ostrel", 1, 0, "AppFile",
                                            QStringLiteral("An entry of the binary list"));
        qmlRegisterUncreatableType<AppBinaryManager>("com.ostrel", 1, 0, "AppBinaryManager",
                                                     QStringLiteral("The binary list is binManager"));
    });
}

// --- the list --------------------------------------------------------------------

bool AppBinaryManager::ensureBinariesFolder(QString *problem)
{
    const bool existed = m_hasBinariesDir && QFileInfo(m_binariesDir.absolutePath()).isDir();
    const std::optional<QDir> binaries = m_folders.subFolder(ApplicationFolders::HomeFolder, "AppBinaries");
    if (!binaries) {
        *problem = BinaryFolderProblem::of(m_binariesDir.absolutePath())
                       .value_or(tr("The folder %1 could not be made.")
                                     .arg(ShownText::name(QDir::toNativeSeparators(m_binariesDir.absolutePath()))));
        return false;
    }
    m_binariesDir = *binaries;
    m_hasBinariesDir = true;
    const QString path = m_binariesDir.absolutePath();
    // A folder made again is a new one to follow: the watch of the removed one is stale.
    if (m_watcher && (!existed || !m_watcher->directories().contains(path))) {
        m_watcher->removePath(path);
        m_watcher->addPath(path);
    }
    return true;
}

void AppBinaryManager::tellLeftOut(const QFileInfo &entry, const QString &reason)
{
    const std::optional<FileStamp> state = fileStampOf(entry.absoluteFilePath());
    const auto it = m_leftOut.constFind(entry.absoluteFilePath());
    if (it != m_leftOut.cend() && it.value() == state)
        return;
    m_leftOut.insert(entry.absoluteFilePath(), state);
    qCWarning(lcAppBinaryManager).noquote() << "Not listed:" << entry.absoluteFilePath() << reason;
    postWarning(tr("Binary not listed"), tr("%1 is not listed: %2").arg(ShownText::name(entry.fileName()), reason));
}

void AppBinaryManager::tellUndecodable()
{
    const QStringList undecodable = undecodablenames::in(m_binariesDir.absolutePath(), {QStringLiteral(".hapbf")});
    const QSet<QString> now(undecodable.cbegin(), undecodable.cend());
    for (const QString &name : undecodable) {
        if (m_undecodableTold.contains(name))
            continue;
        qCWarning(lcAppBinaryManager).noquote() << "Not listed:" << name << "- its name is not UTF-8 text";
        postWarning(tr("Binary not listed"),
                    tr("%1 is not listed: its name is not UTF-8 text, and Halvora Lab opens files only by such "
                       "names. Rename it to list it.")
                        .arg(ShownText::name(name)));
    }
    m_undecodableTold = now;
}

void AppBinaryManager::takeAgain(AppFile *listed, const ImportRequest &request)
{
    if (request.selected)
        listed->setSelected(true);
    if (!request.fromLink) {
        const QString version = listed->getAppVersionNumber();
        const QString name = listed->modelName();
        ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Info, AbstractNotification::HalvoraLab,
                                             tr("Binary listed already"),
                                             tr("The binary list holds this binary already: %1.").arg(name), kOrigin,
                                             QDateTime::currentDateTimeUtc());
    }
    if (request.fromLink && request.autoUpload)
        m_flow.uploadAskedByLink(listed, request.path);
    if (m_ready)
        m_flow.offer(listed, request.autoUpload);
}

void AppBinaryManager::scan()
{
    // Whatever can be read is listed, whether or not it could be written, also under a
    // name that starts with a dot (an import keeps its file's name).
    const QFileInfoList entries = m_binariesDir.entryInfoList(m_nameFilters, QDir::Files | QDir::Hidden,
                                                              QDir::Unsorted);
    tellUndecodable();
    QHash<QString, QFileInfo> present;
    for (const QFileInfo &entry : entries)
        present.insert(entry.absoluteFilePath(), entry);

    // Files that are still there as they were listed stay listed (with their selection
    // and upload progress); the others leave, and what is new or written over is read.
    for (int row = m_appFiles.count() - 1; row >= 0; --row) {
        AppFile *file = m_appFiles.at(row);
        const auto it = present.constFind(file->filePath());
        if (it != present.cend() && file->isAsListed())
            present.remove(file->filePath());
        else
            unlist(file);
    }
    std::vector<FileToRead> toRead;
    for (const QFileInfo &entry : entries) {
        if (!present.contains(entry.absoluteFilePath()))
            continue;
        // Read as a bare ELF image it would be imported into a new file of the folder,
        // which the next scan would find again, and so on without end.
        if (isElfFile(entry.absoluteFilePath())) {
            tellLeftOut(entry, tr("it is an ELF image, not an application file. Import it to list it."));
            continue;
        }
        // Only the header is read to list a file; the image is read when it is uploaded.
        if (entry.size() > kMaximumImportSize) {
            tellLeftOut(
                entry,
                tr("it is larger than an application file may be (%1).").arg(AppFile::sizeText(kMaximumImportSize)));
            continue;
        }
        toRead.push_back({std::make_unique<AppFile>(AppFile::Deferred{}, nullptr, entry.absoluteFilePath(), QString(),
                                                    QString(), QString(), 0, m_binariesDir.absolutePath(),
                                                    m_flow.boardFirmwareNumber(), m_flow.boardTargetTypeIndex(),
                                                    m_flow.boardBuildId()),
                          fileStampOf(entry.absoluteFilePath())});
    }
    for (const FileToRead &entry : toRead) {
        entry.file->followBoardName(m_flow.selectedBoardName());
        entry.file->setDigestReader(m_readDigest);
    }
    if (!toRead.empty()) {
        // Each file is read whole for its digest: seconds for large files, which the
        // window's thread does not wait for.
        QList<AppFile *> files;
        for (const FileToRead &entry : toRead)
            files << entry.file.get();
        m_reading = std::move(toRead);
        m_readingClock.start();
        m_readLoad.setFuture(QtConcurrent::run([files, stop = &m_stopReading] {
            for (AppFile *file : files) {
                if (stop->load())
                    return;
                file->load();
            }
        }));
        emit listingChanged(true);
    }
    watchListedFiles();
    emit AppBinaryListChanged();
}

void AppBinaryManager::finishReading()
{
    std::vector<FileToRead> read = std::exchange(m_reading, {});
    qCDebug(lcAppBinaryManager) << read.size() << "binaries of the folder read in" << m_readingClock.elapsed() << "ms";
    const bool wasReady = m_ready;
    m_ready = false;
    bool changedMeanwhile = false;
    for (FileToRead &entry : read) {
        // What was read must be the file as it is: one written while it was read is read
        // again by the next scan.
        const std::optional<FileStamp> now = fileStampOf(entry.file->filePath());
        if (!now || now != entry.stamp) {
            changedMeanwhile = true;
            continue;
        }
        listRead(entry.file.release());
    }
    m_ready = wasReady;
    watchListedFiles();
    emit AppBinaryListChanged();
    emit ConnectedDeviceUpdated();
    emit listingChanged(false);
    if (std::exchange(m_folderChangedWhileImporting, false) || changedMeanwhile)
        handleFolderChanged();
    // A scan that found nothing new to read leaves the imports to start here.
    startNextImport();
}

void AppBinaryManager::listRead(AppFile *file)
{
    const QFileInfo entry(file->filePath());
    if (file->importFailed())
        AppFile::postImportFailed(file->failure());
    const QString reason = file->isValid() ? QString()
                           : file->readFailure().isEmpty()
                               ? tr("it cannot be read as an application file.")
                               : tr("it is no application file (%1).").arg(file->readFailure());
    if (listFile(file, false, false) != 0)
        tellLeftOut(entry, reason);
    else
        m_leftOut.remove(entry.absoluteFilePath());
}

void AppBinaryManager::handleFolderChanged()
{
    // One scan at a time: the files a worker reads are listed first.
    if (isImporting()) {
        m_folderChangedWhileImporting = true;
        return;
    }
    qCDebug(lcAppBinaryManager) << "folder changed binaries";
    const bool wasReady = m_ready;
    m_ready = false;
    scan();
    m_ready = wasReady;
    emit AppBinaryListChanged();
    emit ConnectedDeviceUpdated();
}

int AppBinaryManager::listFile(AppFile *file, bool autoUpload, bool selected)
{
    file->setParent(this);
    if (!file->isValid()) {
        qCDebug(lcAppBinaryManager) << "File is not a valid app elf file" << file->filePath();
        file->removeImportedFile();
        delete file;
        return -1;
    }
    // A file of the folder imported once more is the listed entry itself, not a
    // duplicate of it: it is only selected.
    if (AppFile *listed = listedFileAt(file->filePath())) {
        delete file;
        if (selected)
            listed->setSelected(true);
        return -1;
    }
    // Binaries without a build ID cannot be told apart by it.
    if (m_ready && listedFileWithBuildId(file->buildId())) {
        postWarning(tr("Importing binary failed"),
                    tr("Could not add the binary into the binary list. This binary is already added to the binary "
                       "list"));
        // The copy is the program's own: a refusal leaves nothing behind, not even in the trash.
        file->removeImportedFile();
        delete file;
        return -1;
    }

    connect(file, &AppFile::FlashAppBinSignal, &m_flow, &UploadFlow::flashApp, Qt::DirectConnection);
    connect(file, &AppFile::RequestDelete, this, &AppBinaryManager::popAppBinInstance, Qt::DirectConnection);
    connect(file, &AppFile::ChangedSinceListed, this, &AppBinaryManager::listAgain, Qt::DirectConnection);
    connect(this, &AppBinaryManager::ConnectedDeviceUpdated, file, &AppFile::connectedDeviceUpdated,
            Qt::QueuedConnection);
    indexListed(file);
    m_appFiles.append(file);
    file->connectedDeviceUpdated();

    if (m_ready)
        m_flow.offer(file, autoUpload);
    return 0;
}

void AppBinaryManager::enqueueImport(ImportRequest request)
{
    QString problem;
    if (!ensureBinariesFolder(&problem)) {
        // Without the folder there is nowhere to keep the binary.
        qCWarning(lcAppBinaryManager).noquote() << "Binary not imported:" << problem;
        AppFile::postImportFailed(problem);
        if (request.announceListChange)
            emit AppBinaryListChanged();
        return;
    }
    m_imports.push_back(std::move(request));
    startNextImport();
}

// One import at a time: two copies into the folder could pick the same free name, and
// the list takes the files in the order they were asked for.
void AppBinaryManager::startNextImport()
{
    if (isImporting() || m_imports.empty())
        return;
    m_currentImport = std::move(m_imports.front());
    m_imports.pop_front();
    const ImportRequest &request = m_currentImport;
    m_importing = std::make_unique<AppFile>(AppFile::Deferred{}, nullptr, request.path, request.version,
                                            request.buildId, request.boardType, request.flags,
                                            m_binariesDir.absolutePath(), m_flow.boardFirmwareNumber(),
                                            m_flow.boardTargetTypeIndex(), m_flow.boardBuildId(), request.selected);
    AppFile *file = m_importing.get();
    file->followBoardName(m_flow.selectedBoardName());
    if (request.compareWithListed) {
        QList<AppFile::ListedBinary> listed;
        for (int row = 0; row < m_appFiles.count(); ++row)
            listed << m_appFiles.at(row)->asListed();
        file->setListed(std::move(listed));
    }
    m_importLoad.setFuture(QtConcurrent::run([file] { return file->load(); }));
}

void AppBinaryManager::finishImport()
{
    if (!m_importing)
        return;
    AppFile *file = m_importing.release();
    ImportRequest request = std::move(m_currentImport);
    if (!file->sameAs().isEmpty()) {
        AppFile *listed = listedFileAt(file->sameAs());
        delete file;
        if (listed) {
            takeAgain(listed, request);
        } else {
            // The listed binary went meanwhile: this one is imported after all.
            request.compareWithListed = false;
            m_imports.push_front(std::move(request));
            startNextImport();
            return;
        }
    } else {
        if (file->importFailed())
            AppFile::postImportFailed(file->failure());
        if (request.fromLink && request.autoUpload)
            m_flow.uploadAskedByLink(file, request.path);
        listFile(file, request.autoUpload, request.selected);
        watchListedFiles();
    }
    if (request.announceListChange)
        emit AppBinaryListChanged();
    if (std::exchange(m_folderChangedWhileImporting, false))
        handleFolderChanged();
    startNextImport();
}

void AppBinaryManager::indexListed(AppFile *file)
{
    const QString resolved = QFileInfo(file->filePath()).canonicalFilePath();
    m_resolvedPathOf.insert(file, resolved);
    m_listedAt.insert(file->filePath(), file);
    if (!resolved.isEmpty())
        m_listedAt.insert(resolved, file);
}

AppFile *AppBinaryManager::listedFileAt(const QString &path) const
{
    if (AppFile *listed = m_listedAt.value(path))
        return listed;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? nullptr : m_listedAt.value(canonical);
}

AppFile *AppBinaryManager::listedFileWithBuildId(const QByteArray &buildId) const
{
    const QByteArray wanted = significantBytes(buildId);
    if (wanted.isEmpty())
        return nullptr;
    for (int row = 0; row < m_appFiles.count(); ++row) {
        if (significantBytes(m_appFiles.at(row)->buildId()) == wanted)
            return m_appFiles.at(row);
    }
    return nullptr;
}

bool AppBinaryManager::isListed(const AppFile *file) const
{
    return m_resolvedPathOf.contains(file);
}

void AppBinaryManager::unlist(AppFile *file)
{
    if (isListed(file)) {
        const QString resolved = m_resolvedPathOf.take(file);
        for (const QString &path : {file->filePath(), resolved}) {
            if (m_listedAt.value(path) == file)
                m_listedAt.remove(path);
        }
        m_appFiles.remove(file);
    }
    // Nothing that is gone from the list is offered for upload any more.
    m_flow.withdraw(file);
    releaseIfUnneeded(file);
}

void AppBinaryManager::releaseIfUnneeded(AppFile *file)
{
    if (!file || isListed(file) || m_flow.holds(file))
        return;
    file->deleteLater();
}

void AppBinaryManager::popAppBinInstance(AppFile *self)
{
    unlist(self);
    emit AppBinaryListChanged();
}

void AppBinaryManager::suspendWatching()
{
    if (m_watcher)
        m_watcher->removePath(m_binariesDir.absolutePath());
}

void AppBinaryManager::resumeWatching()
{
    if (m_watcher)
        m_watcher->addPath(m_binariesDir.absolutePath());
}

void AppBinaryManager::importAppBinary(const QUrl &path)
{
    if (!path.isLocalFile()) {
        qCDebug(lcAppBinaryManager) << "Only local files are imported, not" << path;
        return;
    }
    if (!mayImport(path.toLocalFile()))
        return;
    ImportRequest request;
    request.path = path.toLocalFile();
    request.selected = true;
    enqueueImport(std::move(request));
}

bool AppBinaryManager::handedOverFileExists(const QString &path, const QString &title)
{
    // Read against the folder the program was started in, a relative path would name
    // a file nobody meant.
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/'))) {
        refuseHandedOver(title, tr("%1 is a relative path; a file is taken only by its whole path, not in the "
                                   "folder Halvora Lab was started in.")
                                    .arg(ShownText::name(QDir::toNativeSeparators(path))));
        return false;
    }
    // The same goes for a whole path that only reaches its file through a process's
    // links, such as "/proc/self/cwd/…": the folder it names is the program's own.
    if (const std::optional<ProcessLinkPath> through = throughProcessLink(path)) {
        refuseHandedOver(title, tr("%1 names a file through %2, which depends on the running program; a file is "
                                   "taken only by its whole path, such as %3.")
                                    .arg(ShownText::name(QDir::toNativeSeparators(path)),
                                         ShownText::name(QDir::toNativeSeparators(through->link)),
                                         ShownText::name(QDir::toNativeSeparators(through->resolved))));
        return false;
    }
    if (QFileInfo::exists(path))
        return true;
    refuseHandedOver(title, path.isEmpty()
                                ? tr("No file was named.")
                                : tr("%1 does not exist.").arg(ShownText::name(QDir::toNativeSeparators(path))));
    return false;
}

void AppBinaryManager::refuseHandedOver(const QString &title, const QString &message)
{
    qCWarning(lcAppBinaryManager).noquote() << message;
    postWarning(title, message);
    emit importFailed(ShownText::visibleLine(message));
}

void AppBinaryManager::pushElfBinaryFromFile(const QString &binPath)
{
    if (!handedOverFileExists(binPath, tr("Importing binary failed")) || !mayImport(binPath))
        return;
    ImportRequest request;
    request.path = binPath;
    request.autoUpload = m_autoUpload;
    request.announceListChange = true;
    enqueueImport(std::move(request));
}

void AppBinaryManager::pushElfBinaryFromUri(const QString &binPath, const QString &version, const QString &buildID,
                                            const QString &boardType, quint32 flags)
{
    if (binPath.isEmpty()) {
        refuseHandedOver(tr("Importing binary failed"), tr("The link names no file."));
        return;
    }
    if (!handedOverFileExists(binPath, tr("Importing binary failed")) || !mayImport(binPath))
        return;
    ImportRequest request{binPath, m_autoUpload, version, buildID, boardType, flags, false, true, true};
    enqueueImport(std::move(request));
}

bool AppBinaryManager::mayImport(const QString &path)
{
    QFile file;
    QString reason;
    if (ImportedFile::open(file, path, kMaximumImportSize, &reason)) {
        const QByteArray header = file.read(BoardExecutableCheck::kHeaderSize);
        if (!header.startsWith(QByteArrayView(kElfMagic)))
            return true; // an application file: its header is read when it is listed
        const std::optional<QString> other = BoardExecutableCheck::refusal(header);
        if (!other)
            return true;
        reason = tr("%1 is %2; only 32-bit ARM executables run on the board.")
                     .arg(ShownText::name(QFileInfo(path).fileName()), *other);
    }
    qCWarning(lcAppBinaryManager).noquote() << "Binary not imported:" << reason;
    postWarning(tr("Importing binary failed"), reason);
    return false;
}

void AppBinaryManager::removeAll()
{
    suspendWatching();
    for (int row = 0; row < m_appFiles.count(); ++row)
        m_appFiles.at(row)->deleteWithoutNotify();
    handleFolderChanged();
    resumeWatching();
}

void AppBinaryManager::setSortColumn(const QByteArray &column_name, Qt::SortOrder order)
{
    const int role = m_appFiles.roleForName(column_name);
    m_proxy.setSortRole(role < 0 ? Qt::DisplayRole : role);
    m_proxy.sort(0, order);
}

void AppBinaryManager::setFilterQuery(const QString &filter_query)
{
    m_proxy.setFilterRegularExpression(SearchPattern::expression(filter_query));
}

QString AppBinaryManager::getBinaryNameByBuildID(const QByteArray &buildID) const
{
    const AppFile *file = listedFileWithBuildId(buildID);
    return file ? file->getApplicationName() : QString();
}

int AppBinaryManager::openExplorerWindowBinaries()
{
    if (!m_hasBinariesDir || !m_folderOpener)
        return 0;
    return m_folderOpener(QUrl::fromLocalFile(m_binariesDir.absolutePath())) ? 1 : 0;
}

void AppBinaryManager::setVisibility(bool isVisible)
{
    m_flow.setVisibility(isVisible);
}

void AppBinaryManager::setAutoUpload(bool enabled)
{
    m_autoUpload = enabled;
    emit AutoUploadStateChanged(enabled);
}

void AppBinaryManager::uploadApbBinary(const QString &binPath)
{
    if (!handedOverFileExists(binPath, tr("Upload failed")))
        return;
    QFile file;
    QString reason;
    if (!ImportedFile::open(file, binPath, upload_image::kMaximumSize, &reason)) {
        qCCritical(lcAppBinaryManager).noquote() << "Error:" << reason;
        return;
    }
    auto image = QSharedPointer<QBuffer>::create();
    image->setData(file.readAll());
    image->open(QIODevice::ReadWrite);
    flashApbBinary(image);
}

void AppBinaryManager::uploadApbBinaryUrl(const QUrl &binPath)
{
    uploadApbBinary(binPath.toLocalFile());
}

void AppBinaryManager::postWarning(const QString &title, const QString &message)
{
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, title, message,
                                         kOrigin, QDateTime::currentDateTimeUtc());
}
