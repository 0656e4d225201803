#include "messages/CUseEncryptionPasswordStatus.h"

#include "messages/XmlArchive.h"

CUseEncryptionPasswordStatus::CUseEncryptionPasswordStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CUseEncryptionPasswordStatus::CUseEncryptionPasswordStatus(const CMACAddress& address, device_not_found)
    : m_macAddress(address) {
    setResult("device_not_found");
}

void CUseEncryptionPasswordStatus::setResultOK() {
    setResult("ok");
}

void CUseEncryptionPasswordStatus::setResultTimeout() {
    setResult("timeout");
}

void CUseEncryptionPasswordStatus::setResultBadPassword() {
    setResult("bad_password");
}

void CUseEncryptionPasswordStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CUseEncryptionPasswordStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_DEFINE(CUseEncryptionPasswordStatus, "UseEncryptionPasswordStatus")
