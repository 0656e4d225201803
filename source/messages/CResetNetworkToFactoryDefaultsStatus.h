#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "ResetNetworkToFactoryDefaultsStatus": counted status of a network reset; registered but never sent.
class CResetNetworkToFactoryDefaultsStatus : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CResetNetworkToFactoryDefaultsStatus() = default;

    const CMACAddress& getMACAddress() const { return m_macAddress; }
    const std::string& getStatus() const { return m_status; }
    int getTotalCount() const { return m_total; }
    int getSuccessCount() const { return m_success; }
    int getFailedCount() const { return m_failed; }

private:
    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_status;
    int m_total = 0;
    int m_success = 0;
    int m_failed = 0;
};
