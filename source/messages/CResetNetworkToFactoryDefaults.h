#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

// "ResetNetworkToFactoryDefaults": read and ignored: the service does not reset whole networks.
class CResetNetworkToFactoryDefaults : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
private:
    CMACAddress m_macAddress = CMACAddress::Null();
};
