#pragma once

#include "messages/CDeviceSwitchRequest.h"

// "DisableLEDs": switches an adapter's LEDs off (state 1) or back on (state 0).
class CDisableLEDs : public CDeviceSwitchRequest {
    VX_XML_MESSAGE_TYPE_DECLARE()
};
