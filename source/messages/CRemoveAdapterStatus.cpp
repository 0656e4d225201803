#include "messages/CRemoveAdapterStatus.h"

#include "messages/XmlArchive.h"

CRemoveAdapterStatus::CRemoveAdapterStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CRemoveAdapterStatus::CRemoveAdapterStatus(const CMACAddress& address, device_not_found)
    : m_macAddress(address) {
    setResult("device_not_found");
}

void CRemoveAdapterStatus::setResultOK() {
    setResult("ok");
}

void CRemoveAdapterStatus::setResultTimeout() {
    setResult("timeout");
}

void CRemoveAdapterStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CRemoveAdapterStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CRemoveAdapterStatus, "RemoveAdapterStatus")
