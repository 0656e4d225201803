/*
 * Builds the final status of sending the support document and serialises it as status and result.
 */
#include "messages/CSupportInfoSendStatus.h"

#include "messages/XmlArchive.h"

// The unnamed tag argument only selects this overload; its type decides the result text.
CSupportInfoSendStatus::CSupportInfoSendStatus(ok) {
    setResult("ok");
}

CSupportInfoSendStatus::CSupportInfoSendStatus(failed) {
    setResult("failed");
}

// Sets both texts, so a status built with a tag is complete from the start.
void CSupportInfoSendStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CSupportInfoSendStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CSupportInfoSendStatus, "SupportInfoSendStatus")
