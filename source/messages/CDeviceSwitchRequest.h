#pragma once

#include "messages/CDeviceRequest.h"

// A request that switches one function of a device off (state 1) or back on (state 0).
class CDeviceSwitchRequest : public CDeviceRequest {
    VX_XML_MESSAGE_BODY_DECLARE()

public:
    bool& getState() { return m_state; }
    const bool& getState() const { return m_state; }

protected:
    CDeviceSwitchRequest() = default;

private:
    bool m_state = false;
};
