#pragma once

#include "messages/CXmlMessageData.h"

// "SupportInfoCleanup": asks the service to delete the support files.
class CSupportInfoCleanup : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
};
