#include "DiscoveryReportQueue.h"

#include <utility>

bool DiscoveryReportQueue::push(Report report)
{
    const std::lock_guard lock(m_mutex);
    m_reports.push_back(std::move(report));
    return !std::exchange(m_wakeUpPending, true);
}

std::vector<DiscoveryReportQueue::Report> DiscoveryReportQueue::takeAll()
{
    const std::lock_guard lock(m_mutex);
    m_wakeUpPending = false;
    return std::exchange(m_reports, {});
}
