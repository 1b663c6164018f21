/*
 * Drives one reconnection loop. start and lookAgain act only when no attempt is open and no retry
 * is waiting. attempt opens a link, either through the injected opener or as a TLS Wi-Fi datalink.
 * A failure releases the link and arms the single-shot retry timer. A success detaches the link
 * and hands it over through reached, after which nothing runs until lookAgain.
 */
#include "BoardReconnect.h"

#include "WifiDatalink.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBoardReconnect, "Device.BoardReconnect")

BoardReconnect::BoardReconnect(const QHostAddress &address, const QString &serial, const WifiLinkSettings &link,
                               std::chrono::milliseconds interval, LinkOpener open, QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_serial(serial)
    , m_link(link)
    , m_open(std::move(open))
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(interval);
    connect(&m_retry, &QTimer::timeout, this, &BoardReconnect::attempt);
}

BoardReconnect::~BoardReconnect()
{
    m_retry.stop();
    releaseAttempt();
}

void BoardReconnect::start()
{
    if (!m_attempt && !m_retry.isActive())
        attempt();
}

void BoardReconnect::lookAgain()
{
    if (!m_attempt && !m_retry.isActive())
        m_retry.start();
}

void BoardReconnect::attempt()
{
    // A held-back turn counts no attempt and only waits out another interval.
    if (m_heldBack && m_heldBack()) {
        m_retry.start();
        return;
    }
    ++m_attempts;
    qCDebug(lcBoardReconnect).noquote() << "Looking for the board at" << address() << "( attempt" << m_attempts << ")";
    if (m_open) {
        AbstractDataLink *datalink = m_open(m_address, this);
        // As a QPointer, m_attempt turns null if the link is deleted elsewhere, which lets start
        // and lookAgain act again.
        m_attempt = datalink;
        connect(datalink, &AbstractDataLink::datalinkStateSignal, this,
                [this](AbstractDataLink::LinkType, AbstractDataLink::DatalinkState state) {
                    if (state == AbstractDataLink::Connected)
                        attemptSucceeded();
                    else if (state == AbstractDataLink::Invalid)
                        attemptFailed();
                });
        return;
    }
    // Connected once the TLS handshake is through.
    auto *datalink = new WifiDatalink(this, m_address, true, true, m_link);
    m_attempt = datalink;
    connect(datalink, &WifiDatalink::connectionSuccesful, this, &BoardReconnect::attemptSucceeded);
    // Only Invalid is watched here, because success for this link comes from connectionSuccesful
    // once the handshake is through.
    connect(datalink, &AbstractDataLink::datalinkStateSignal, this,
            [this](AbstractDataLink::LinkType, AbstractDataLink::DatalinkState state) {
                if (state == AbstractDataLink::Invalid)
                    attemptFailed();
            });
    datalink->initialise();
}

void BoardReconnect::attemptFailed()
{
    releaseAttempt();
    // Restarting an active single-shot timer would push its timeout back, so a retry already
    // waiting keeps its time.
    if (!m_retry.isActive())
        m_retry.start();
}

void BoardReconnect::attemptSucceeded()
{
    AbstractDataLink *datalink = m_attempt;
    if (!datalink)
        return;
    // The ties are cut and m_attempt cleared first, so the link's later state changes no longer
    // reach this object, and the destructor will not delete a link the receiver now owns.
    disconnect(datalink, nullptr, this, nullptr);
    m_attempt = nullptr;
    qCDebug(lcBoardReconnect).noquote() << "The board at" << address() << "answered";
    emit reached(this, datalink);
}

// Cuts the attempt's ties and deletes its datalink while nobody else took it.
void BoardReconnect::releaseAttempt()
{
    AbstractDataLink *datalink = std::exchange(m_attempt, nullptr);
    if (!datalink)
        return;
    disconnect(datalink, nullptr, this, nullptr);
    // A link whose parent has changed was taken over, and it is left to its new owner.
    if (datalink->parent() == this)
        datalink->deleteLater();
}
