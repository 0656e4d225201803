#pragma once

#include "messages/CDeviceOperationStatus.h"

// "RemoveAdapterStatus": progress and result of removing an adapter.
class CRemoveAdapterStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CRemoveAdapterStatus() = default;
    // Running, no result yet.
    explicit CRemoveAdapterStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CRemoveAdapterStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}

    void setResultOK() { setResult("ok"); }
    void setResultTimeout() { setResult("timeout"); }
};
