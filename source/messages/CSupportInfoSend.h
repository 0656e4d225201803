#pragma once

#include "messages/CXmlMessageData.h"

#include <string>

// "SupportInfoSend": asks the service to send the support document with the user's note.
class CSupportInfoSend : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    std::string& getFrom() { return m_from; }
    const std::string& getFrom() const { return m_from; }
    std::string& getBody() { return m_body; }
    const std::string& getBody() const { return m_body; }
    std::string& getDestination() { return m_dest; }
    const std::string& getDestination() const { return m_dest; }

private:
    std::string m_from;
    std::string m_body;
    std::string m_dest;
};
