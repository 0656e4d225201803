#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "RemoveAdapterStatus": progress and result of removing an adapter.
class CRemoveAdapterStatus : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    struct device_not_found {};

    CRemoveAdapterStatus() = default;
    // Running, no result yet.
    explicit CRemoveAdapterStatus(const CMACAddress& address);
    // Complete with the result "device_not_found".
    CRemoveAdapterStatus(const CMACAddress& address, device_not_found);

    void setResultOK();
    void setResultTimeout();

    const CMACAddress& getMACAddress() const { return m_macAddress; }
    const std::string& getStatus() const { return m_status; }
    const std::string& getResult() const { return m_result; }

private:
    void setResult(const std::string& result);

    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_status;
    std::string m_result;
};
