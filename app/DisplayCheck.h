#pragma once

#include <QString>
#include <QStringList>

// Whether the window system can be reached, told before it is started: Qt ends the
// process with an abort when its platform finds no display, which would leave a second
// start unable even to hand its link to the running instance.
namespace halvora::startup {

// The reason the window system cannot start here, or an empty text when it can (as far
// as can be told without starting it: a display that is named but does not answer is
// still found only by Qt). The platform is the one the arguments or QT_QPA_PLATFORM
// choose; the X and Wayland platforms need their display's variable.
QString missingDisplay(const QStringList &arguments);

} // namespace halvora::startup
