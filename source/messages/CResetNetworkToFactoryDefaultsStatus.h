#pragma once

#include "messages/CCountedOperationStatus.h"

// "ResetNetworkToFactoryDefaultsStatus": counted status of a network reset; registered but never sent.
class CResetNetworkToFactoryDefaultsStatus : public CCountedOperationStatus {
    VX_XML_MESSAGE_TYPE_DECLARE()

public:
    CResetNetworkToFactoryDefaultsStatus() = default;
};
