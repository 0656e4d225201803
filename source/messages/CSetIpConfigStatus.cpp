#include "messages/CSetIpConfigStatus.h"

#include "messages/XmlArchive.h"

CSetIpConfigStatus::CSetIpConfigStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CSetIpConfigStatus::CSetIpConfigStatus(const CMACAddress& address, device_not_found) : m_macAddress(address) {
    setResult("device_not_found");
}

void CSetIpConfigStatus::setResultOK() {
    setResult("ok");
}

void CSetIpConfigStatus::setResultFailed() {
    setResult("failed");
}

void CSetIpConfigStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CSetIpConfigStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CSetIpConfigStatus, "SetIpConfigStatus")
