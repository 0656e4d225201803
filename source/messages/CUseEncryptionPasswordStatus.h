#pragma once

#include "messages/CDeviceOperationStatus.h"

// "UseEncryptionPasswordStatus": result of checking an adapter's password.
class CUseEncryptionPasswordStatus : public CDeviceOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    struct device_not_found {};

    CUseEncryptionPasswordStatus() = default;
    // Running, no result yet.
    explicit CUseEncryptionPasswordStatus(const CMACAddress& address) : CDeviceOperationStatus(address) {}
    // Complete with the result "device_not_found".
    CUseEncryptionPasswordStatus(const CMACAddress& address, device_not_found)
        : CDeviceOperationStatus(address, "device_not_found") {}

    void setResultOK() { setResult("ok"); }
    void setResultTimeout() { setResult("timeout"); }
    void setResultBadPassword() { setResult("bad_password"); }
};
