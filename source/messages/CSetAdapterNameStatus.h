#pragma once

#include "messages/CDeviceOperationStatus.h"

// "SetAdapterNameStatus": progress and result of renaming an adapter.
class CSetAdapterNameStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CSetAdapterNameStatus() = default;
    // Running, no result yet.
    explicit CSetAdapterNameStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CSetAdapterNameStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}

    void setResultOK() { setResult("ok"); }
    void setResultTimeout() { setResult("timeout"); }
};
