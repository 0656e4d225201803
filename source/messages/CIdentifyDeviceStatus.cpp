#include "messages/CIdentifyDeviceStatus.h"

#include "messages/XmlArchive.h"

CIdentifyDeviceStatus::CIdentifyDeviceStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CIdentifyDeviceStatus::CIdentifyDeviceStatus(const CMACAddress& address, device_not_found)
    : m_macAddress(address) {
    setResult("device_not_found");
}

void CIdentifyDeviceStatus::setResultOK() {
    setResult("ok");
}

void CIdentifyDeviceStatus::setResultFailed() {
    setResult("failed");
}

void CIdentifyDeviceStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CIdentifyDeviceStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CIdentifyDeviceStatus, "IdentifyDeviceStatus")
