/*
 * Carries the VDSL settings meant for one device, filled and read through paired accessors.
 */
#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "SetVDSLCompatibility": sets a device's VDSL compatibility mode and profile.
class CSetVDSLCompatibility : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CMACAddress& getMACAddress() { return m_macAddress; }
    const CMACAddress& getMACAddress() const { return m_macAddress; }
    // Returns a reference even for an int, so that the mode can be assigned in place like the
    // other members.
    int& getMode() { return m_mode; }
    const int& getMode() const { return m_mode; }
    std::string& getProfile() { return m_profile; }
    const std::string& getProfile() const { return m_profile; }

private:
    CMACAddress m_macAddress = CMACAddress::Null();
    // The initialiser matters: without it a default-made message would hold an indeterminate mode,
    // while the string below starts empty by itself.
    int m_mode = 0;
    std::string m_profile;
};
