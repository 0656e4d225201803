#pragma once

#include "messages/CXmlMessageData.h"

// "AddRemoteAdapterCancel": stops a pairing in progress.
class CAddRemoteAdapterCancel : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
};
