/*
 * Lists one local folder as a flat list model. Reading runs on a thread pool through the
 * replaceable reader, and each finished reading is taken back on the object's thread. A reading
 * gives the sorted entries (subfolders, and the files whose names match the patterns), the
 * undecodable names, and a problem text. Each reading gets a number from m_readings, and only the
 * latest one is taken, so a change of folder or patterns drops readings under way. The watcher's
 * change signals either start a reading or mark one to follow the running one.
 */
#include "FolderListing.h"

#include "UndecodableNames.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <utility>

namespace {

// The name patterns ("*.fwb") of a listing, matched whatever the letters' case.
class NamePatterns
{
public:
    // Each wildcard becomes an anchored expression, so "*.fwb" must match a whole name and also
    // matches "A.FWB".
    explicit NamePatterns(const QStringList &patterns)
    {
        for (const QString &pattern : patterns)
            m_expressions << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                                QRegularExpression::CaseInsensitiveOption);
    }

    bool match(const QString &name) const
    {
        return std::any_of(m_expressions.cbegin(), m_expressions.cend(),
                           [&name](const QRegularExpression &expression) { return expression.match(name).hasMatch(); });
    }

private:
    QList<QRegularExpression> m_expressions;
};

// The path of name in folder. Not QDir's filePath: it takes a name that starts with ":"
// for one of the program's resources.
QString childPath(const QString &folder, const QString &name)
{
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name;
}

} // namespace

FolderListing::FolderListing(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &path) {
        if (path == m_path)
            refresh();
    });
}

bool FolderListing::shows(const QString &name, const QStringList &patterns)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && NamePatterns(patterns).match(name);
}

QString FolderListing::problemWith(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return tr("This folder is no longer there.");
    if (!info.isDir())
        return tr("This is no folder.");
    if (!info.isReadable() || !info.isExecutable())
        return tr("This folder cannot be read: you have no permission to open it.");
    return {};
}

FolderListing::Contents FolderListing::read(const QString &folder, const QStringList &patterns)
{
    Contents contents;
    contents.problem = problemWith(folder);
    if (!contents.problem.isEmpty())
        return contents;
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(QFile::encodeName(folder).constData()), ::closedir);
    if (!dir) {
        contents.problem = tr("This folder cannot be read: %1.").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return contents;
    }
    const NamePatterns wanted(patterns);
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray bytes(entry->d_name);
        // Hidden, and "." and "..".
        if (bytes.startsWith('.'))
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString name = decoder(bytes);
        if (decoder.hasError()) {
            // A name that is not valid UTF-8 is never an entry; if its decoded form, with
            // replacement characters, matches a pattern, its shown form goes to notShown.
            if (wanted.match(name))
                contents.notShown << undecodablenames::shown(bytes);
            continue;
        }
        // QFileInfo follows links, so a link to a folder lists as a folder. Folders are kept
        // whatever the patterns, files only when they match, and anything else, such as a socket
        // or a dangling link, is dropped.
        const QFileInfo info(childPath(folder, name));
        if (info.isDir())
            contents.entries.append({name, true, 0, info.lastModified()});
        else if (info.isFile() && wanted.match(name))
            contents.entries.append({name, false, info.size(), info.lastModified()});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Folders come first, then names in case-insensitive collation. Names the collator finds
    // equal, such as "README" and "readme", fall back to comparing code units, so the order is
    // fixed and merge can rely on both lists sharing it.
    std::sort(contents.entries.begin(), contents.entries.end(), [&collator](const Entry &a, const Entry &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    contents.notShown.sort();
    return contents;
}

void FolderListing::setReader(Reader reader)
{
    m_reader = std::move(reader);
}

void FolderListing::setFolder(const QUrl &folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    // A URL that is no local file gives an empty path, so nothing is watched and relist ends with
    // an empty listing.
    m_path = folder.isLocalFile() ? QDir::cleanPath(folder.toLocalFile()) : QString();
    watch(m_path);
    emit folderChanged();
    relist();
}

void FolderListing::setNameFilters(const QStringList &patterns)
{
    if (patterns == m_patterns)
        return;
    m_patterns = patterns;
    emit nameFiltersChanged();
    relist();
}

bool FolderListing::contains(const QUrl &url) const
{
    const QFileInfo file(url.toLocalFile());
    // Only a URL in the listed folder itself counts, compared on cleaned paths; a folder entry of
    // that name matches as well as a file.
    if (QDir::cleanPath(file.path()) != m_path)
        return false;
    const QString name = file.fileName();
    return std::any_of(m_contents.entries.cbegin(), m_contents.entries.cend(),
                       [&name](const Entry &entry) { return entry.name == name; });
}

int FolderListing::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant FolderListing::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_contents.entries.at(index.row());
    switch (role) {
    case FileNameRole:
        return entry.name;
    case FileUrlRole:
        return QUrl::fromLocalFile(childPath(m_path, entry.name));
    case FileIsDirRole:
        return entry.isDir;
    case FileSizeRole:
        return entry.size;
    case FileModifiedRole:
        return entry.modified;
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderListing::roleNames() const
{
    return {{FileNameRole, "fileName"},
            {FileUrlRole, "fileUrl"},
            {FileIsDirRole, "fileIsDir"},
            {FileSizeRole, "fileSize"},
            {FileModifiedRole, "fileModified"}};
}

void FolderListing::relist()
{
    m_readAgain = false;
    const int before = count();
    beginResetModel();
    m_contents = {};
    endResetModel();
    if (before != 0)
        emit countChanged();
    emit listed();
    if (m_path.isEmpty()) {
        // Bumping the number makes take drop any reading still under way for the previous folder.
        ++m_readings;
        setListing(false);
        return;
    }
    startReading();
}

void FolderListing::refresh()
{
    // While a reading runs, a change only asks for one more reading after it, so a burst of change
    // signals costs at most two readings.
    if (m_listing)
        m_readAgain = true;
    else
        startReading();
    // A folder made again after it went is watched again.
    watch(m_path);
}

void FolderListing::startReading()
{
    // The lambda keeps this number, and take compares it with m_readings to find out whether a
    // later reading started meanwhile.
    const quint64 reading = ++m_readings;
    setListing(true);
    // The listing may go (a dialog closed) while its folder is read: the reading's end
    // comes through a watcher of the listing's own, which goes with it. Not through a
    // continuation: Qt 6.4 runs one twice when it is attached as the reading's thread
    // has marked the reading finished but not yet told its continuation, and the second
    // run crashes the program.
    auto *watcher = new QFutureWatcher<Contents>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, reading] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            take(reading, watcher->result());
    });
    // QtConcurrent::run copies the reader, path and patterns, so the reading thread never touches
    // the object's members.
    watcher->setFuture(QtConcurrent::run(m_reader, m_path, m_patterns));
}

void FolderListing::take(quint64 reading, const Contents &contents)
{
    // A reading of a folder left, or one that a later reading of this folder overtook.
    if (reading != m_readings)
        return;
    const int before = count();
    // When either side is empty there is no row to keep in place, so a reset is enough; otherwise
    // rows are merged to keep the view's place.
    if (m_contents.entries.isEmpty() || contents.entries.isEmpty()) {
        beginResetModel();
        m_contents = contents;
        endResetModel();
    } else {
        merge(contents.entries);
        m_contents.notShown = contents.notShown;
        m_contents.problem = contents.problem;
    }
    if (count() != before)
        emit countChanged();
    emit listed();
    // A change came in while reading, so the folder is read once more, with m_listing left true so
    // the listing never looks finished in between.
    if (m_readAgain) {
        m_readAgain = false;
        startReading();
        return;
    }
    setListing(false);
}

void FolderListing::merge(const QList<Entry> &entries)
{
    // The rows that stay keep their place (and the view its current row and scroll):
    // those gone leave and the new ones come in, each run at once. Both lists are in
    // the same order, so the rows that stay are in the new list's order.
    const auto key = [](const Entry &entry) { return std::pair(entry.name, entry.isDir); };
    // Rows are matched by name and by whether they are folders, so a file replaced by a folder of
    // the same name leaves and comes back as a new row.
    QSet<std::pair<QString, bool>> kept;
    for (const Entry &entry : entries)
        kept.insert(key(entry));
    QList<Entry> &rows = m_contents.entries;
    // Runs of gone rows are removed from the end backwards, so the indices of rows before each run
    // are untouched. For example, with rows a, b, c, d and new entries a, d, e, d stays, then b
    // and c go as rows 1 to 2, which leaves a, d.
    for (qsizetype end = rows.size(); end > 0;) {
        if (kept.contains(key(rows.at(end - 1)))) {
            --end;
            continue;
        }
        qsizetype first = end - 1;
        while (first > 0 && !kept.contains(key(rows.at(first - 1))))
            --first;
        beginRemoveRows({}, int(first), int(end - 1));
        rows.remove(first, end - first);
        endRemoveRows();
        end = first;
    }
    qsizetype row = 0;
    for (qsizetype at = 0; at < entries.size();) {
        // A row that stays is updated only when its size or time changed, and only those two roles
        // are signalled.
        if (row < rows.size() && key(rows.at(row)) == key(entries.at(at))) {
            const Entry &now = entries.at(at);
            if (rows.at(row).size != now.size || rows.at(row).modified != now.modified) {
                rows[row] = now;
                emit dataChanged(index(int(row)), index(int(row)), {FileSizeRole, FileModifiedRole});
            }
            ++row;
            ++at;
            continue;
        }
        const qsizetype first = at;
        // New entries are gathered up to the next one that matches the current row and are
        // inserted there as one run; in the example, e goes in at row 2, giving a, d, e.
        while (at < entries.size() && !(row < rows.size() && key(rows.at(row)) == key(entries.at(at))))
            ++at;
        beginInsertRows({}, int(row), int(row + at - first - 1));
        rows.insert(row, at - first, Entry{});
        std::copy(entries.cbegin() + first, entries.cbegin() + at, rows.begin() + row);
        endInsertRows();
        row += at - first;
    }
}

void FolderListing::setListing(bool listing)
{
    if (listing == m_listing)
        return;
    m_listing = listing;
    emit listingChanged();
}

void FolderListing::watch(const QString &path)
{
    // Nothing changes when only path is watched already. Otherwise the old folder is dropped and
    // path is added only when it is a folder right now, and an empty path leaves nothing watched.
    if (m_watcher.directories() == QStringList{path})
        return;
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    if (!path.isEmpty() && QFileInfo(path).isDir())
        m_watcher.addPath(path);
}
