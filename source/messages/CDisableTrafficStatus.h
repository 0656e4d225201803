#pragma once

#include "messages/CDeviceOperationStatus.h"

// "DisableTrafficStatus": progress and result of switching an adapter's traffic.
class CDisableTrafficStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CDisableTrafficStatus() = default;
    // Running, no result yet.
    explicit CDisableTrafficStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CDisableTrafficStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}

    void setResultOK() { setResult("ok"); }
};
