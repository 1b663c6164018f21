#include "LogDownloadAndParseCommand.h"

#include "LogFileNames.h"

#include <QFileInfo>

LogDownloadAndParseCommand::LogDownloadAndParseCommand(OstDeviceLogEntry *entry, const QUrl &outputFile,
                                                       QObject *parent)
    : LogDownloadCommand(entry, parent)
    , m_outputFile(outputFile)
{
}

void LogDownloadAndParseCommand::execute()
{
    if (!m_entry) {
        end(false);
        return;
    }
    clearQueuedMark();
    if (m_entry->hasLocalFile()) {
        end();
        convert();
        return;
    }
    startDownload();
}

void LogDownloadAndParseCommand::onDownloadFinished(bool succeeded)
{
    end(succeeded);
    if (succeeded)
        convert();
}

void LogDownloadAndParseCommand::convert()
{
    // Completing may already have started the next command, which may have removed
    // this log.
    if (!m_entry || !m_entry->hasLocalFile())
        return;
    // Chosen now, as the files there may have changed while the log was downloaded; the
    // conversion takes the next free name if one appears meanwhile. With every name
    // taken the wanted one goes on, and the conversion says that none is free.
    const QFileInfo output(m_outputFile.toLocalFile());
    const QString free = logname::freeFilePath(output.absolutePath(), output.fileName());
    if (!free.isEmpty())
        m_outputFile = QUrl::fromLocalFile(free);
    m_entry->parseLog(m_outputFile.toString());
}
