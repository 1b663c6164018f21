#include "TurnGate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <deque>

// The gates that wait, in the order they were made, and the turns that open them: a
// timer of no delay, started again while gates wait, so that the events that came
// meanwhile (input, a frame asked for) are answered between two turns.
class TurnGateQueue : public QObject
{
public:
    explicit TurnGateQueue(QObject *parent)
        : QObject(parent)
    {
        m_turn.setSingleShot(true);
        m_turn.setInterval(0);
        connect(&m_turn, &QTimer::timeout, this, [this] { openSome(); });
    }

    // The queue of the window's thread, made with the first gate and owned by the application.
    static TurnGateQueue *instance()
    {
        static QPointer<TurnGateQueue> queue;
        if (!queue)
            queue = new TurnGateQueue(QCoreApplication::instance());
        return queue;
    }

    void enqueue(TurnGate *gate)
    {
        m_waiting.emplace_back(gate);
        if (!m_turn.isActive())
            m_turn.start();
    }

private:
    void openSome()
    {
        int opened = 0;
        while (!m_waiting.empty() && opened < TurnGate::GatesPerTurn) {
            const QPointer<TurnGate> gate = m_waiting.front();
            m_waiting.pop_front();
            // A gate taken apart before its turn is skipped, not counted.
            if (!gate)
                continue;
            ++opened;
            // What opens may make gates of its own: they wait behind the others.
            gate->openNow();
        }
        if (!m_waiting.empty())
            m_turn.start();
    }

    QTimer m_turn;
    std::deque<QPointer<TurnGate>> m_waiting;
};

TurnGate::TurnGate(QObject *parent)
    : QObject(parent)
{
    TurnGateQueue::instance()->enqueue(this);
}

bool TurnGate::isOpen() const
{
    return m_open;
}

void TurnGate::openNow()
{
    m_open = true;
    emit openChanged();
}
