#pragma once

#include "LogBurstLimit.h"
#include "LogLineText.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>

class QThread;

// What the log files may take on the disk.
struct LoggingLimits
{
    qint64 runFileBytes = 64LL << 20; // one run's file
    qint64 folderBytes = 256LL << 20; // every run's file together
};

// Writes every message of the program, one line each, to the console (or the
// debugger output) and to the run's log file, on a thread of its own. Whatever path a
// text from outside took, it cannot start a line of its own, drive the terminal or
// reorder what a viewer shows: every message is escaped (LogLineText) once, as the
// handler takes it in, and written as it then is.
//
// No board, robot or file can fill the disk through it: a message is cut at
// MaxMessageChars, the lines of a burst beyond LogBurstLimit's rate are counted into
// summary lines, a run's file stops at its cap and the oldest runs' files are removed
// so that all of them stay under the folder's cap.
class LoggingHandler : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxMessageChars = 4000;
    // The most that cutMessage adds to what it keeps: the note of the full length.
    static constexpr qsizetype CutNoteChars = LogLineText::CutNoteChars;

    using Limits = LoggingLimits;

    // Makes the logging object, opens the run's log file (after removing the oldest
    // runs' files beyond the folder's cap) and moves it to the thread.
    static LoggingHandler *create(QThread *thread, Limits limits = {});

    // Whether a line of this level and category is to be written: its burst counts it
    // here, before the caller formats it, so that a line the burst leaves out costs no
    // more than its count. When true, the caller logs the line at once, on this thread,
    // and it is not counted again:
    //     if (LoggingHandler::admits(QtWarningMsg, lcSomething()))
    //         qCWarning(lcSomething) << ...;
    static bool admits(QtMsgType type, const QLoggingCategory &category);

    // The Qt message handler: tags the message and queues it to the logging thread.
    // Fatal messages are written before it returns, since the process ends right after,
    // and after every line queued before them.
    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

    // Installs messageHandler for the given logging object.
    static void install(LoggingHandler *handler);

    // Lets the logging thread write every line queued so far, stops it and writes any
    // later line (shutdown messages included) directly from the caller's thread.
    static void stop(QThread *thread);

    static QString levelPrefix(QtMsgType type);
    // One line of the log: "[" seconds "]" tag " " text "\n".
    static QString formatLine(qint64 elapsedMs, const QString &tag, const QString &text);
    // The message as logged: escaped and cut at maxChars, with its full length noted.
    static QString cutMessage(const QString &text, qsizetype maxChars = MaxMessageChars);
    // Removes the oldest log files of the folder until those left and a new run's file
    // at its cap fit in the folder's cap.
    static void removeOldestRuns(const QDir &folder, const Limits &limits);

    QString fileName() const { return m_file.fileName(); }

private:
    // A line's text is kept as the log shows it: escaped already.
    struct QueuedLine
    {
        QString tag;
        QString shownText;
    };

    explicit LoggingHandler(Limits limits);
    void openLogFile();
    // Writes the line to the console and the run's file, its text as it is.
    void writeLine(const QString &tag, const QString &shownText);
    void enqueue(const QString &tag, const QString &shownText);
    // Counts the line against its source's burst; true when it is written whole.
    bool admit(QtMsgType type, const char *category);
    // Queues the line, or writes it at once when no logging thread runs or it is fatal.
    void post(QtMsgType type, const QString &shownText);
    void postSummaries(const QList<LogBurstLimit::Summary> &summaries);
    void writeToFile(const QByteArray &line, qint64 elapsedMs);
    // Writes the bytes to the run's file; false, with the cause kept, when the file took
    // them not all.
    bool writeWhole(const QByteArray &bytes);
    // Writes the lines queued so far, in the order they came.
    Q_INVOKABLE void writeQueued();
    // The summaries of bursts whose window ended, also when their source went quiet.
    Q_INVOKABLE void startSweeping();
    Q_INVOKABLE void finish();

    const Limits m_limits;
    const QDateTime m_startTime; // names the run's file
    QElapsedTimer m_clock;       // the run's time: the time column and the burst windows
    QMutex m_limitMutex;
    LogBurstLimit m_burstLimit;
    qint64 m_fileBytes = 0;
    const bool m_debuggerAttached;
    QRecursiveMutex m_writeMutex; // held while writing; a fatal line takes it to write the queue first
    QMutex m_queueMutex;
    std::deque<QueuedLine> m_queue;
    QFile m_file;
    qint64 m_linesLost = 0; // refused since the last line the file took
    bool m_midLine = false; // the file ends within a line the disk took a part of
    QString m_lostCause;

    static std::atomic<LoggingHandler *> s_instance;
    static std::atomic<bool> s_threaded;
};
