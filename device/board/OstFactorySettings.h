#pragma once

#include "BoardReconnect.h"
#include "LinkTimings.h"
#include "UsbTimings.h"
#include "ZeltoOptions.h"

#include <chrono>

class UsbBackend;

// How the device factory finds and keeps its boards. The defaults are the values
// boards are built for; tests hand in short timers, loopback addresses and free ports.
struct OstFactorySettings
{
    // The link protocol's timers of every device's datalink manager.
    LinkTimings linkTimings;
    // The board objects' settings. Its Wi-Fi link settings also govern the
    // factory's own connection attempts, and name the fallback board address.
    ZeltoOptions board;
    // A failed Wi-Fi connection attempt is tried again after this long.
    std::chrono::milliseconds reconnectInterval{2000};
    // Opens the links by which lost Wi-Fi boards are looked for; each names the address
    // as its board location. Unset: Wi-Fi datalinks, as the user's attempts make.
    BoardReconnect::LinkOpener reconnectLinks;
    // The USB bus that boards are looked for on; null: the system's, through libusb.
    UsbBackend *usbBackend = nullptr;
    UsbTimings usbTimings;
};
