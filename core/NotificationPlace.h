#pragma once

#include "AbstractNotification.h"
#include "NotificationKey.h"

#include <compare>
#include <limits>

// Where a notification stands in the list: in the order of the times the notifications
// show, and among equal times in the order they were posted (by key). The list and the
// views that show it order by it alike; a notification whose time moves, as a repeated
// message does, moves with it.
struct NotificationPlace
{
    // Milliseconds since the epoch; a notification without a time stands first.
    qint64 time = 0;
    NotificationKey key = NoNotification;

    static NotificationPlace of(NotificationKey key, const AbstractNotification &notification)
    {
        const QDateTime time = notification.getTime();
        return {time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), key};
    }

    friend auto operator<=>(const NotificationPlace &, const NotificationPlace &) = default;
};
