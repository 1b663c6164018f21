/*
 * Runs log commands one at a time from a waiting list, follows exports until their conversions
 * end, and gathers download and conversion failures so they can be told in groups. Logs scheduled
 * in bulk wait first in m_batched and are taken in BatchSlice at a time on later turns of the
 * event loop; each becomes a waiting command, indexed by entry through m_waitingByEntry and
 * m_entryWhenAdded. startNextCommand takes the first waiting command, makes this queue its log's
 * download follower and executes it; commandComplete ends it and starts the next, deferring that
 * start when the command completed inside execute. An export's record in m_exports outlives its
 * command until the log's conversion reports its end. The failures of a folder are told once no
 * export into that folder remains.
 */
#include "LogCommandQueue.h"

#include "LogDownloadAndParseCommand.h"
#include "LogDownloadCommand.h"
#include "OstDeviceLogProducer.h"

#include "ErrorHandler.h"
#include "LogParser.h"
#include "ProgramEnd.h"
#include "ShownText.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcLogCommandQueue, "Logs.LogCommandQueue")

LogCommandQueue::LogCommandQueue(QObject *parent)
    : QObject(parent)
{
    // Lists the downloads by board, then one line for each export folder; export lines carry an
    // empty second field, while download lines carry the board's serial.
    runningwork::add(this, [this] {
        QList<runningwork::Work> work = runningDownloads();
        for (const QString &line : runningExports())
            work.append({line, QString()});
        return work;
    });
}

// The commands have no parent: they go with the queue. The running download itself
// goes on at its producer, and so do the conversions that have started.
LogCommandQueue::~LogCommandQueue()
{
    // Unregistered first, so the callback is not used while the members below are torn down.
    runningwork::remove(this);
    // Batched logs become waiting commands, so the exports dropped next include them and are named
    // in the warning.
    takeInWithoutStarting();
    QList<LogCommand *> dropped = m_waiting;
    if (m_current)
        dropped.prepend(m_current);
    // The running command's export is named first, then the waiting ones in queue order.
    dropExports(dropped, true);
    // Conversions still running tell their own failures; those of ended ones are told now.
    QList<QPointer<OstDeviceLogEntry>> converting;
    for (const Export &running : std::as_const(m_exports))
        converting << running.entry;
    m_exports.clear();
    exportsEnded({}, converting);
    // tellFailures removes every failure of the folder it is given, so the loop ends.
    while (!m_failures.isEmpty())
        tellFailures(m_failures.first().folder);
    qDeleteAll(takeAllWaiting());
    if (m_current) {
        // Its download goes on and tells its own failure.
        if (OstDeviceLogEntry *entry = m_current->entry(); entry && entry->downloadFollower() == this)
            entry->setDownloadFollower(nullptr);
        // Disconnected before the delete, so nothing the command emits from here on reaches
        // commandComplete.
        disconnect(m_current, nullptr, this, nullptr);
        delete m_current;
    }
    // Download failures gathered by downloadFailed are told now, in groups.
    tellDownloadFailures();
}

bool LogCommandQueue::isScheduled(OstDeviceLogEntry *entry) const
{
    // Only waiting commands count; the running command's log is not scheduled in this sense.
    return waitingCommandOf(entry) != nullptr;
}

LogCommand *LogCommandQueue::waitingCommandOf(OstDeviceLogEntry *entry) const
{
    // The first added of them, as a search through the waiting ones finds it.
    LogCommand *first = nullptr;
    qsizetype firstAt = -1;
    for (auto it = m_waitingByEntry.constFind(entry); it != m_waitingByEntry.cend() && it.key() == entry; ++it) {
        // A command whose entry() has changed since it was added, for instance to null once its
        // log went, is passed over.
        if (it.value()->entry() != entry)
            continue;
        // With one command under the entry, the linear search through m_waiting is skipped.
        const qsizetype at = m_waitingByEntry.count(entry) == 1 ? 0 : m_waiting.indexOf(it.value());
        if (!first || at < firstAt) {
            first = it.value();
            firstAt = at;
        }
    }
    return first;
}

void LogCommandQueue::addWaiting(LogCommand *command)
{
    m_waiting.append(command);
    // The entry as it is now is stored, because entry() can change later; removeWaiting finds the
    // multi-hash key through m_entryWhenAdded.
    const OstDeviceLogEntry *entry = command->entry();
    m_waitingByEntry.insert(entry, command);
    m_entryWhenAdded.insert(command, entry);
}

bool LogCommandQueue::removeWaiting(LogCommand *command)
{
    const auto added = m_entryWhenAdded.constFind(command);
    if (added == m_entryWhenAdded.cend())
        return false;
    m_waitingByEntry.remove(added.value(), command);
    m_entryWhenAdded.erase(added);
    // Commands mostly leave from the front, which needs no search.
    if (!m_waiting.isEmpty() && m_waiting.first() == command)
        m_waiting.removeFirst();
    else
        m_waiting.removeOne(command);
    return true;
}

QList<LogCommand *> LogCommandQueue::takeAllWaiting()
{
    m_waitingByEntry.clear();
    m_entryWhenAdded.clear();
    // Leaves every index empty; the caller owns the returned commands.
    return std::exchange(m_waiting, {});
}

void LogCommandQueue::scheduleDownload(OstDeviceLogEntry *entry)
{
    // A log already waiting is not queued twice; the running command is not checked, so its log
    // can be queued again while it runs.
    if (!entry || isScheduled(entry))
        return;
    addWaiting(new LogDownloadCommand(entry));
    startNextCommand();
}

QString LogCommandQueue::exportFolder(const QUrl &url)
{
    // A local-file URL gives its path, and a URL with no scheme is taken as a plain path; any
    // other scheme gives an empty string, which scheduleDownloadAndParse refuses.
    return url.isLocalFile() ? url.toLocalFile() : url.scheme().isEmpty() ? url.path() : QString();
}

void LogCommandQueue::scheduleMany(const QList<QObject *> &entries, const QUrl &url)
{
    // Objects that are not logs are skipped.
    for (QObject *object : entries)
        if (auto *entry = qobject_cast<OstDeviceLogEntry *>(object))
            m_batched.append({entry, url});
    // At most one takeInSlice is queued at a time; later calls only append to the batch it
    // reaches.
    if (m_slicePending || m_batched.isEmpty())
        return;
    m_slicePending = true;
    QMetaObject::invokeMethod(this, &LogCommandQueue::takeInSlice, Qt::QueuedConnection);
}

void LogCommandQueue::scheduleRows(const QModelIndexList &rows, const QUrl &url)
{
    QList<QObject *> entries;
    entries.reserve(rows.size());
    for (const QModelIndex &row : rows)
        entries << row.data(Qt::UserRole).value<QObject *>();
    scheduleMany(entries, url);
}

void LogCommandQueue::takeIn(qsizetype count)
{
    // Each entry taken in may start the first command at once, since the schedule calls call
    // startNextCommand.
    for (qsizetype taken = 0; taken < count && !m_batched.isEmpty(); ++taken) {
        const Batched next = m_batched.takeFirst();
        // An empty URL means a download without export.
        if (next.folder.isEmpty())
            scheduleDownload(next.entry);
        else
            scheduleDownloadAndParse(next.entry, next.folder);
    }
}

// The whole batch joins the waiting commands without starting any: they go, and are
// named, with them.
void LogCommandQueue::takeInWithoutStarting()
{
    // While m_startPending is set, startNextCommand returns at once; its earlier value is put back
    // because a queued start may already be pending.
    const bool startPending = std::exchange(m_startPending, true);
    takeIn(m_batched.size());
    m_startPending = startPending;
}

void LogCommandQueue::takeInSlice()
{
    m_slicePending = false;
    // Takes at most BatchSlice entries per turn, so the event loop runs between slices until the
    // batch is empty.
    takeIn(BatchSlice);
    if (!m_batched.isEmpty()) {
        m_slicePending = true;
        QMetaObject::invokeMethod(this, &LogCommandQueue::takeInSlice, Qt::QueuedConnection);
    }
}

void LogCommandQueue::scheduleDownloadAndParse(OstDeviceLogEntry *entry, QUrl url)
{
    if (!entry || isScheduled(entry))
        return;
    const QString folder = exportFolder(url);
    if (folder.isEmpty()) {
        qCWarning(lcLogCommandQueue) << "Not a folder on this computer:" << url;
        return;
    }
    // The export file is the log's local file name plus ".mat", inside the folder.
    const QString output = folder + QLatin1Char('/') + entry->getLocalFileName() + QStringLiteral(".mat");
    auto *command = new LogDownloadAndParseCommand(entry, QUrl::fromLocalFile(output));
    addWaiting(command);
    // The folder is cleaned so that the same folder, however it was written, groups as one in
    // counts and messages.
    m_exports.append({command, entry, entry->getLocalFileName(), QDir::cleanPath(folder)});
    entry->setExportFollower(this);
    startNextCommand();
}

void LogCommandQueue::scheduleCommand(LogCommand *command)
{
    if (!command)
        return;
    // A command made in QML must not be collected while it waits here.
    QQmlEngine::setObjectOwnership(command, QQmlEngine::CppOwnership);
    addWaiting(command);
    startNextCommand();
}

bool LogCommandQueue::unschedule(OstDeviceLogEntry *entry)
{
    // The running command is cancelled rather than deleted.
    if (entry && m_current && m_current->entry() == entry)
        return unschedule(m_current);
    LogCommand *waiting = entry ? waitingCommandOf(entry) : nullptr;
    // Only the first waiting command of the log is removed.
    return waiting && unschedule(waiting);
}

bool LogCommandQueue::unschedule(LogCommand *command)
{
    qCDebug(lcLogCommandQueue) << "unschedule()" << m_waiting.size();
    if (command && command == m_current) {
        dropExports({command}, false); // taken back by the user
        // Cancelling completes it as failed, and commandComplete then removes it; its export was
        // dropped just before, so nothing is followed afterwards.
        command->cancel();
        return true;
    }
    // False for a command that is neither running nor waiting, null included.
    if (!removeWaiting(command))
        return false;
    dropExports({command}, false); // taken back by the user
    delete command;                // not running, so not inside a call of its own; its entry is unmarked at once
    return true;
}

void LogCommandQueue::clearSchedule()
{
    // Batched logs join first, so their exports are dropped and named too.
    takeInWithoutStarting();
    const QList<LogCommand *> waiting = takeAllWaiting();
    // The running command's export is not written either.
    dropExports(m_current ? QList<LogCommand *>{m_current} + waiting : waiting, true);
    // Deleted directly, since none of them has started.
    qDeleteAll(waiting);
    if (m_current)
        m_current->cancel();
}

QStringList LogCommandQueue::runningExports() const
{
    QStringList folders;
    QList<int> counts;
    const auto count = [&folders, &counts](const QString &folder) {
        const qsizetype at = folders.indexOf(folder);
        if (at < 0) {
            folders << folder;
            counts << 1;
        } else {
            ++counts[at];
        }
    };
    // Folders are counted in the order first seen.
    for (const Export &running : m_exports) {
        // A log gone while it converted stopped its conversion.
        if (!running.command && !running.entry)
            continue;
        count(running.folder);
    }
    // Batched logs that will export count too, unless a command already waits for them, whose
    // export is then already in m_exports.
    for (const Batched &batched : m_batched)
        if (const QString folder = exportFolder(batched.folder);
            batched.entry && !folder.isEmpty() && !isScheduled(batched.entry))
            count(QDir::cleanPath(folder));
    QStringList lines;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // Two logs into one folder give, for instance, "Export into <folder>: 2 logs not written
        // yet".
        const QString logs = counts[i] == 1 ? tr("1 log") : tr("%1 logs").arg(counts[i]);
        lines << tr("Export into %1: %2 not written yet").arg(ShownText::name(folders[i]), logs);
    }
    return lines;
}

QList<runningwork::Work> LogCommandQueue::runningDownloads() const
{
    // By board, in the order the queue reaches them.
    struct BoardDownloads
    {
        QString serial;
        const OstDeviceLogProducer *producer = nullptr;
        std::optional<float> underWay;
        int waiting = 0;
    };
    std::vector<BoardDownloads> boards;
    // Boards are told apart by serial number; the producer comes from the log's parent and is null
    // when that parent is not a producer.
    const auto boardOf = [&boards](OstDeviceLogEntry *entry) -> BoardDownloads & {
        const auto it = std::find_if(boards.begin(), boards.end(), [entry](const BoardDownloads &board) {
            return board.serial == entry->serialNumber();
        });
        if (it != boards.end())
            return *it;
        return boards.emplace_back(BoardDownloads{
            entry->serialNumber(), qobject_cast<const OstDeviceLogProducer *>(entry->parent()), std::nullopt, 0});
    };
    // Only a running command whose log is downloading right now counts as under way.
    if (OstDeviceLogEntry *running = m_current ? m_current->entry() : nullptr; running && running->isDownloading())
        boardOf(running).underWay = running->getDownloadProgress();
    // A log with a copy here takes nothing from its board.
    const auto fetched = [](const OstDeviceLogEntry *entry) {
        return entry && entry->isOnDevice() && !entry->hasLocalFile();
    };
    for (LogCommand *command : m_waiting)
        if (OstDeviceLogEntry *entry = command->entry(); fetched(entry))
            ++boardOf(entry).waiting;
    // A batched log that already waits is skipped, since the loop above has counted it.
    for (const Batched &batched : m_batched)
        if (fetched(batched.entry) && !isScheduled(batched.entry))
            ++boardOf(batched.entry).waiting;

    QList<runningwork::Work> work;
    for (const BoardDownloads &board : boards) {
        QStringList parts;
        if (board.underWay)
            parts << tr("1 under way (%1%)").arg(qBound(0, qRound(*board.underWay * 100.0f), 100));
        if (board.waiting > 0)
            parts << tr("%1 waiting").arg(board.waiting);
        // Named as the other work of a board is: its type and serial number.
        const QString name = board.producer
                                 ? QStringLiteral("%1 (%2)").arg(ShownText::name(board.producer->deviceType()),
                                                                 ShownText::name(board.serial))
                                 : ShownText::name(board.serial);
        work.append({tr("Log downloads from %1: %2").arg(name, parts.join(QStringLiteral(", "))), board.serial});
    }
    return work;
}

void LogCommandQueue::dropExports(const QList<LogCommand *> &commands, bool name)
{
    QStringList folders;
    QList<QStringList> logs;
    QList<QPointer<OstDeviceLogEntry>> entries;
    // The guard calls exportsEnded on every return, including the early one when name is false.
    const auto ended = qScopeGuard([&] { exportsEnded(folders, entries); });
    // In one pass: the queue drops thousands at once as the program ends.
    const QSet<LogCommand *> dropped(commands.cbegin(), commands.cend());
    QList<Export> kept;
    kept.reserve(m_exports.size());
    for (Export &running : m_exports) {
        // Exports whose command is null are following a conversion, and are kept.
        if (!running.command || !dropped.contains(running.command)) {
            kept << std::move(running);
            continue;
        }
        entries << running.entry;
        const qsizetype at = folders.indexOf(running.folder);
        if (at < 0) {
            folders << running.folder;
            // Logs are grouped by folder, in the order their exports stood.
            logs << QStringList{running.log};
        } else {
            logs[at] << running.log;
        }
    }
    m_exports = std::move(kept);
    // Without naming, as when the user takes a log back, nothing is reported.
    if (!name)
        return;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        QStringList shownLogs = logs[i];
        for (QString &log : shownLogs)
            log = ShownText::name(log);
        const QString names = shownLogs.join(QStringLiteral(", "));
        qCWarning(lcLogCommandQueue).noquote()
            << QStringLiteral("Export into %1 ended early; not exported: %2").arg(folders[i], names);
        // One warning for each folder, naming all of its logs that were dropped.
        ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                             tr("Export ended early"),
                                             tr("Not exported into %1: %2").arg(ShownText::name(folders[i]), names),
                                             QStringLiteral("Log downloader"), QDateTime::currentDateTimeUtc());
    }
}

// The command has completed: it starts its log's conversion right after (or found
// nothing to convert: the download failed, the log went). The export is followed to
// the conversion's end; one that did not start is let go on the next turn of the
// event loop, before any conversion can have ended.
void LogCommandQueue::exportCommandCompleted(LogCommand *command)
{
    const auto it = std::find_if(m_exports.begin(), m_exports.end(),
                                 [command](const Export &e) { return e.command == command; });
    if (it == m_exports.end())
        return;
    // A null command marks the export as now following the log's conversion.
    it->command = nullptr;
    const QPointer<OstDeviceLogEntry> entry = it->entry;
    // With the log gone nothing will convert, so the export ends now.
    if (!entry) {
        const QString folder = it->folder;
        m_exports.erase(it);
        exportsEnded({folder}, {});
        return;
    }
    // UniqueConnection, since several exports can follow the same log over time.
    connect(entry, &OstDeviceLogEntry::Exported, this, &LogCommandQueue::conversionSucceeded, Qt::UniqueConnection);
    connect(entry, &OstDeviceLogEntry::ExportFailed, this, &LogCommandQueue::conversionFailed, Qt::UniqueConnection);
    QMetaObject::invokeMethod(
        this,
        [this, entry] {
            // entry is a QPointer, so a log gone by then is skipped.
            if (entry && !entry->isConverting())
                conversionEnded(entry);
        },
        Qt::QueuedConnection);
}

void LogCommandQueue::conversionSucceeded()
{
    conversionEnded(qobject_cast<OstDeviceLogEntry *>(sender()));
}

void LogCommandQueue::conversionFailed(const QUrl &outputFile, const QString &notice, const QString &cause)
{
    auto *entry = qobject_cast<OstDeviceLogEntry *>(sender());
    // Only exports already past their command count; the failure is stored with its folder and
    // told with the others of that folder.
    const auto it = std::find_if(m_exports.cbegin(), m_exports.cend(),
                                 [entry](const Export &e) { return !e.command && e.entry == entry; });
    if (it == m_exports.cend())
        return;
    m_failures.append({it->folder, it->log, notice, cause});
    emit exportFailed(outputFile);
    conversionEnded(entry);
}

bool LogCommandQueue::conversionEnded(OstDeviceLogEntry *entry)
{
    const auto followed = [entry](const Export &e) { return !e.command && e.entry == entry; };
    const auto it = std::find_if(m_exports.begin(), m_exports.end(), followed);
    if (it == m_exports.end())
        return false;
    const QString folder = it->folder;
    m_exports.erase(it);
    // Disconnected only when no other export of this log is still followed.
    if (std::none_of(m_exports.cbegin(), m_exports.cend(), followed))
        disconnect(entry, nullptr, this, nullptr);
    exportsEnded({folder}, {entry});
    return true;
}

void LogCommandQueue::exportsEnded(const QStringList &folders, const QList<QPointer<OstDeviceLogEntry>> &entries)
{
    for (const QPointer<OstDeviceLogEntry> &entry : entries) {
        const bool followed = std::any_of(m_exports.cbegin(), m_exports.cend(),
                                          [&entry](const Export &e) { return e.entry == entry; });
        // A log is let go only when no export still follows it and this queue is still its export
        // follower.
        if (entry && !followed && entry->exportFollower() == this)
            entry->setExportFollower(nullptr);
    }
    for (const QString &folder : folders)
        if (std::none_of(m_exports.cbegin(), m_exports.cend(),
                         [&folder](const Export &e) { return e.folder == folder; }))
            tellFailures(folder);
}

void LogCommandQueue::tellFailures(const QString &folder)
{
    QList<Failure> failures;
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        if (it->folder == folder) {
            failures << *it;
            it = m_failures.erase(it);
        } else {
            ++it;
        }
    }
    while (!failures.isEmpty()) {
        const Failure first = failures.takeFirst();
        QStringList logs{ShownText::name(first.log)};
        // Failures with the same non-empty cause are told as one message; a failure with an empty
        // cause is told alone.
        for (auto it = failures.begin(); !first.cause.isEmpty() && it != failures.end();) {
            if (it->cause == first.cause) {
                logs << ShownText::name(it->log);
                it = failures.erase(it);
            } else {
                ++it;
            }
        }
        if (logs.size() == 1) {
            // A single failure shows its own notice.
            LogParser::postFailure(first.notice);
            continue;
        }
        qCWarning(lcLogCommandQueue).noquote() << QStringLiteral("Export into %1 failed (%2); not exported: %3")
                                                      .arg(folder, first.cause, logs.join(QStringLiteral(", ")));
        ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                             tr("Converting log files failed"),
                                             tr("%1 logs were not exported into %2: %3. Not exported: %4")
                                                 .arg(logs.size())
                                                 .arg(ShownText::name(folder), first.cause, namedLogs(logs)),
                                             QStringLiteral("Log downloader"), QDateTime::currentDateTimeUtc());
    }
}

QString LogCommandQueue::namedLogs(const QStringList &logs)
{
    const QString named = logs.mid(0, NamedFailures).join(QStringLiteral(", "));
    // Were NamedFailures 3, five logs would read "a, b, c and 2 more".
    return logs.size() > NamedFailures ? tr("%1 and %2 more").arg(named).arg(logs.size() - NamedFailures) : named;
}

void LogCommandQueue::downloadFailed(const QString &notice, const QString &folder, const QString &cause)
{
    // Another queue may have run this log's download.
    auto *entry = qobject_cast<OstDeviceLogEntry *>(sender());
    if (!entry || entry->downloadFollower() != this)
        return;
    // Gathered and told when the queue runs dry or is destroyed.
    m_downloadFailures.append({folder, entry->logFileName(), notice, cause});
}

void LogCommandQueue::tellDownloadFailures()
{
    while (!m_downloadFailures.isEmpty()) {
        const Failure first = m_downloadFailures.takeFirst();
        QStringList logs{ShownText::name(first.log)};
        for (auto it = m_downloadFailures.begin(); it != m_downloadFailures.end();) {
            // Grouped by both folder and cause; here an empty cause groups as well.
            if (it->folder == first.folder && it->cause == first.cause) {
                logs << ShownText::name(it->log);
                it = m_downloadFailures.erase(it);
            } else {
                ++it;
            }
        }
        if (logs.size() == 1) {
            ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                                 tr("Downloading log file failed"), first.notice,
                                                 QStringLiteral("Log downloader"), QDateTime::currentDateTimeUtc());
            continue;
        }
        qCWarning(lcLogCommandQueue).noquote()
            << QStringLiteral("Download into %1 failed (%2); not downloaded: %3")
                   .arg(ShownText::name(first.folder), first.cause, logs.join(QStringLiteral(", ")));
        ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                             tr("Downloading log files failed"),
                                             tr("%1 logs could not be written into %2: %3. Not downloaded: %4")
                                                 .arg(logs.size())
                                                 .arg(ShownText::name(first.folder), first.cause, namedLogs(logs)),
                                             QStringLiteral("Log downloader"), QDateTime::currentDateTimeUtc());
    }
}

void LogCommandQueue::startNextCommand()
{
    // Once the program ends, the commands left wait until they go with the queue.
    if (m_current || m_startPending || programend::begun())
        return;
    if (m_waiting.isEmpty()) {
        // Download failures wait while a batch is still being taken in, so they are told together.
        if (m_batched.isEmpty())
            tellDownloadFailures();
        // Keeps the failure count of the run that just ended and starts counting afresh.
        m_failedInLastRun = std::exchange(m_failedInRun, 0);
        emit queueComplete();
        return;
    }
    m_current = m_waiting.first();
    // Out of the waiting list before it runs, so it is no longer found as waiting for its log.
    removeWaiting(m_current);
    connect(m_current, &LogCommand::complete, this, &LogCommandQueue::commandComplete);
    if (OstDeviceLogEntry *entry = m_current->entry()) {
        // Makes downloadFailed accept this log's failures.
        entry->setDownloadFollower(this);
        connect(entry, &OstDeviceLogEntry::DownloadFailedFor, this, &LogCommandQueue::downloadFailed,
                Qt::UniqueConnection);
    }
    // Tells commandComplete whether the command completed inside its own execute.
    m_executing = true;
    m_current->execute();
    m_executing = false;
}

void LogCommandQueue::startNextCommandLater()
{
    if (m_startPending)
        return;
    // The flag also stops startNextCommand until the queued call runs, so at most one start is
    // pending.
    m_startPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_startPending = false;
            startNextCommand();
        },
        Qt::QueuedConnection);
}

void LogCommandQueue::commandComplete()
{
    // Only the running command's signal counts; called directly, it ends the running one.
    if (!m_current || (sender() && sender() != m_current))
        return;
    // Further signals from this command no longer reach the queue.
    disconnect(m_current, nullptr, this, nullptr);
    if (OstDeviceLogEntry *entry = m_current->entry(); entry && entry->downloadFollower() == this)
        entry->setDownloadFollower(nullptr);
    if (m_current->hasFailed())
        ++m_failedInRun;
    // Called before m_current is cleared, so its export moves on to follow the conversion.
    exportCommandCompleted(m_current);
    // Deleted later, since this may run inside the command's own emit of complete.
    m_current->deleteLater();
    m_current = nullptr;
    if (m_executing)
        startNextCommandLater(); // it ended at once
    else
        startNextCommand();
}
