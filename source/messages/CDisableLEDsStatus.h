#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "DisableLEDsStatus": progress and result of switching an adapter's LEDs.
class CDisableLEDsStatus : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    struct device_not_found {};
    struct action_not_supported {};

    CDisableLEDsStatus() = default;
    // Running, no result yet.
    explicit CDisableLEDsStatus(const CMACAddress& address);
    // Complete with the result "device_not_found".
    CDisableLEDsStatus(const CMACAddress& address, device_not_found);
    // Complete with the result "action_not_supported".
    CDisableLEDsStatus(const CMACAddress& address, action_not_supported);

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
