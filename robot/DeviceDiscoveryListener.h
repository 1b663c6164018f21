#pragma once

#include "NetworkDeviceInfo.h"

namespace ostrel::infra {

// Receives the instances that the discovery engine completes and loses, and whether
// complete instances are being left out because its list is full. The calls come on
// the discovery thread; the engine never deletes its listener.
class DeviceDiscoveryListener
{
public:
    virtual void deviceFound(NetworkDeviceInfo info) = 0;
    virtual void deviceLost(NetworkDeviceInfo info) = 0;
    // True once a complete instance is turned away for want of room, false once the
    // list has room again. A listener that does not show it need not hear it.
    virtual void leavingOut(bool) {}

protected:
    ~DeviceDiscoveryListener() = default;
};

} // namespace ostrel::infra
