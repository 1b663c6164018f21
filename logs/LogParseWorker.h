#pragma once

#include "ConversionStage.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Converts log files into MAT-files on the conversion thread that every log parser
// shares, one request after the other.
class LogParseWorker : public QObject
{
    Q_OBJECT

public:
    LogParseWorker() = default;

    const QByteArray &fileBeingParsed() const { return m_fileBeingParsed; }

    // From any thread: the running conversion stops at its next progress report, the
    // waiting requests are skipped, and this returns once no conversion of this worker
    // runs (its partial output removed).
    void stop();

signals:
    // The overall progress 0..1 of the running conversion.
    void progressChanged(ConversionStage stage, float progress);
    // Every request ends with this, also when it was refused. A failure to write the
    // MAT-file gives the system's cause as well ("no space left on device"), which other
    // conversions into that folder are likely to meet too; empty for other failures.
    void conversionFinished(const QUrl &fileUrl, const QUrl &outputLocation, bool succeeded, const QString &message,
                            const QString &cause);

public slots:
    void parseLog(const QUrl &fileUrl, const QUrl &outputLocation);

private:
    void finish(const QUrl &fileUrl, const QUrl &outputLocation, bool succeeded, const QString &message,
                const QString &cause = QString());

    // Whether parseLog may start; false while it runs.
    bool begin();
    void end();

    std::atomic_bool m_cancelled = false;
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_converting = false;
    QByteArray m_fileBeingParsed;
};
