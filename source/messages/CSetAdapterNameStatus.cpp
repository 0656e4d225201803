#include "messages/CSetAdapterNameStatus.h"

#include "messages/XmlArchive.h"

CSetAdapterNameStatus::CSetAdapterNameStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CSetAdapterNameStatus::CSetAdapterNameStatus(const CMACAddress& address, device_not_found)
    : m_macAddress(address) {
    setResult("device_not_found");
}

void CSetAdapterNameStatus::setResultOK() {
    setResult("ok");
}

void CSetAdapterNameStatus::setResultTimeout() {
    setResult("timeout");
}

void CSetAdapterNameStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CSetAdapterNameStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CSetAdapterNameStatus, "SetAdapterNameStatus")
