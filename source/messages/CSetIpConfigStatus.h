#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "SetIpConfigStatus": progress and result of setting a device's IP configuration.
class CSetIpConfigStatus : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    struct device_not_found {};

    CSetIpConfigStatus() = default;
    // Running, no result yet.
    explicit CSetIpConfigStatus(const CMACAddress& address);
    // Complete with the result "device_not_found".
    CSetIpConfigStatus(const CMACAddress& address, device_not_found);

    void setResultOK();
    void setResultFailed();

    const CMACAddress& getMACAddress() const { return m_macAddress; }
    const std::string& getStatus() const { return m_status; }
    const std::string& getResult() const { return m_result; }

private:
    void setResult(const std::string& result);

    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_status;
    std::string m_result;
};
