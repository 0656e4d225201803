/*
 * Holds the state of a support document run: the outcome and the file names are set separately, in
 * either order, before the message is serialised.
 */
#pragma once

#include "messages/CXmlMessageData.h"

#include <string>

// "SupportInfoGenerateStatus": progress and result of generating the support document, with its file names.
class CSupportInfoGenerateStatus : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    // Leaves all four texts empty; the status is not "running" at this point.
    CSupportInfoGenerateStatus() = default;

    void setResultOK();
    void setResultFailed();
    // Stores the name only, leaving status and result as they are.
    void setHTMLFile(const std::string& fileName) { m_htmlfilename = fileName; }
    void setZIPFile(const std::string& fileName) { m_zipfilename = fileName; }

    const std::string& getStatus() const { return m_status; }
    const std::string& getResult() const { return m_result; }
    const std::string& getHTMLFile() const { return m_htmlfilename; }
    const std::string& getZIPFile() const { return m_zipfilename; }

private:
    // Private, so callers can choose only between "ok" and "failed".
    void setResult(const std::string& result);

    // Empty until a result is set, then "complete".
    std::string m_status;
    std::string m_result;
    std::string m_htmlfilename;
    std::string m_zipfilename;
};
