/*
 * Grants the update service to one holder at a time and records what it is held for. The destroyed
 * connection drops a holder that is destroyed while holding. A grant to a new holder, and every
 * drop, emits changed.
 */
#include "UpdateServiceClaim.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUpdateServiceClaim, "Device.UpdateServiceClaim")

UpdateServiceClaim::UpdateServiceClaim(QObject *parent)
    : QObject(parent)
{
}

bool UpdateServiceClaim::claim(const QObject *holder, Use use)
{
    if (!holder || use == Free)
        return false;
    // A holder claiming again only changes its use: no signal is emitted and no second connection
    // is made.
    if (m_holder == holder) {
        m_use = use;
        return true;
    }
    if (m_holder) {
        qCDebug(lcUpdateServiceClaim) << "Refused: the update service is held for" << m_use;
        return false;
    }
    m_holder = holder;
    m_use = use;
    m_holderGone = connect(holder, &QObject::destroyed, this, &UpdateServiceClaim::drop);
    emit changed(m_use);
    return true;
}

void UpdateServiceClaim::release(const QObject *holder)
{
    if (isHeldBy(holder))
        drop();
}

void UpdateServiceClaim::drop()
{
    // Disconnecting means a holder that released early cannot drop a later holder when it is
    // destroyed.
    disconnect(m_holderGone);
    m_holder = nullptr;
    m_use = Free;
    emit changed(m_use);
}

bool UpdateServiceClaim::isHeldBy(const QObject *holder) const
{
    return holder && m_holder == holder;
}

UpdateServiceClaim::Use UpdateServiceClaim::use() const
{
    // m_holder is a QPointer that turns null with its object, so it is checked along with m_use.
    return m_holder ? m_use : Free;
}
