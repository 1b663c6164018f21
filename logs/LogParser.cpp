#include "LogParser.h"

#include "LogParseWorker.h"

#include "ErrorHandler.h"
#include "ProgramEnd.h"
#include "ShownText.h"

#include <QDateTime>
#include <QThread>

#include <mutex>

namespace {

// The thread every parser converts on; it ends with the last parser. A conversion
// spreads its own work over the converter's pool of threads.
std::shared_ptr<QThread> sharedConversionThread()
{
    static std::mutex lock;
    static std::weak_ptr<QThread> shared;
    const std::lock_guard guard(lock);
    if (std::shared_ptr<QThread> thread = shared.lock())
        return thread;
    std::shared_ptr<QThread> thread(new QThread, [](QThread *ended) {
        ended->quit();
        ended->wait(); // runs the deferred deletions of the workers
        delete ended;
    });
    thread->setObjectName(QStringLiteral("Log conversion"));
    thread->start(QThread::InheritPriority);
    shared = thread;
    return thread;
}

} // namespace

LogParser::LogParser(QObject *parent)
    : QObject(parent)
    , m_thread(sharedConversionThread())
    , m_worker(new LogParseWorker) // deleted on the conversion thread
{
    m_worker->moveToThread(m_thread.get());
    connect(this, &LogParser::parseLogWorker, m_worker, &LogParseWorker::parseLog);
    // Reports are queued without blocking the worker: a parser being destroyed while
    // the worker reports can then wait for its conversion without a deadlock.
    connect(m_worker, &LogParseWorker::progressChanged, this, &LogParser::progressCallback, Qt::QueuedConnection);
    connect(m_worker, &LogParseWorker::conversionFinished, this, &LogParser::conversionFinished, Qt::QueuedConnection);
    connect(this, &LogParser::conversionFinished, this,
            [this](const QUrl &fileUrl, const QUrl &, bool succeeded, const QString &message, const QString &) {
                postOutcome(fileUrl, succeeded, message);
            });
}

LogParser::~LogParser()
{
    disconnect(m_worker, nullptr, this, nullptr);
    m_worker->stop();
    m_worker->deleteLater();
}

void LogParser::setProgress(float progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged(m_progress);
}

bool LogParser::parseLog(const QUrl &fileUrl, const QUrl &outputLocation)
{
    // A conversion asked for as the program ends would only be cut off.
    if (programend::begun())
        return false;
    emit parseLogWorker(fileUrl, outputLocation);
    return false;
}

// Failures, and signals a conversion left out, would otherwise only reach the
// program's log, and the user would miss a MAT-file or a signal without knowing why.
void LogParser::postOutcome(const QUrl &fileUrl, bool succeeded, const QString &message)
{
    if (!succeeded) {
        if (m_postsFailures)
            postFailure(failureText(fileUrl.fileName(), message));
        return;
    }
    if (message.isEmpty())
        return;
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                         tr("Log file converted without some signals"),
                                         tr("%1 was converted. %2").arg(ShownText::name(fileUrl.fileName()), message),
                                         QStringLiteral("Log downloader"), QDateTime::currentDateTimeUtc());
}

QString LogParser::failureText(const QString &logName, const QString &message)
{
    return tr("%1 could not be converted: %2").arg(ShownText::name(logName), message);
}

void LogParser::postFailure(const QString &text)
{
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                         tr("Converting log file failed"), text, QStringLiteral("Log downloader"),
                                         QDateTime::currentDateTimeUtc());
}

void LogParser::progressCallback(ConversionStage, float progress)
{
    m_progress = progress;
    emit progressChanged(m_progress);
}
