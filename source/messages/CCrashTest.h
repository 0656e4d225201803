#pragma once

#include "messages/CXmlMessageData.h"

// "CrashTest": asks the service for its crash test.
class CCrashTest : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
};
