#pragma once

#include "messages/CDeviceRequest.h"

// "ResetAdapterToFactoryDefaults": resets one adapter to its factory settings.
class CResetAdapterToFactoryDefaults : public CDeviceRequest {
    VX_XML_MESSAGE_TYPE_DECLARE()
};
