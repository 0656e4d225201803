#pragma once

#include "messages/CDeviceRequest.h"

// "RemoveAdapter": removes an adapter from its powerline network.
class CRemoveAdapter : public CDeviceRequest {
    VX_XML_MESSAGE_TYPE_DECLARE()
};
