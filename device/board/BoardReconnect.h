#pragma once

#include "WifiLinkSettings.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class WifiDatalink;

// Looks for one Wi-Fi board that left on its own, at its address, until it answers:
// one connection attempt at a time, the next a while after the last one failed. Every
// lost board has one of its own, so that no board waits for another to come back,
// nor for the user's own connection attempt.
class BoardReconnect : public QObject
{
    Q_OBJECT

public:
    BoardReconnect(const QHostAddress &address, const WifiLinkSettings &link, std::chrono::milliseconds interval,
                   QObject *parent);
    ~BoardReconnect() override;

    QString address() const { return m_address.toString(); }
    // The attempts started so far.
    int attempts() const { return m_attempts; }
    void start();

signals:
    // The board answered on this link; the receiver takes it over (as its new parent)
    // and this reconnection is over.
    void reached(BoardReconnect *self, WifiDatalink *datalink);

private:
    void attempt();
    void attemptFailed();
    void attemptSucceeded();
    void releaseAttempt();

    const QHostAddress m_address;
    const WifiLinkSettings m_link;
    QPointer<WifiDatalink> m_attempt;
    QTimer m_retry;
    int m_attempts = 0;
};
