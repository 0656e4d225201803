#include "messages/CDisableTrafficStatus.h"

#include "messages/XmlArchive.h"

CDisableTrafficStatus::CDisableTrafficStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CDisableTrafficStatus::CDisableTrafficStatus(const CMACAddress& address, device_not_found)
    : m_macAddress(address) {
    setResult("device_not_found");
}

void CDisableTrafficStatus::setResultOK() {
    setResult("ok");
}

void CDisableTrafficStatus::setResultFailed() {
    setResult("failed");
}

void CDisableTrafficStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CDisableTrafficStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CDisableTrafficStatus, "DisableTrafficStatus")
