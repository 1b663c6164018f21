#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace monitoring {

// What each board's monitoring lost, kept past the monitor of one link: a board whose
// link ends (it froze, a cable was pulled) and comes back is monitored by a new monitor,
// which goes on from the counts the last one reached instead of starting from 0.
class LossesByBoard : public QObject
{
    Q_OBJECT

public:
    struct Counts
    {
        qint64 lostSamples = 0;
        qint64 droppedDatagrams = 0;
        qint64 unreadSamples = 0; // that the program could not read in time
    };

    using QObject::QObject;

    // The counts the board's last monitor reached; none for a board not monitored yet.
    Counts of(const QString &board) const { return m_counts.value(board); }
    void keep(const QString &board, const Counts &counts) { m_counts.insert(board, counts); }

private:
    QHash<QString, Counts> m_counts; // by serial number
};

} // namespace monitoring
