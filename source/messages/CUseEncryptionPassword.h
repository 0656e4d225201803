#pragma once

#include "messages/CDevicePasswordRequest.h"

// "UseEncryptionPassword": hands the service the password of one adapter.
class CUseEncryptionPassword : public CDevicePasswordRequest {
    VX_XML_MESSAGE_TYPE_DECLARE()
};
