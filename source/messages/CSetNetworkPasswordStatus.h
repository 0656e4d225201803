#pragma once

#include "messages/CCountedOperationStatus.h"

// "SetNetworkPasswordStatus": progress of setting the network password, counted over the devices addressed.
class CSetNetworkPasswordStatus : public CCountedOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CSetNetworkPasswordStatus() = default;
    // Running, all counts 0.
    explicit CSetNetworkPasswordStatus(const CMACAddress& address)
        : CCountedOperationStatus(address, "running") {}
    // Complete, all counts 0.
    CSetNetworkPasswordStatus(const CMACAddress& address, device_not_found)
        : CCountedOperationStatus(address, "complete") {}

    void setTotalCount(int total) { setTotal(total); }
    // Each completes the status once success and failed reach the total.
    void incrementSuccessCount() { addSuccess(); }
    void incrementFailedCount() { addFailed(); }
};
