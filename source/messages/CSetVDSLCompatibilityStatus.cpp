#include "messages/CSetVDSLCompatibilityStatus.h"

#include "messages/XmlArchive.h"

CSetVDSLCompatibilityStatus::CSetVDSLCompatibilityStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CSetVDSLCompatibilityStatus::CSetVDSLCompatibilityStatus(const CMACAddress& address, device_not_found)
    : m_macAddress(address) {
    setResult("device_not_found");
}

CSetVDSLCompatibilityStatus::CSetVDSLCompatibilityStatus(const CMACAddress& address, action_not_supported)
    : m_macAddress(address) {
    setResult("action_not_supported");
}

void CSetVDSLCompatibilityStatus::setResultOK() {
    setResult("ok");
}

void CSetVDSLCompatibilityStatus::setResultFailed() {
    setResult("failed");
}

void CSetVDSLCompatibilityStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CSetVDSLCompatibilityStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CSetVDSLCompatibilityStatus, "SetVDSLCompatibilityStatus")
