#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

// "IdentifyDevice": makes a device show itself, for example by blinking its LEDs.
class CIdentifyDevice : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CMACAddress& getMACAddress() { return m_macAddress; }
    const CMACAddress& getMACAddress() const { return m_macAddress; }

private:
    CMACAddress m_macAddress = CMACAddress::Null();
};
