#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class HardwareUpdate;
class OstFactory;
class UploadFlow;

// What closing the program now would abandon: the firmware updates under way (their
// files fetched or uploaded, or the board restarting to go on with them), the model
// upload under way or waiting for the board's update service (as the upload flow,
// which refuses a second one meanwhile, counts it), the firmware files a board's
// update service is in the middle of, and the work that other parts register
// (RunningWork.h: the log downloads, which need their board, and the log exports). The main window asks before it
// closes while there is any, and before it disconnects a board that any of it needs. Main thread only.
class CloseGuard : public QObject
{
    Q_OBJECT

public:
    CloseGuard(QObject *parent, const HardwareUpdate *updates, const OstFactory *boards, const UploadFlow *uploads);

    // One line per piece of work, naming its board and how far it got; empty when
    // closing abandons nothing.
    Q_INVOKABLE QStringList runningWork() const;
    // The lines of the work that needs the board of this serial number.
    Q_INVOKABLE QStringList workOfBoard(const QString &serial) const;

private:
    // The work of every board, or of the one of this serial number.
    QStringList boardWork(const std::optional<QString> &serial) const;

    QPointer<const HardwareUpdate> m_updates;
    QPointer<const OstFactory> m_boards;
    QPointer<const UploadFlow> m_uploads;
};
