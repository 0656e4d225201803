/*
 * Carries the IP settings meant for one device, filled and read through paired accessors.
 */
#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "SetIpConfig": sets the IPv4 address and netmask of a device; both stay texts.
class CSetIpConfig : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CMACAddress& getMACAddress() { return m_macAddress; }
    const CMACAddress& getMACAddress() const { return m_macAddress; }
    // Writing through this reference changes the stored text directly; no conversion to CIPAddress
    // takes place here.
    std::string& getAddress() { return m_address; }
    const std::string& getAddress() const { return m_address; }
    std::string& getNetmask() { return m_netmask; }
    const std::string& getNetmask() const { return m_netmask; }

private:
    // The null address marks a message whose target has not been set.
    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_address;
    std::string m_netmask;
};
