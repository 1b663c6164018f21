#pragma once

#include "SocketOwners.h"

#include <QList>
#include <QString>

// Who holds a port, as a sentence of the program tells the user: "this user" or
// "user 1001 (name)", and the processes the system shows ("process 4242 name"),
// holders apart by ";". The names are from outside and marked as such (ShownText).
// Empty when no holder is known.
QString portHoldersText(const QList<PortHolder> &holders);
