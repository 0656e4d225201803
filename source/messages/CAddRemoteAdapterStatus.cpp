#include "messages/CAddRemoteAdapterStatus.h"

#include "messages/XmlArchive.h"

CAddRemoteAdapterStatus::CAddRemoteAdapterStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CAddRemoteAdapterStatus::CAddRemoteAdapterStatus(const CMACAddress& address, device_not_found)
    : m_macAddress(address) {
    setResult("device_not_found");
}

void CAddRemoteAdapterStatus::setResultOK() {
    setResult("ok");
}

void CAddRemoteAdapterStatus::setResultTimeout() {
    setResult("timeout");
}

void CAddRemoteAdapterStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CAddRemoteAdapterStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CAddRemoteAdapterStatus, "AddRemoteAdapterStatus")
