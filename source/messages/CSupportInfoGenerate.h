#pragma once

#include "messages/CXmlMessageData.h"

// "SupportInfoGenerate": asks for a new support document.
class CSupportInfoGenerate : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
};
