#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "SetNetworkPassword": sets the powerline network password through one adapter.
class CSetNetworkPassword : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CMACAddress& getMACAddress() { return m_macAddress; }
    const CMACAddress& getMACAddress() const { return m_macAddress; }
    std::string& getPassword() { return m_password; }
    const std::string& getPassword() const { return m_password; }

private:
    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_password;
};
