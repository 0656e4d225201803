#pragma once

#include "messages/CXmlMessageData.h"

#include <string>
#include <utility>

// "UpdateResponse": the user's answer to an update indication: "download", "execute", "executed" or "skip".
class CUpdateResponse : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    CUpdateResponse() = default;
    explicit CUpdateResponse(std::string action) : m_action(std::move(action)) {}

    const std::string& getAction() const { return m_action; }

private:
    std::string m_action;
};
