#pragma once

#include "messages/CDeviceOperationStatus.h"

// "SetIpConfigStatus": progress and result of setting a device's IP configuration.
class CSetIpConfigStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CSetIpConfigStatus() = default;
    // Running, no result yet.
    explicit CSetIpConfigStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CSetIpConfigStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}

    void setResultOK() { setResult("ok"); }
};
