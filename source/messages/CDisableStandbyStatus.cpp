#include "messages/CDisableStandbyStatus.h"

#include "messages/XmlArchive.h"

CDisableStandbyStatus::CDisableStandbyStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CDisableStandbyStatus::CDisableStandbyStatus(const CMACAddress& address, device_not_found)
    : m_macAddress(address) {
    setResult("device_not_found");
}

void CDisableStandbyStatus::setResultOK() {
    setResult("ok");
}

void CDisableStandbyStatus::setResultFailed() {
    setResult("failed");
}

void CDisableStandbyStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CDisableStandbyStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CDisableStandbyStatus, "DisableStandbyStatus")
