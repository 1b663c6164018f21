/*
 * Downloads one log through its entry: the constructor marks the entry as queued, execute clears
 * that mark and asks for the download, and every way out (download finished, entry destroyed, a
 * cancel no producer takes, no entry at all) goes through end, which drops the entry's connections
 * before finishing.
 */
#include "LogDownloadCommand.h"

#include "OstDeviceLogProducer.h"

LogDownloadCommand::LogDownloadCommand(OstDeviceLogEntry *entry, QObject *parent)
    : LogCommand(parent)
    , m_entry(entry)
{
    if (m_entry)
        m_entry->setQueuedForDownload(true);
}

LogDownloadCommand::~LogDownloadCommand()
{
    clearQueuedMark();
}

void LogDownloadCommand::clearQueuedMark()
{
    if (m_entry && m_entry->getQueuedForDownload())
        m_entry->setQueuedForDownload(false);
}

void LogDownloadCommand::execute()
{
    if (!m_entry) {
        end(false);
        return;
    }
    clearQueuedMark();
    startDownload();
}

void LogDownloadCommand::startDownload()
{
    // Connected before the request: a refusal reports back before downloadLog returns.
    connect(m_entry, &OstDeviceLogEntry::DownloadFinished, this, &LogDownloadCommand::onDownloadFinished);
    connect(m_entry, &QObject::destroyed, this, [this] { end(false); });
    m_entry->downloadLog();
}

void LogDownloadCommand::cancel()
{
    // The producer reports the end through the entry, as for every download.
    auto *producer = m_entry ? qobject_cast<OstDeviceLogProducer *>(m_entry->parent()) : nullptr;
    if (!producer || !producer->cancelDownload(m_entry))
        end(false);
}

void LogDownloadCommand::onDownloadFinished(bool succeeded)
{
    end(succeeded);
}

void LogDownloadCommand::end(bool succeeded)
{
    // Dropping every connection from the entry first means a later DownloadFinished or destroyed
    // signal cannot finish the command a second time.
    if (m_entry)
        disconnect(m_entry, nullptr, this, nullptr);
    finish(succeeded);
}
