#include "messages/CDisableLEDsStatus.h"

#include "messages/XmlArchive.h"

CDisableLEDsStatus::CDisableLEDsStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CDisableLEDsStatus::CDisableLEDsStatus(const CMACAddress& address, device_not_found) : m_macAddress(address) {
    setResult("device_not_found");
}

CDisableLEDsStatus::CDisableLEDsStatus(const CMACAddress& address, action_not_supported)
    : m_macAddress(address) {
    setResult("action_not_supported");
}

void CDisableLEDsStatus::setResultOK() {
    setResult("ok");
}

void CDisableLEDsStatus::setResultFailed() {
    setResult("failed");
}

void CDisableLEDsStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CDisableLEDsStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CDisableLEDsStatus, "DisableLEDsStatus")
