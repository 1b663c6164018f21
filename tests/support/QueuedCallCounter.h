#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

// Counts the queued calls the main thread's event loop is woken for, whoever
// receives them, from construction to destruction.
class QueuedCallCounter : public QObject
{
public:
    QueuedCallCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedCallCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int calls = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};
