#pragma once

#include "messages/CDeviceOperationStatus.h"

// "DisableStandbyStatus": progress and result of switching an adapter's standby.
class CDisableStandbyStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CDisableStandbyStatus() = default;
    // Running, no result yet.
    explicit CDisableStandbyStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CDisableStandbyStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}

    void setResultOK() { setResult("ok"); }
};
