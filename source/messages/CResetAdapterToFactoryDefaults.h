#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

// "ResetAdapterToFactoryDefaults": resets one adapter to its factory settings.
class CResetAdapterToFactoryDefaults : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CMACAddress& getMACAddress() { return m_macAddress; }
    const CMACAddress& getMACAddress() const { return m_macAddress; }

private:
    CMACAddress m_macAddress = CMACAddress::Null();
};
