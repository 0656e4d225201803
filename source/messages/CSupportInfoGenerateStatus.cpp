/*
 * Sets the outcome of generating the support document and serialises it with the names of the two
 * files.
 */
#include "messages/CSupportInfoGenerateStatus.h"

#include "messages/XmlArchive.h"

void CSupportInfoGenerateStatus::setResultOK() {
    setResult("ok");
}

void CSupportInfoGenerateStatus::setResultFailed() {
    setResult("failed");
}

// Status and result change together here, so a result set by either public setter comes with the
// status "complete".
void CSupportInfoGenerateStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

// All four fields are passed whatever the outcome, so file names that were not set go through as
// empty texts.
template <class Archive>
void CSupportInfoGenerateStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
    XmlArchive::Field(archive, "htmlfilename", m_htmlfilename);
    XmlArchive::Field(archive, "zipfilename", m_zipfilename);
}

VX_XML_MESSAGE_DEFINE(CSupportInfoGenerateStatus, "SupportInfoGenerateStatus")
