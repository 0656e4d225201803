/*
 * Carries one device's operation from "running" with an empty result to "complete" with a result
 * word. Constructing with a result goes through setResult as well, so status and word are set
 * together.
 */
#include "messages/CDeviceOperationStatus.h"

#include "messages/XmlArchive.h"

CDeviceOperationStatus::CDeviceOperationStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CDeviceOperationStatus::CDeviceOperationStatus(const CMACAddress& address, const std::string& result)
    : m_macAddress(address) {
    setResult(result);
}

// A second call replaces the earlier word, and the status stays "complete".
void CDeviceOperationStatus::setResult(const std::string& result) {
    m_status = "complete";
    m_result = result;
}

template <class Archive>
void CDeviceOperationStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "result", m_result);
}

VX_XML_MESSAGE_BODY_DEFINE(CDeviceOperationStatus)
