#pragma once

#include "messages/CDeviceOperationStatus.h"

// "DisableLEDsStatus": progress and result of switching an adapter's LEDs.
class CDisableLEDsStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};
    struct action_not_supported {};

    CDisableLEDsStatus() = default;
    // Running, no result yet.
    explicit CDisableLEDsStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CDisableLEDsStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}
    // Complete with the result "action_not_supported".
    CDisableLEDsStatus(const CMACAddress& address, action_not_supported)
        : CDeviceOperationStatus(address, "action_not_supported") {}

    void setResultOK() { setResult("ok"); }
};
