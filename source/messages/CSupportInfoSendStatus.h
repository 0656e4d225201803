/*
 * Reports how sending the support document ended, with the outcome fixed by the constructor
 * chosen.
 */
#pragma once

#include "messages/CXmlMessageData.h"

#include <string>

// "SupportInfoSendStatus": result of sending the support document.
class CSupportInfoSendStatus : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    // Empty tag types that pick the outcome at compile time, as in
    // CSupportInfoSendStatus(CSupportInfoSendStatus::ok()).
    struct ok {};
    struct failed {};

    // Leaves status and result empty, which stands for neither outcome.
    CSupportInfoSendStatus() = default;
    explicit CSupportInfoSendStatus(ok);
    explicit CSupportInfoSendStatus(failed);

    const std::string& getStatus() const { return m_status; }
    const std::string& getResult() const { return m_result; }

private:
    void setResult(const std::string& result);

    std::string m_status;
    std::string m_result;
};
