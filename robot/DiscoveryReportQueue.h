#pragma once

#include "NetworkDeviceInfo.h"

#include <mutex>
#include <vector>

// Found and lost robots on their way from the discovery thread to the thread that keeps
// the device list. A burst of reports travels as one batch: only the first report of a
// batch needs the receiver woken up.
class DiscoveryReportQueue
{
public:
    struct Report
    {
        bool found = true;
        ostrel::infra::NetworkDeviceInfo info;
    };

    // Any thread. True when the queue was empty and nobody has been woken up for it yet.
    bool push(Report report);
    // The receiver's thread: everything reported so far, oldest first. The next push
    // asks for a wake-up again.
    std::vector<Report> takeAll();

private:
    std::mutex m_mutex;
    std::vector<Report> m_reports;
    bool m_wakeUpPending = false;
};
