#pragma once

#include "messages/CDeviceSwitchRequest.h"

// "DisableStandby": disables an adapter's standby (state 1) or enables it again (state 0).
class CDisableStandby : public CDeviceSwitchRequest {
    VX_XML_MESSAGE_TYPE_DECLARE()
};
