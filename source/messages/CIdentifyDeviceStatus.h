#pragma once

#include "messages/CDeviceOperationStatus.h"

// "IdentifyDeviceStatus": progress and result of identifying a device.
class CIdentifyDeviceStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CIdentifyDeviceStatus() = default;
    // Running, no result yet.
    explicit CIdentifyDeviceStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CIdentifyDeviceStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}

    void setResultOK() { setResult("ok"); }
};
