#pragma once

#include <QObject>

// Holds back a part of a screen (what a Loader makes once the gate is open) until a turn
// of its thread's event loop is given to it. The gates of the window's thread open in
// the order they were made, at most GatesPerTurn in one turn, and the thread answers its
// events between the turns: a page of list rows that each keep their contents behind a
// gate is made a few rows per turn, never the whole page in one. Every gate opens: each
// turn opens the first gates that wait, whatever else the thread does or how long a
// part takes to make, until none waits. A gate taken apart before its turn drops out
// without holding the others back. An open gate stays open.
class TurnGate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged FINAL)

public:
    // The gates opened in one turn. A log row's contents cost the thread 10 to 25 ms to
    // make in a Release build on a busy machine: two a turn, with a frame and a share of
    // a listing in the same pass of the event loop, held it over 100 ms beside a busy
    // loop per core.
    static constexpr int GatesPerTurn = 1;

    // Waits for its turn from now on. The window's thread only.
    explicit TurnGate(QObject *parent = nullptr);

    bool isOpen() const;

signals:
    void openChanged();

private:
    friend class TurnGateQueue;
    void openNow();

    bool m_open = false;
};
