#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "AddRemoteAdapter": pairs a remote adapter with the local adapter given by its MAC address, using the
// remote adapter's security id.
class CAddRemoteAdapter : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CMACAddress& getMACAddress() { return m_macAddress; }
    const CMACAddress& getMACAddress() const { return m_macAddress; }
    std::string& getSecurityID() { return m_securityID; }
    const std::string& getSecurityID() const { return m_securityID; }

private:
    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_securityID;
};
