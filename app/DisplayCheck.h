#pragma once

#include <QString>
#include <QStringList>

// Whether the window system can be reached, told before it is started: Qt ends the
// process with an abort when its platform finds no display, which would leave a second
// start unable even to hand its link to the running instance.
namespace halvora::startup {

// The reason the window system cannot start here, or an empty text when it can: the
// platform the arguments or QT_QPA_PLATFORM choose, else the one Qt picks itself, must
// be one this Qt has, and the X or Wayland display it needs must be named and take a
// connection (within two seconds).
QString missingDisplay(const QStringList &arguments);

} // namespace halvora::startup
