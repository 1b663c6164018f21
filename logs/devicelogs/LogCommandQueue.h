#pragma once

#include "RunningWork.h"

#include <QHash>
#include <QList>
#include <QModelIndexList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class LogCommand;
class OstDeviceLogEntry;

// Runs log commands (downloads, downloads with conversion) one at a time, in the
// order they were scheduled, and announces when none is left. A QML type: the log
// screen makes its own queue.
//
// A command that ends at once (a log the library holds, converted; a refused download)
// lets the event loop turn before the next one starts: a batch of thousands then never
// holds the window's thread for more than one command, and logs scheduled one after
// the other meanwhile only wait in the queue.
//
// It follows each export it was given until its file is written, the conversion that
// goes on after its command included: the close question lists them ("Export into
// <folder>: 3 logs not written yet"), and exports dropped before they ran (the queue
// cleared, or gone with its screen) are named in a notification and in the log. The
// close question and the question before a board is disconnected list the downloads
// from each board, the one under way and those waiting ("Log downloads from <board>:
// 1 under way (37%), 9 waiting"). Exports into a folder that failed for one cause
// the system gave (a full disk fails them all alike) are told in one notification once
// no export into that folder is left, naming the logs; a failure of a log's own, or
// the only one of its cause, is told as the log's own. Downloads that the system failed
// alike (the same full disk) are told so once the queue has no command left.
class LogCommandQueue : public QObject
{
    Q_OBJECT
    // Of the commands that ran until the queue last became empty (queueComplete), those
    // that did not bring their log: a download refused, failed or cut off, or its log
    // gone.
    Q_PROPERTY(int failedDownloads READ failedDownloads)

public:
    // The most logs a notification of failed exports names; the log names them all.
    static constexpr int NamedFailures = 20;

    explicit LogCommandQueue(QObject *parent = nullptr);
    ~LogCommandQueue() override;

    LogCommand *currentCommand() const { return m_current; }
    int failedDownloads() const { return m_failedInLastRun; }
    QList<LogCommand *> waitingCommands() const { return m_waiting; }
    // Whether a command runs or waits, or a batch is still to be taken in.
    bool hasWork() const { return m_current || !m_waiting.isEmpty() || !m_batched.isEmpty() || m_startPending; }

    // One line per folder that exports still go into; empty when none does.
    QStringList runningExports() const;
    // One line per board that logs are still to be downloaded from, with the board's
    // serial number; empty when none is.
    QList<runningwork::Work> runningDownloads() const;

signals:
    void queueComplete();
    // An export of this queue whose conversion failed (the notification list says why).
    void exportFailed(const QUrl &outputFile);

public slots:
    void commandComplete();

private slots:
    void conversionSucceeded();
    void conversionFailed(const QUrl &outputFile, const QString &notice, const QString &cause);
    void downloadFailed(const QString &notice, const QString &folder, const QString &cause);

public:
    // A log that waits already is not scheduled a second time.
    Q_INVOKABLE void scheduleDownload(OstDeviceLogEntry *entry);
    // The MAT-file goes into the folder at url, named after the log with ".mat" appended.
    Q_INVOKABLE void scheduleDownloadAndParse(OstDeviceLogEntry *entry, QUrl url);
    // The queue takes the command over.
    Q_INVOKABLE void scheduleCommand(LogCommand *command);
    // Many logs at once, as the calls above take each (url: nothing for downloads
    // alone), a slice of them per turn of the event loop: thousands never hold the
    // window's thread. Those not taken in yet count as waiting.
    Q_INVOKABLE void scheduleMany(const QList<QObject *> &entries, const QUrl &url = QUrl());
    // The same for the logs of rows of a log list (their "qtObject" role), such as a
    // selection's.
    Q_INVOKABLE void scheduleRows(const QModelIndexList &rows, const QUrl &url = QUrl());
    // A waiting command is taken back; the running one is ended (its download stopped
    // and its partial file removed) and the next one starts.
    Q_INVOKABLE bool unschedule(OstDeviceLogEntry *entry);
    Q_INVOKABLE bool unschedule(LogCommand *command);
    // Takes back every waiting command and ends the running one.
    Q_INVOKABLE void clearSchedule();

private:
    // An export from its scheduling until its conversion ends; the command is null
    // once it has completed and the conversion runs.
    struct Export
    {
        LogCommand *command;
        QPointer<OstDeviceLogEntry> entry;
        QString log;
        QString folder;
    };

    // An export whose conversion failed, not told yet.
    struct Failure
    {
        QString folder;
        QString log;
        QString notice; // what the notification of this log alone says
        QString cause;  // the system's; empty for a failure of the log's own
    };

    // A log of a batch not taken in yet, and the folder its MAT-file goes into (empty
    // for a download alone).
    struct Batched
    {
        QPointer<OstDeviceLogEntry> entry;
        QUrl folder;
    };
    static constexpr int BatchSlice = 64;
    void takeIn(qsizetype count);
    void takeInSlice();
    void takeInWithoutStarting();
    // The folder a MAT-file goes into, as the user reads it; empty when url is none.
    static QString exportFolder(const QUrl &url);

    bool isScheduled(OstDeviceLogEntry *entry) const;
    // The waiting command of the entry; null when none waits.
    LogCommand *waitingCommandOf(OstDeviceLogEntry *entry) const;
    // Adds the command to the waiting ones, and takes it out of them; the queue keeps
    // the waiting commands by their log too, so that a batch of thousands is taken in
    // (and dropped, as the program ends) without a search through the others for each.
    void addWaiting(LogCommand *command);
    bool removeWaiting(LogCommand *command);
    QList<LogCommand *> takeAllWaiting();
    void startNextCommand();
    // Starts the next command on a later turn of the event loop.
    void startNextCommandLater();
    // Takes the exports of these commands out of the list, naming those that were
    // dropped before they ran when told to.
    void dropExports(const QList<LogCommand *> &commands, bool name);
    void exportCommandCompleted(LogCommand *command);
    // Whether the entry's conversion was one this queue followed; its export then ends.
    bool conversionEnded(OstDeviceLogEntry *entry);
    // After exports ended: their entries no longer followed tell their own failures,
    // and the failures into a folder without exports left are told.
    void exportsEnded(const QStringList &folders, const QList<QPointer<OstDeviceLogEntry>> &entries);
    // Tells the failures into the folder: one notification for each cause.
    void tellFailures(const QString &folder);
    // Tells the failed downloads: one notification for each folder and cause.
    void tellDownloadFailures();
    // The logs a notification names, the others counted.
    static QString namedLogs(const QStringList &logs);

    QList<LogCommand *> m_waiting;
    // The waiting commands by the log each had when it was added; a command whose log
    // is gone since no longer counts for it.
    QMultiHash<const OstDeviceLogEntry *, LogCommand *> m_waitingByEntry;
    QHash<const LogCommand *, const OstDeviceLogEntry *> m_entryWhenAdded;
    QList<Batched> m_batched;
    bool m_slicePending = false;
    QList<Export> m_exports;
    QList<Failure> m_failures;
    QList<Failure> m_downloadFailures; // of the system's cause, not told yet
    LogCommand *m_current = nullptr;
    bool m_executing = false;    // within the running command's execute
    bool m_startPending = false; // the next command starts on a later turn
    int m_failedInRun = 0;
    int m_failedInLastRun = 0;
};
