#pragma once

#include "messages/CXmlMessageData.h"

// "UpdateCheck": asks for a software update check now.
class CUpdateCheck : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
};
