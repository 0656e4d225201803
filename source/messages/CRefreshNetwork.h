#pragma once

#include "messages/CXmlMessageData.h"

// "RefreshNetwork": asks for a new discovery pass and a fresh network update.
class CRefreshNetwork : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
};
