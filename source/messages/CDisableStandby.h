#pragma once

#include "messages/CXmlMessageData.h"
#include "packet/CMACAddress.h"

// "DisableStandby": disables an adapter's standby (state 1) or enables it again (state 0).
class CDisableStandby : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CMACAddress& getMACAddress() { return m_macAddress; }
    const CMACAddress& getMACAddress() const { return m_macAddress; }
    bool& getState() { return m_state; }
    const bool& getState() const { return m_state; }

private:
    CMACAddress m_macAddress = CMACAddress::Null();
    bool m_state = false;
};
