#pragma once

#include "ipdevices/CFaqDeviceIntern.h"
#include "ipdevices/CIPDeviceMonitor.h"
#include "ipdevices/CSimpleMdnsSD.h"

#include <list>

// Where the IP device monitor reports its lists, each time whole. Called from the
// monitor's threads (possibly at the same time), never with the monitor's lock held;
// the lists are valid only during the call.
class IIPDeviceUpdateSink {
public:
    virtual void OnFaqUpdate(const std::list<CFaqDeviceIntern>& devices) = 0;
    virtual void OnMdnsUpdate(const std::list<CSimpleMdnsSD::Device>& devices) = 0;
    // Every device-API record, in key order.
    virtual void OnDeviceApiUpdate(const std::list<CIPDeviceMonitor::DeviceApiInfo>& records) = 0;
    virtual ~IIPDeviceUpdateSink() = default;
};
