#pragma once

#include "WifiLinkSettings.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class AbstractDataLink;

// Looks for one Wi-Fi board that left on its own, at its address, until it answers:
// one connection attempt at a time, the next a while after the last one failed. Every
// lost board has one of its own, so that no board waits for another to come back,
// nor for the user's own connection attempt. Whoever answers at the address may be
// another board: the receiver of a link finds out who it is, and either ends the
// reconnection or lets the link go and has the board looked for again.
class BoardReconnect : public QObject
{
    Q_OBJECT

public:
    // Opens a link to the address that starts connecting once the event loop runs and
    // reports Connected or Invalid.
    using LinkOpener = std::function<AbstractDataLink *(const QHostAddress &address, QObject *parent)>;

    // serial: the board looked for; empty when it never said who it is. open: unset, a
    // Wi-Fi datalink with TLS and encrypted datagrams.
    BoardReconnect(const QHostAddress &address, const QString &serial, const WifiLinkSettings &link,
                   std::chrono::milliseconds interval, LinkOpener open, QObject *parent);
    ~BoardReconnect() override;

    QString address() const { return m_address.toString(); }
    const QString &serial() const { return m_serial; }
    // The attempts started so far.
    int attempts() const { return m_attempts; }
    // While this says so, nobody is asked at the address (someone else looks there, or
    // another board holds it); the next try comes after the interval.
    void setHeldBack(std::function<bool()> heldBack) { m_heldBack = std::move(heldBack); }
    void start();
    // The board reached was not the one looked for: it is asked again after the interval.
    void lookAgain();
    // From now on another lost board is looked for here: the one looked for is back.
    void lookFor(const QString &serial) { m_serial = serial; }

signals:
    // Someone answered on this link; the receiver takes it over (as its new parent).
    // Nothing more is tried until lookAgain.
    void reached(BoardReconnect *self, AbstractDataLink *datalink);

private:
    void attempt();
    void attemptFailed();
    void attemptSucceeded();
    void releaseAttempt();

    const QHostAddress m_address;
    QString m_serial;
    const WifiLinkSettings m_link;
    const LinkOpener m_open;
    std::function<bool()> m_heldBack;
    QPointer<AbstractDataLink> m_attempt;
    QTimer m_retry;
    int m_attempts = 0;
};
