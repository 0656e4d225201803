#pragma once

#include "messages/CDeviceSwitchRequest.h"

// "DisableTraffic": disables an adapter's data traffic (state 1) or enables it again (state 0).
class CDisableTraffic : public CDeviceSwitchRequest {
    VX_XML_MESSAGE_TYPE_DECLARE()
};
