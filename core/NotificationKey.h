#pragma once

#include <QtGlobal>

// The key of a listed notification: keys rise from 1 and are never reused, 64 bits wide
// so that no run posts past them (a flood of distinct board warnings posts tens of
// thousands a second). NoNotification names none: a post refused, no prompt shown.
// Keys are compared for equality only, never by sign.
using NotificationKey = quint64;
inline constexpr NotificationKey NoNotification = 0;
