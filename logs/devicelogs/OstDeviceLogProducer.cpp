#include "OstDeviceLogProducer.h"

#include "ApplicationFolders.h"
#include "ExtendedDeviceTypeName.h"
#include "HeldFileLock.h"
#include "LogFileNames.h"
#include "LogHeader.h"
#include "RegularFile.h"
#include "RegularFileWriter.h"
#include "SearchFilterProxyModel.h"
#include "SearchPattern.h"
#include "UndecodableNames.h"
#include "Zelto.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcLogProducer, "Logs.OstDeviceLogProducer")

namespace {

const QString LogSuffix = QStringLiteral(".hlf");
const QString DeviceTypeFileName = QStringLiteral(".deviceType.json");
const QList<QByteArray> ListedRoles{"fileName",  "shownFileName", "serialNumber",
                                    "modelName", "createDate",    "fileSizeBytes"};
// The board's type in a line of JSON; a file far larger is no file of the program's.
constexpr qint64 DeviceTypeFileLimit = 64 * 1024;

} // namespace

OstDeviceLogProducer::OstDeviceLogProducer(QObject *parent, const QString &serialNumber)
    : QObject(parent)
    , m_serialNumber(serialNumber)
{
    registerQmlTypes();
    connect(this, &OstDeviceLogProducer::QueryZeltoDownloadLog, this, &OstDeviceLogProducer::sendDownloadRequest,
            Qt::QueuedConnection);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(true);
    m_progressTimer->setInterval(ProgressInterval);
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_progressPending)
            showProgress();
    });
    // The serial comes from a board or from a log's header: one that cannot name a
    // folder, or would lead out of "LogData", gets a name made safe from it.
    const QString folderName = folderNameFor(serialNumber);
    const std::optional<QDir> folder = ApplicationFolders::instance().subFolder(ApplicationFolders::HomeFolder,
                                                                                "LogData/" + folderName.toUtf8());
    if (!folder)
        return;
    m_folder = *folder;
    m_typeFile.setFileName(m_folder.filePath(DeviceTypeFileName));
    // The folder's name no longer tells the serial: the folder keeps it, for the next start.
    const QVariant keptSerial = readDeviceInfo(QLatin1String(SerialKey), QVariant());
    if (folderName != serialNumber && (!keptSerial.isValid() || keptSerial.toString() != serialNumber))
        writeDeviceInfo(QLatin1String(SerialKey), serialNumber);

    // Roles only for what the screen sorts, filters and names rows by (the rows read
    // their log itself): the list hears each role's change signal of every log, and a
    // board lists thousands of logs.
    m_entries = new EntryList(this, ListedRoles, QByteArrayLiteral("fileName"));
    connect(m_entries, &EntryList::objectInserted, this,
            [this](QObject *entry) { m_names.add(qobject_cast<OstDeviceLogEntry *>(entry)); });
    connect(m_entries, &EntryList::objectRemoved, this, [this](QObject *entry) {
        m_names.remove(entry);
        if (m_intake)
            m_intake->seen.remove(entry);
    });
    m_sorted = new SearchFilterProxyModel(this);
    m_sorted->setSourceModel(m_entries);
    m_sorted->setSortRole(m_entries->roleForName(QByteArrayLiteral("createDate")));
    m_sorted->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The search finds the names as the screen shows them.
    m_sorted->setFilterRole(m_entries->roleForName(QByteArrayLiteral("shownFileName")));
    m_sorted->sort(0, Qt::DescendingOrder);
    m_valid = true;
    takeLocalLogs();
}

OstDeviceLogProducer::~OstDeviceLogProducer()
{
    if (m_pendingDownload)
        QFile::remove(m_pendingDownload->partPath);
    m_pendingDownload.reset(); // lets go of its claim, so that the folder may go
    if (!m_valid)
        return;
    // Only the program's own small files go with the folder, and only when they are
    // files: a device, a pipe or a link put there under their names is left alone.
    const QStringList own{DeviceTypeFileName, DownloadedCopies::FileName};
    const QStringList left = m_folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const bool onlyOwn = std::all_of(left.cbegin(), left.cend(), [this, &own](const QString &name) {
        const QFileInfo file(m_folder.filePath(name));
        return own.contains(name) && file.isFile() && !file.isSymLink();
    });
    if (onlyOwn) {
        for (const QString &name : left)
            QFile::remove(m_folder.filePath(name));
    }
    // Succeeds only when nothing else is left in it.
    m_folder.rmdir(m_folder.absolutePath());
}

QString OstDeviceLogProducer::folderNameFor(const QString &serialNumber)
{
    constexpr qsizetype MaximumNameBytes = 128;
    constexpr qsizetype KeptCharacters = 48;
    if (logname::isSafeComponent(serialNumber) && !serialNumber.startsWith(QLatin1Char('.'))
        && serialNumber.toUtf8().size() <= MaximumNameBytes)
        return serialNumber; // the folders of ordinary serials keep their names
    QString safe;
    for (const QChar c : serialNumber.left(KeptCharacters)) {
        const bool refused = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
                             || c.category() == QChar::Other_Control;
        safe += refused ? QLatin1Char('_') : c;
    }
    if (!safe.isEmpty() && safe.back().isHighSurrogate())
        safe.chop(1);
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_'); // not hidden
    // Two serials that differ only in what was replaced keep folders of their own.
    const QByteArray digest = QCryptographicHash::hash(serialNumber.toUtf8(), QCryptographicHash::Sha256).toHex();
    return safe + QLatin1Char('~') + QString::fromLatin1(digest.left(12));
}

QString OstDeviceLogProducer::serialOfFolder(const QDir &folder)
{
    const regularfile::Content content = regularfile::read(folder.filePath(DeviceTypeFileName), DeviceTypeFileLimit);
    const QJsonValue kept = QJsonDocument::fromJson(content.bytes).object().value(QLatin1String(SerialKey));
    return kept.isString() && folderNameFor(kept.toString()) == folder.dirName() ? kept.toString() : folder.dirName();
}

void OstDeviceLogProducer::registerQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<EntryList>("com.ostrel", 1, 0, "OstDeviceLogEntryList");
        qRegisterMetaType<EntryList *>("OstDeviceLogEntryList*");
        qmlRegisterUncreatableType<OstDeviceLogEntry>("com.ostrel", 1, 0, "OstDeviceLogEntry",
                                                      QStringLiteral("type is private"));
        return true;
    }();
    Q_UNUSED(registered)
}

QStringList OstDeviceLogProducer::localLogFiles() const
{
    QStringList paths;
    // A log that can be read is downloaded, whether or not it could be written.
    // Logs whose names begin with "." (".x.hlf") are logs like any other.
    const QFileInfoList files = m_folder.entryInfoList({QStringLiteral("*.hlf")},
                                                       QDir::Files | QDir::Hidden | QDir::Readable, QDir::NoSort);
    for (const QFileInfo &file : files)
        paths << file.absoluteFilePath();
    return paths;
}

float OstDeviceLogProducer::usedStorage() const
{
    if (m_totalStorage == 0 && m_freeStorage == 0)
        return std::numeric_limits<float>::quiet_NaN();
    return float((double(m_totalStorage) - double(m_freeStorage)) / double(m_totalStorage));
}

QString OstDeviceLogProducer::deviceType() const
{
    const QString unknown = extendedDeviceTypeName(ostdevice::ReadError);
    if (m_board)
        return extendedDeviceTypeName(m_board->extendedDeviceType());
    if (m_typeFile.fileName().isEmpty() || !m_typeFile.exists())
        return unknown;
    return readDeviceInfo(QLatin1String(DeviceTypeKey), unknown).toString();
}

float OstDeviceLogProducer::currentDownloadProgress() const
{
    return m_currentDownload ? m_currentDownload->getDownloadProgress() : 0.0f;
}

QList<OstDeviceLogEntry *> OstDeviceLogProducer::entries() const
{
    QList<OstDeviceLogEntry *> listed;
    for (int row = 0; m_entries && row < m_entries->count(); ++row)
        listed << m_entries->at(row);
    return listed;
}

OstDeviceLogEntry *OstDeviceLogProducer::findEntry(const QString &logFileName) const
{
    const qsizetype count = m_names.count(logFileName);
    if (count < 2)
        return count == 1 ? m_names.only(logFileName) : nullptr;
    const QList<OstDeviceLogEntry *> named = m_names.named(logFileName);
    // Rows that share a name: the first, as the list orders them.
    return *std::min_element(named.cbegin(), named.cend(), [this](OstDeviceLogEntry *a, OstDeviceLogEntry *b) {
        return m_entries->indexOf(a) < m_entries->indexOf(b);
    });
}

OstDeviceLogEntry *OstDeviceLogProducer::addLocalLogFile(const QString &path)
{
    if (!m_entries)
        return nullptr;
    const QString fileName = QFileInfo(path).fileName();
    QString headerName = readLogHeaderValue(path, QStringLiteral("fileName"));
    if (!headerName.isEmpty())
        headerName += LogSuffix;
    else if (!fileName.endsWith(LogSuffix))
        return nullptr;

    QString target = path;
    bool copied = false;
    if (QFileInfo(path).absolutePath() != m_folder.absolutePath()) {
        target = m_folder.filePath(fileName);
        if (!QFile::copy(path, target))
            return nullptr;
        copied = true;
    }
    OstDeviceLogEntry *holder = takeLocalFile(target, headerName);
    // Only a copy made here is taken back; a file that was in the folder already
    // belongs to the user and stays.
    if (!holder && copied)
        QFile::moveToTrash(target);
    return holder;
}

// A file is the copy of the log its header names, which finds the log of a copy the
// user renamed and of another log written over a copy. A download is saved under the
// log's name on the board, so a file recorded as downloaded belongs to the log of its
// own name: a board may hold two logs of one content under two names, whose headers
// name the same log, and each keeps its own file.
OstDeviceLogEntry *OstDeviceLogProducer::takeLocalFile(const QString &path, const QString &headerName)
{
    const QString fileName = QFileInfo(path).fileName();
    const auto isFree = [&path](const OstDeviceLogEntry *entry) {
        return !entry->hasLocalFile()
               || QFileInfo(entry->localFilePath()).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
    };
    // A file is the copy of the log its header names: one that another log was written
    // over since it was downloaded is that other log, not the one whose name it bears,
    // also where no record of the download is kept (a copy an earlier build downloaded,
    // records deleted or unreadable). Only a recorded download under a log's name holds
    // another log's header as its own: a board may hold one content under two names.
    const DownloadedCopies::Match recorded = m_copies.match(path);
    const bool headerNamesAnotherLog = !headerName.isEmpty() && headerName != fileName;
    const bool writtenOver = recorded == DownloadedCopies::Match::Other
                             || (recorded == DownloadedCopies::Match::Unrecorded && headerNamesAnotherLog);
    if (OstDeviceLogEntry *own = findEntry(fileName); own && isFree(own)) {
        const bool held = own->hasLocalFile();
        if (!writtenOver && own->attachLocalFile(path))
            return own;
        // Refused for another cause than a change since it was taken.
        if (!writtenOver && !(held && !own->hasLocalFile()))
            return nullptr;
        own->releaseLocalFile();
    }

    const bool headerNameTaken = headerName.isEmpty() || headerName == fileName || m_folder.exists(headerName);
    OstDeviceLogEntry *named = headerNameTaken ? nullptr : findEntry(headerName);
    if (named && isFree(named))
        return named->attachLocalFile(path) ? named : nullptr;

    const QString logName = headerNameTaken || named ? fileName : headerName;
    // Another log's content under a log's name, where that other log has its copy: no
    // row may name it after the log whose name it bears.
    if (writtenOver && logName == fileName) {
        qCWarning(lcLogProducer).noquote() << "Not listed:" << path << "holds the log" << headerName
                                           << "under another log's name, and that log has a copy already";
        return nullptr;
    }
    if (findEntry(logName)) {
        qCDebug(lcLogProducer) << "Another log of the library is named" << logName << "; leaving" << path << "out";
        return nullptr;
    }
    OstDeviceLogEntry *entry = new OstDeviceLogEntry(this, m_serialNumber, path);
    entry->setLogFileName(logName);
    return listEntry(entry);
}

OstDeviceLogEntry *OstDeviceLogProducer::addDeviceEntry(const DirEntry &entry)
{
    OstDeviceLogEntry *listed = listEntry(new OstDeviceLogEntry(this, m_serialNumber, entry));
    if (const auto failure = m_downloadFailures.constFind(entry.name); listed && failure != m_downloadFailures.cend())
        listed->restoreDownloadFailure(*failure);
    return listed;
}

void OstDeviceLogProducer::addDeviceEntries(const QList<DirEntry> &entries)
{
    if (!m_entries)
        return;
    QList<OstDeviceLogEntry *> made;
    made.reserve(entries.size());
    for (const DirEntry &entry : entries) {
        auto *listed = new OstDeviceLogEntry(this, m_serialNumber, entry);
        if (!listed->isAccepted()) {
            delete listed;
            continue;
        }
        if (const auto failure = m_downloadFailures.constFind(entry.name); failure != m_downloadFailures.cend())
            listed->restoreDownloadFailure(*failure);
        made << listed;
    }
    std::stable_sort(made.begin(), made.end(), [](const OstDeviceLogEntry *a, const OstDeviceLogEntry *b) {
        return a->logCounter() < b->logCounter();
    });
    // Each run of new entries that goes before the same row is one insertion: a board
    // lists thousands of logs, and each insertion costs the list's views a pass.
    // Taken from the end, so that the rows before stay where they were.
    qsizetype end = made.size();
    while (end > 0) {
        const int row = rowForCounter(made.at(end - 1)->logCounter());
        qsizetype begin = end - 1;
        while (begin > 0 && rowForCounter(made.at(begin - 1)->logCounter()) == row)
            --begin;
        const QList<OstDeviceLogEntry *> run = made.mid(begin, end - begin);
        m_entries->insert(row, run);
        for (OstDeviceLogEntry *entry : run)
            connectEntry(entry);
        end = begin;
    }
}

int OstDeviceLogProducer::rowForCounter(int counter) const
{
    int low = 0;
    int high = m_entries->count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (m_entries->at(middle)->logCounter() <= counter)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

OstDeviceLogEntry *OstDeviceLogProducer::addLocalEntry(const QString &path)
{
    return listEntry(new OstDeviceLogEntry(this, m_serialNumber, path));
}

OstDeviceLogEntry *OstDeviceLogProducer::listEntry(OstDeviceLogEntry *entry)
{
    if (!entry->isAccepted() || !m_entries) {
        delete entry;
        return nullptr;
    }
    m_entries->insert(rowForCounter(entry->logCounter()), entry);
    connectEntry(entry);
    return entry;
}

void OstDeviceLogProducer::connectEntry(OstDeviceLogEntry *entry)
{
    connect(entry, &OstDeviceLogEntry::RequestRemove, this, &OstDeviceLogProducer::removeLog, Qt::QueuedConnection);
    connect(entry, &OstDeviceLogEntry::DownloadFromOstDevice, this, &OstDeviceLogProducer::startOstDeviceDownloadLog);
    connect(entry, &OstDeviceLogEntry::RemoveOnOstDevice, this, &OstDeviceLogProducer::QueryZeltoFileRemove);
    connect(entry, &OstDeviceLogEntry::Exported, this, &OstDeviceLogProducer::LogExported);
    connect(entry, &OstDeviceLogEntry::RenameOnOstDevice, this, &OstDeviceLogProducer::QueryZeltoFileRename);
}

// The file as read; nothing when it is missing, and also (with a warning) when it
// cannot be read as a file of its size: the board's type then shows as unknown.
std::optional<QJsonObject> OstDeviceLogProducer::readDeviceInfoFile() const
{
    if (m_typeFile.fileName().isEmpty())
        return std::nullopt;
    const regularfile::Content content = regularfile::read(m_typeFile.fileName(), DeviceTypeFileLimit);
    if (!content.error.isEmpty()) {
        qCWarning(lcLogProducer).noquote() << "Leaving out the board type of" << m_serialNumber << "-" << content.error;
        return std::nullopt;
    }
    return QJsonDocument::fromJson(content.bytes).object();
}

QVariant OstDeviceLogProducer::readDeviceInfo(const QString &key, const QVariant &defaultValue) const
{
    const std::optional<QJsonObject> object = readDeviceInfoFile();
    if (!object || !object->contains(key))
        return defaultValue;
    return object->value(key).toVariant();
}

bool OstDeviceLogProducer::writeDeviceInfo(const QString &key, const QVariant &value)
{
    if (m_typeFile.fileName().isEmpty())
        return false;
    // A file that is there but cannot be read (a link to a device, a named pipe) is
    // not written through either.
    const regularfile::Content content = regularfile::read(m_typeFile.fileName(), DeviceTypeFileLimit);
    if (!content.error.isEmpty()) {
        qCWarning(lcLogProducer).noquote() << "Not writing the board type of" << m_serialNumber << "-" << content.error;
        return false;
    }
    QJsonObject object = QJsonDocument::fromJson(content.bytes).object();
    object.insert(key, QJsonValue::fromVariant(value));
    QString reason;
    if (!regularfile::write(m_typeFile.fileName(), QJsonDocument(object).toJson(QJsonDocument::Indented), &reason)) {
        qCWarning(lcLogProducer).noquote() << "Not writing the board type of" << m_serialNumber << "-" << reason;
        return false;
    }
    return true;
}

void OstDeviceLogProducer::initLocalLogs()
{
    if (!m_valid)
        return;
    takeLocalLogs();
}

void OstDeviceLogProducer::takeLocalLogs()
{
    // Read again: another program on the folder may have downloaded meanwhile.
    m_copies.load(m_folder.absolutePath());
    const QStringList paths = localLogFiles();
    QStringList names;
    for (const QString &path : paths) {
        addLocalLogFile(path);
        names << QFileInfo(path).fileName();
    }
    m_copies.keepOnly(names);
    tellUndecodable();
    keepShownNamesApart();
    emit LogListChanged();
}

// A copy renamed by the user keeps the name given; one that bears another log's name
// (another row's, or another log counter's) would show and export that log's name.
void OstDeviceLogProducer::keepShownNamesApart()
{
    // The rows' names are in the index: this runs after every listing of thousands of logs.
    for (OstDeviceLogEntry *entry : entries()) {
        const QString fileName = entry->hasLocalFile() ? QFileInfo(entry->localFilePath()).fileName() : QString();
        const int fileCounter = logname::counter(fileName);
        const bool namesAnotherLog = m_names.contains(fileName)
                                     || (fileCounter != 0 && fileCounter != logname::counter(entry->logFileName()));
        entry->setCopyNamedAfterAnotherLog(fileName != entry->logFileName() && namesAnotherLog);
    }
}

void OstDeviceLogProducer::tellUndecodable()
{
    const QStringList undecodable = undecodablenames::in(m_folder.absolutePath(), {QStringLiteral(".hlf")});
    const QString folder = QDir::toNativeSeparators(m_folder.absolutePath());
    for (const QString &name : undecodable) {
        if (m_undecodableTold.contains(name))
            continue;
        qCWarning(lcLogProducer).noquote() << "Not listed:" << name << "in" << folder << "- its name is not UTF-8 text";
        postWarning(tr("Log not listed"),
                    tr("%1 in %2 is not listed: its name is not UTF-8 text, and Halvora Lab opens files only by such "
                       "names. Rename it to list it.")
                        .arg(name, folder));
    }
    m_undecodableTold = undecodable;
}

void OstDeviceLogProducer::removeLog(OstDeviceLogEntry *self)
{
    if (!m_entries)
        return;
    m_entries->remove(self);
    if (self)
        self->deleteLater();
    if (m_pendingRemovals > 0 && --m_pendingRemovals > 0)
        return;
    emit LogListChanged();
    if (!m_board && m_entries->count() == 0)
        emit RequestRemove(this);
}

void OstDeviceLogProducer::removeAllLocalLogs()
{
    for (OstDeviceLogEntry *entry : entries())
        entry->removeLocalFile();
}

void OstDeviceLogProducer::setSortColumn(QByteArray columnName, Qt::SortOrder order)
{
    if (!m_sorted)
        return;
    const int role = m_entries->roleForName(columnName);
    m_sorted->setSortRole(role < 0 ? Qt::DisplayRole : role);
    m_sorted->sort(0, order);
}

void OstDeviceLogProducer::setFilterQuery(QString filterQuery)
{
    if (m_sorted)
        m_sorted->setFilterRegularExpression(SearchPattern::expression(filterQuery));
}

QItemSelection OstDeviceLogProducer::getAllLogsSelection()
{
    return getRangeLogsSelection(0, m_sorted ? m_sorted->rowCount() - 1 : -1);
}

QItemSelection OstDeviceLogProducer::getRangeLogsSelection(int A, int B)
{
    if (!m_sorted || m_sorted->rowCount() == 0)
        return {};
    const int top = qMax(0, qMin(A, B));
    const int bottom = qMin(m_sorted->rowCount() - 1, qMax(A, B));
    if (top > bottom)
        return {};
    return QItemSelection(m_sorted->index(top, 0), m_sorted->index(bottom, 0));
}
