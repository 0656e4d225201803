#pragma once

#include "messages/CDevicePasswordRequest.h"

// "SetNetworkPassword": sets the powerline network password through one adapter.
class CSetNetworkPassword : public CDevicePasswordRequest {
    VX_XML_MESSAGE_TYPE_DECLARE()
};
