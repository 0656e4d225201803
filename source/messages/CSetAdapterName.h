/*
 * Carries a rename request, the target adapter and its new name, from whoever fills it to whoever
 * reads it.
 */
#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

#include <string>

// "SetAdapterName": renames an adapter.
class CSetAdapterName : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    // The non-const overload returns the member itself, so assigning through it is how code fills
    // the message.
    CMACAddress& getMACAddress() { return m_macAddress; }
    const CMACAddress& getMACAddress() const { return m_macAddress; }
    std::string& getName() { return m_name; }
    const std::string& getName() const { return m_name; }

private:
    // Starts as the null address, so a default-made message names no adapter.
    CMACAddress m_macAddress = CMACAddress::Null();
    std::string m_name;
};
