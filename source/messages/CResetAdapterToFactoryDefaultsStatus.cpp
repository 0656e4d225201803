#include "messages/CResetAdapterToFactoryDefaultsStatus.h"

#include "messages/XmlArchive.h"

CResetAdapterToFactoryDefaultsStatus::CResetAdapterToFactoryDefaultsStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CResetAdapterToFactoryDefaultsStatus::CResetAdapterToFactoryDefaultsStatus(const CMACAddress& address,
                                                                           device_not_found)
    : m_macAddress(address) {
    setResult("device_not_found");
}

void CResetAdapterToFactoryDefaultsStatus::setResultOK() {
    setResult("ok");
}

void CResetAdapterToFactoryDefaultsStatus::setResultFailed() {
    setResult("failed");
}

void CResetAdapterToFactoryDefaultsStatus::setResultTimeout() {
    setResult("timeout");
}

void CResetAdapterToFactoryDefaultsStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CResetAdapterToFactoryDefaultsStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CResetAdapterToFactoryDefaultsStatus, "ResetAdapterToFactoryDefaultsStatus")
