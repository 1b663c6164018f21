#pragma once

#include "ConversionStage.h"

#include <QObject>
#include <QUrl>

#include <memory>

class LogParseWorker;
class QThread;

// Converts log files into MAT-files on a worker thread and publishes the overall
// progress (0..1) of the running conversion. Requests run one after the other, on one
// thread that every parser of the process shares (a batch export makes a parser per
// log): the threads and the memory a batch takes do not grow with its logs. Every request ends with the progress at 1
// and with conversionFinished, which tells success from failure; a failure, and a success that left signals out, is
// also posted to the notification list.
class LogParser : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float progress READ progress WRITE setProgress NOTIFY progressChanged)

public:
    enum Status { Open = 0, Started = 1, Failed = 2, NeedsUserInput = 3 };
    Q_ENUM(Status)

    explicit LogParser(QObject *parent = nullptr);
    // Stops its running conversion at the next progress report and drops its waiting
    // requests; returns once that conversion has ended and its partial output is gone.
    ~LogParser() override;

    float progress() const { return m_progress; }

    // Whether a failure is posted to the notification list (the default), or left to
    // whoever asked for the conversion to tell together with others.
    void setPostsFailures(bool posts) { m_postsFailures = posts; }

    // What the notification of one log's failed conversion says, and its posting.
    static QString failureText(const QString &logName, const QString &message);
    static void postFailure(const QString &text);
    void setProgress(float progress);

    // Queues the conversion; always returns false. The end is seen through the
    // progress reaching 1 and through conversionFinished.
    Q_INVOKABLE bool parseLog(const QUrl &fileUrl, const QUrl &outputLocation);

signals:
    void progressChanged(float progress);
    void parseLogWorker(const QUrl &fileUrl, const QUrl &outputLocation);
    // The outcome of one request; the message says what went wrong, or which signals
    // a conversion that succeeded left out (empty when it converted every one). The
    // cause is the system's, when the MAT-file could not be written (else empty).
    void conversionFinished(const QUrl &fileUrl, const QUrl &outputLocation, bool succeeded, const QString &message,
                            const QString &cause);

public slots:
    void progressCallback(ConversionStage stage, float progress);

private:
    void postOutcome(const QUrl &fileUrl, bool succeeded, const QString &message);

    float m_progress = 0;
    bool m_postsFailures = true;
    std::shared_ptr<QThread> m_thread;
    LogParseWorker *m_worker; // lives on m_thread, deleted there
};
