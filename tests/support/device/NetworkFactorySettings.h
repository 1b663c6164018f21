#pragma once

#include "NetworkBoard.h"
#include "OstFactorySettings.h"

#include <chrono>

// Device factory settings for tests against a NetworkBoard over real sockets: link
// timers, status polls and reconnection attempts short enough for a test, yet long
// enough for a TLS handshake on a busy machine; the Wi-Fi link points at the board,
// and the external-mode bridge takes a port the system picks. bus is the USB bus the
// factory watches, usually an empty fake one.
inline OstFactorySettings networkFactorySettings(NetworkBoard &board, const WifiTestCertificates &certificates,
                                                 UsbBackend *bus)
{
    using namespace std::chrono_literals;
    OstFactorySettings settings;
    settings.linkTimings.heartbeatInterval = 50ms;
    settings.linkTimings.heartbeatWatchdog = 2000ms;
    settings.linkTimings.deviceInfoLimit = 2000ms;
    settings.board.statusPollInterval = 100ms;
    settings.board.externalModePort = 0;
    settings.board.wifiLink = board.linkSettings(certificates);
    settings.board.wifiLink.fallbackBoardAddress = board.address().toString();
    settings.reconnectInterval = 200ms;
    settings.usbBackend = bus;
    return settings;
}
