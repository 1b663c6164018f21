#include "LogParseWorker.h"

#include "FileFormatException.h"
#include "FileWriteError.h"
#include "LogConverter.h"
#include "LogFileReader.h"
#include "ProgramEnd.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <fstream>
#include <new>
#include <optional>

Q_LOGGING_CATEGORY(lcLogParseWorker, "Logs.LogParseWorker")

namespace {

// Thrown from the progress report once the parser asked its worker to stop.
struct ConversionCancelled
{
};

// A file URL, or a plain path that a caller passed as a URL.
std::optional<QString> localPath(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty() && !url.path().isEmpty())
        return url.path();
    return std::nullopt;
}

float overallProgress(ConversionStage stage, float fraction)
{
    switch (stage) {
    case ConversionStage::ReadData:
        return fraction * 0.5f;
    case ConversionStage::BuildArrays:
        return 0.5f + fraction * 0.25f;
    case ConversionStage::WriteFile:
        return 0.75f + fraction * 0.25f;
    case ConversionStage::Prepare:
        break;
    }
    return 0;
}

// Empty when every signal was converted.
QString leftOutMessage(const LogConverter::ConversionResult &result)
{
    const std::vector<std::string> &signalNames = result.signalsLeftOut;
    if (signalNames.empty())
        return {};
    QStringList quoted;
    for (const std::string &name : signalNames)
        quoted << QLatin1Char('"') + QString::fromStdString(name) + QLatin1Char('"');
    const QString text = signalNames.size() == 1
                             ? QStringLiteral("Signal %1 was left out: its samples are shorter than its element size "
                                              "times its dimensions.")
                             : QStringLiteral("Signals %1 were left out: their samples are shorter than their element "
                                              "size times their dimensions.");
    QString message = text.arg(quoted.join(QStringLiteral(", ")));
    if (result.timesLost)
        message += QStringLiteral(" Without their time signal the other signals' times are lost: their t is NaN.");
    return message;
}

} // namespace

void LogParseWorker::stop()
{
    std::unique_lock lock(m_lock);
    m_cancelled = true;
    m_idle.wait(lock, [this] { return !m_converting; });
}

bool LogParseWorker::begin()
{
    const std::lock_guard lock(m_lock);
    if (m_cancelled)
        return false;
    m_converting = true;
    return true;
}

void LogParseWorker::end()
{
    {
        const std::lock_guard lock(m_lock);
        m_converting = false;
    }
    m_idle.notify_all();
}

void LogParseWorker::finish(const QUrl &fileUrl, const QUrl &outputLocation, bool succeeded, const QString &message,
                            const QString &cause)
{
    // The progress ends at 1 whatever the outcome, so that a caller waiting for the
    // end of a conversion sees it; the outcome itself comes with conversionFinished.
    // A successful conversion has reported its 1 already.
    if (!succeeded)
        emit progressChanged(ConversionStage::WriteFile, 1.0f);
    emit conversionFinished(fileUrl, outputLocation, succeeded, message, cause);
}

void LogParseWorker::parseLog(const QUrl &fileUrl, const QUrl &outputLocation)
{
    if (!begin())
        return;
    const auto ended = qScopeGuard([this] { end(); });
    const auto filePath = localPath(fileUrl);
    if (!filePath) {
        qCDebug(lcLogParseWorker, "file is not local to this machine, network locations not supported at the moment");
        finish(fileUrl, outputLocation, false, QStringLiteral("The log file is not on this machine"));
        return;
    }
    m_fileBeingParsed = filePath->toUtf8();
    std::ifstream stream(m_fileBeingParsed.toStdString(), std::ios_base::in | std::ios_base::binary);
    if (!stream.is_open()) {
        qCDebug(lcLogParseWorker, "failed to open parsefile");
        finish(fileUrl, outputLocation, false, QStringLiteral("The log file could not be opened"));
        return;
    }

    // A stop asked for by the parser, or the program's end, ends the conversion at its
    // next step.
    const auto stopHere = [this] {
        if (m_cancelled || programend::begun())
            throw ConversionCancelled{};
    };
    const auto report = [this, &stopHere](ConversionStage stage, float fraction) {
        stopHere();
        if (stage != ConversionStage::Prepare)
            emit progressChanged(stage, overallProgress(stage, fraction));
    };

    try {
        const LogFileReader reader(stream);
        const std::string outputPath = localPath(outputLocation).value_or(QString()).toUtf8().toStdString();
        const LogConverter::ConversionResult result = LogConverter::convertToMat(outputPath, reader, report, stopHere);
        // The file took another name when one was made at the wanted one meanwhile.
        const QUrl written = result.writtenPath == outputPath
                                 ? outputLocation
                                 : QUrl::fromLocalFile(QString::fromStdString(result.writtenPath));
        finish(fileUrl, written, true, leftOutMessage(result));
    } catch (const ConversionCancelled &) {
        qCDebug(lcLogParseWorker, "conversion cancelled");
    } catch (const FileFormatException &e) {
        qCDebug(lcLogParseWorker, "Log file is malformed");
        finish(fileUrl, outputLocation, false,
               QStringLiteral("Log file is malformed: ") + QString::fromStdString(e.what()));
    } catch (const FileWriteError &e) {
        // The message says what could not be written and why, as the system told.
        qCWarning(lcLogParseWorker).noquote() << "Writing error:" << QString::fromStdString(e.what());
        finish(fileUrl, outputLocation, false, QString::fromStdString(e.what()),
               e.error() != 0 ? QString::fromStdString(FileWriteError::reason(e.error())) : QString());
    } catch (const std::ios_base::failure &e) {
        qCWarning(lcLogParseWorker).noquote() << "Reading error:" << QString::fromStdString(e.what());
        finish(fileUrl, outputLocation, false, QStringLiteral("Reading error: ") + QString::fromStdString(e.what()));
    } catch (const std::bad_alloc &) {
        // A conversion holds the log's samples in memory, about the log's own size.
        qCWarning(lcLogParseWorker) << "Out of memory converting" << fileUrl;
        finish(fileUrl, outputLocation, false,
               QStringLiteral("Out of memory: a conversion holds about the log's size in memory, more than the "
                              "program could have"));
    } catch (const std::exception &e) {
        qCWarning(lcLogParseWorker).noquote() << "Parsing error:" << QString::fromStdString(e.what());
        finish(fileUrl, outputLocation, false, QStringLiteral("Parsing error: ") + QString::fromStdString(e.what()));
    }
}
