#pragma once

#include "messages/CDeviceOperationStatus.h"

// "SetVDSLCompatibilityStatus": progress and result of setting the VDSL compatibility.
class CSetVDSLCompatibilityStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};
    struct action_not_supported {};

    CSetVDSLCompatibilityStatus() = default;
    // Running, no result yet.
    explicit CSetVDSLCompatibilityStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CSetVDSLCompatibilityStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}
    // Complete with the result "action_not_supported".
    CSetVDSLCompatibilityStatus(const CMACAddress& address, action_not_supported)
        : CDeviceOperationStatus(address, "action_not_supported") {}

    void setResultOK() { setResult("ok"); }
};
