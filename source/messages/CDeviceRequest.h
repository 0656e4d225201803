#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

// A request that names one adapter or device by its MAC address and nothing else. A
// concrete request adds its type name; the shapes with one more element derive from this.
class CDeviceRequest : public CXmlMessageData {
    VX_XML_MESSAGE_BODY_DECLARE()

public:
    CMACAddress& getMACAddress() { return m_macAddress; }
    const CMACAddress& getMACAddress() const { return m_macAddress; }

protected:
    CDeviceRequest() = default;

private:
    CMACAddress m_macAddress = CMACAddress::Null();
};
