#pragma once

#include "messages/CDeviceOperationStatus.h"

// "AddRemoteAdapterStatus": progress and result of pairing a remote adapter.
class CAddRemoteAdapterStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CAddRemoteAdapterStatus() = default;
    // Running, no result yet.
    explicit CAddRemoteAdapterStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CAddRemoteAdapterStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}

    void setResultOK() { setResult("ok"); }
    void setResultTimeout() { setResult("timeout"); }
};
