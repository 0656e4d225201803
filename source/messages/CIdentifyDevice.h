#pragma once

#include "messages/CDeviceRequest.h"

// "IdentifyDevice": makes a device show itself, for example by blinking its LEDs.
class CIdentifyDevice : public CDeviceRequest {
    VX_XML_MESSAGE_TYPE_DECLARE()
};
