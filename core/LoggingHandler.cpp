#include "LoggingHandler.h"

#include "ApplicationFolders.h"
#include "DebuggerPresence.h"

#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

std::atomic<LoggingHandler *> LoggingHandler::s_instance{nullptr};
std::atomic<bool> LoggingHandler::s_threaded{false};

namespace {

// The line that admits() let through on this thread, which messageHandler then does
// not count again.
struct AdmittedLine
{
    QtMsgType type;
    const char *category;
};
thread_local std::optional<AdmittedLine> t_admitted;

bool wasAdmitted(QtMsgType type, const char *category)
{
    const std::optional<AdmittedLine> admitted = std::exchange(t_admitted, std::nullopt);
    return admitted && admitted->type == type && category && std::strcmp(admitted->category, category) == 0;
}

// Room kept below a run's cap for the line that says the file is full.
constexpr qint64 ClosingLineRoom = 512;

QString mebibytes(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes >> 20);
}

} // namespace

LoggingHandler::LoggingHandler(Limits limits)
    : m_limits(limits)
    , m_startTime(QDateTime::currentDateTime())
    , m_debuggerAttached(halvora::platform::isDebuggerAttached())
    , m_file(this)
{
    m_clock.start();
    openLogFile();
}

LoggingHandler *LoggingHandler::create(QThread *thread, Limits limits)
{
    auto *handler = new LoggingHandler(limits); // lives until the process ends, as its handler may be called until then
    handler->moveToThread(thread);
    return handler;
}

// One file per run, named after the start time. A second run started in the same
// second gets a numbered name instead of truncating the first run's log.
void LoggingHandler::openLogFile()
{
    const std::optional<QDir> folder = ApplicationFolders::instance().subFolder(ApplicationFolders::AppDataFolder,
                                                                                "ApplicationLogs");
    if (!folder) {
        std::fputs("Halvora Lab: no folder for the log file; logging to the console only\n", stderr);
        return;
    }
    removeOldestRuns(*folder, m_limits);
    const QString stem = m_startTime.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = attempt == 0 ? stem + QStringLiteral(".log")
                                          : QStringLiteral("%1-%2.log").arg(stem).arg(attempt);
        m_file.setFileName(folder->absoluteFilePath(name));
        // Unbuffered: a line the disk refused is known at once, and is not written
        // later out of its place.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly | QIODevice::Unbuffered))
            return;
        if (!m_file.exists())
            break; // not a name clash: the folder refuses the file
    }
    std::fprintf(stderr, "Halvora Lab: cannot open the log file %s\n",
                 qPrintable(LogLineText::escaped(m_file.fileName())));
}

// Only the files this handler names are counted and removed; the newest runs stay.
void LoggingHandler::removeOldestRuns(const QDir &folder, const Limits &limits)
{
    static const QRegularExpression runName(QStringLiteral(R"(^\d{8}-\d{6}(-\d+)?\.log$)"));
    QFileInfoList runs;
    for (const QFileInfo &file : folder.entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden)) {
        if (runName.match(file.fileName()).hasMatch())
            runs.append(file);
    }
    // Newest first: by the time of the last line, then by name for runs of one second.
    std::sort(runs.begin(), runs.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const QDateTime aTime = a.lastModified(), bTime = b.lastModified();
        return aTime != bTime ? aTime > bTime : a.fileName() > b.fileName();
    });
    qint64 kept = limits.runFileBytes; // the new run's own file, at its cap
    for (const QFileInfo &run : std::as_const(runs)) {
        if (kept + run.size() <= limits.folderBytes) {
            kept += run.size();
            continue;
        }
        if (!QFile::remove(run.absoluteFilePath()))
            std::fprintf(stderr, "Halvora Lab: cannot remove the old log file %s\n",
                         qPrintable(LogLineText::escaped(run.absoluteFilePath())));
    }
}

QString LoggingHandler::levelPrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("[DBG]");
    case QtWarningMsg:
        return QStringLiteral("[WRN]");
    case QtCriticalMsg:
        return QStringLiteral("[CRT]");
    case QtFatalMsg:
        return QStringLiteral("[FTL]");
    case QtInfoMsg:
        return QStringLiteral("[INF]");
    }
    return QStringLiteral("[DBG]");
}

QString LoggingHandler::formatLine(qint64 elapsedMs, const QString &tag, const QString &text)
{
    const QString seconds = QString::number(double(elapsedMs) / 1000.0, 'f', 3).leftJustified(8, QLatin1Char(' '));
    return QLatin1Char('[') + seconds + QLatin1Char(']') + tag + QLatin1Char(' ') + text + QLatin1Char('\n');
}

QString LoggingHandler::cutMessage(const QString &text, qsizetype maxChars)
{
    return LogLineText::cut(text, maxChars);
}

void LoggingHandler::writeLine(const QString &tag, const QString &shownText)
{
    QMutexLocker lock(&m_writeMutex);
    const qint64 elapsed = m_clock.elapsed();
    const QByteArray line = formatLine(elapsed, tag, shownText).toLocal8Bit();
    // Without a debugger window on Linux, the debugger output is the standard error.
    FILE *console = (!m_debuggerAttached && tag == QLatin1String("[INF]")) ? stdout : stderr;
    std::fwrite(line.constData(), 1, size_t(line.size()), console);
    std::fflush(console);
    writeToFile(line, elapsed);
}

// The run's file ends with a line that says it is full; the console still gets the
// later lines.
void LoggingHandler::writeToFile(const QByteArray &line, qint64 elapsedMs)
{
    if (!m_file.isOpen())
        return;
    if (m_fileBytes + line.size() > m_limits.runFileBytes - ClosingLineRoom) {
        const QByteArray closing =
            formatLine(elapsedMs, levelPrefix(QtWarningMsg),
                       QStringLiteral("The log file reached its cap of %1; later lines of this run go to the "
                                      "console only")
                           .arg(mebibytes(m_limits.runFileBytes)))
                .toLocal8Bit();
        m_file.write(m_midLine ? '\n' + closing : closing);
        m_file.close();
        return;
    }
    // Lines the disk refused (a full disk, say) leave a gap that is marked once a line
    // can be written again, with the cause the system gave, on a line of its own.
    if (m_linesLost > 0) {
        const QString count = m_linesLost == 1
                                  ? QStringLiteral("1 line")
                                  : QStringLiteral("%1 lines").arg(QLocale(QLocale::English).toString(m_linesLost));
        QByteArray gap = formatLine(elapsedMs, levelPrefix(QtWarningMsg),
                                    QStringLiteral("%1 of this log could not be written (%2)").arg(count, m_lostCause))
                             .toLocal8Bit();
        if (m_midLine)
            gap.prepend('\n');
        if (!writeWhole(gap)) {
            ++m_linesLost;
            return;
        }
        m_linesLost = 0;
    }
    if (!writeWhole(line))
        ++m_linesLost;
}

bool LoggingHandler::writeWhole(const QByteArray &bytes)
{
    // A write that takes a part of the bytes says no cause; the next one gives it (or
    // takes the rest, should room have come back meanwhile).
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 part = m_file.write(bytes.constData() + written, bytes.size() - written);
        if (part <= 0)
            break;
        written += part;
    }
    if (written == bytes.size()) {
        m_fileBytes += written;
        m_midLine = false;
        return true;
    }
    m_lostCause = m_file.errorString();
    m_file.unsetError();
    // The part of a line that went in goes again, so that the file holds whole lines
    // only; should the file not shrink, the part ends where the marking of the gap begins.
    if (written > 0 && !m_file.resize(m_fileBytes)) {
        m_file.unsetError();
        m_fileBytes += written;
        m_midLine = true;
    }
    return false;
}

void LoggingHandler::enqueue(const QString &tag, const QString &shownText)
{
    bool wasEmpty = false;
    {
        QMutexLocker lock(&m_queueMutex);
        wasEmpty = m_queue.empty();
        m_queue.push_back({tag, shownText});
    }
    // One wake-up for a burst of lines: the thread writes all that are queued.
    if (wasEmpty)
        QMetaObject::invokeMethod(this, "writeQueued", Qt::QueuedConnection);
}

void LoggingHandler::writeQueued()
{
    QMutexLocker writing(&m_writeMutex);
    std::deque<QueuedLine> lines;
    {
        QMutexLocker lock(&m_queueMutex);
        lines.swap(m_queue);
    }
    for (const QueuedLine &line : lines)
        writeLine(line.tag, line.shownText);
}

void LoggingHandler::post(QtMsgType type, const QString &shownText)
{
    const QString tag = levelPrefix(type);
    if (type == QtFatalMsg || !s_threaded.load()) {
        // Written here and now, after the lines queued before it: those explain a
        // fatal line, and after shutdown no thread is left to write them.
        QMutexLocker writing(&m_writeMutex);
        writeQueued();
        writeLine(tag, shownText);
        return;
    }
    enqueue(tag, shownText);
}

// A summary names its source, which a board or a file may have named.
void LoggingHandler::postSummaries(const QList<LogBurstLimit::Summary> &summaries)
{
    for (const LogBurstLimit::Summary &summary : summaries)
        post(summary.type, cutMessage(summary.text));
}

// The lines of a burst beyond its rate cost a count under a lock here, on the thread
// that logs them: they are neither formatted nor queued.
void LoggingHandler::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    LoggingHandler *handler = s_instance.load();
    if (!handler) {
        std::fprintf(stderr, "%s %s\n", qPrintable(levelPrefix(type)), qPrintable(LoggingHandler::cutMessage(msg)));
        return;
    }
    if (type != QtFatalMsg && !wasAdmitted(type, context.category) && !handler->admit(type, context.category))
        return;
    handler->post(type, cutMessage(msg));
}

bool LoggingHandler::admit(QtMsgType type, const char *category)
{
    QList<LogBurstLimit::Summary> due;
    bool whole = false;
    {
        const QString source = QString::fromUtf8(category ? category : "default");
        QMutexLocker lock(&m_limitMutex);
        whole = m_burstLimit.admit(type, source, m_clock.elapsed(), due);
    }
    postSummaries(due);
    return whole;
}

bool LoggingHandler::admits(QtMsgType type, const QLoggingCategory &category)
{
    if (!category.isEnabled(type))
        return false;
    LoggingHandler *handler = s_instance.load();
    if (!handler || type == QtFatalMsg)
        return true;
    if (!handler->admit(type, category.categoryName()))
        return false;
    t_admitted = AdmittedLine{type, category.categoryName()};
    return true;
}

void LoggingHandler::install(LoggingHandler *handler)
{
    s_instance.store(handler);
    s_threaded.store(handler && handler->thread() != QThread::currentThread() && handler->thread()->isRunning());
    qInstallMessageHandler(&LoggingHandler::messageHandler);
    if (s_threaded.load())
        QMetaObject::invokeMethod(handler, "startSweeping", Qt::QueuedConnection);
}

void LoggingHandler::startSweeping()
{
    auto *sweep = new QTimer(this);
    sweep->setInterval(1000);
    connect(sweep, &QTimer::timeout, this, [this] {
        QList<LogBurstLimit::Summary> due;
        {
            QMutexLocker lock(&m_limitMutex);
            due = m_burstLimit.takeDue(m_clock.elapsed());
        }
        postSummaries(due);
    });
    sweep->start();
}

void LoggingHandler::finish()
{
    writeQueued();
    // The counts of the bursts still open, so that no left-out line goes unmentioned.
    QList<LogBurstLimit::Summary> open;
    {
        QMutexLocker lock(&m_limitMutex);
        open = m_burstLimit.takeDue(m_clock.elapsed(), true);
    }
    for (const LogBurstLimit::Summary &summary : std::as_const(open))
        writeLine(levelPrefix(summary.type), cutMessage(summary.text));
    QThread::currentThread()->quit();
}

void LoggingHandler::stop(QThread *thread)
{
    LoggingHandler *handler = s_instance.load();
    if (handler && thread->isRunning()) {
        // From here on lines are written directly; "finish" is queued behind every
        // message posted so far, so those are all written before the thread ends.
        s_threaded.store(false);
        QMetaObject::invokeMethod(handler, "finish", Qt::QueuedConnection);
        thread->wait();
    } else {
        thread->quit();
        thread->wait();
    }
}
