#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class HardwareUpdate;
class OstFactory;

// What closing the program now would abandon: the firmware updates under way (their
// files fetched or uploaded, or the board restarting to go on with them) and the
// uploads a board's update service is in the middle of, and the work that other parts
// register (RunningWork.h). The main window asks before it closes while there is any.
// Main thread only.
class CloseGuard : public QObject
{
    Q_OBJECT

public:
    CloseGuard(QObject *parent, const HardwareUpdate *updates, const OstFactory *boards);

    // One line per piece of work, naming its board and how far it got; empty when
    // closing abandons nothing.
    Q_INVOKABLE QStringList runningWork() const;

private:
    QPointer<const HardwareUpdate> m_updates;
    QPointer<const OstFactory> m_boards;
};
