#pragma once

#include "messages/CDeviceOperationStatus.h"

// "ResetAdapterToFactoryDefaultsStatus": progress and result of a factory reset.
class CResetAdapterToFactoryDefaultsStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CResetAdapterToFactoryDefaultsStatus() = default;
    // Running, no result yet.
    explicit CResetAdapterToFactoryDefaultsStatus(const CMACAddress& address)
        : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CResetAdapterToFactoryDefaultsStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}

    void setResultOK() { setResult("ok"); }
    void setResultTimeout() { setResult("timeout"); }
};
