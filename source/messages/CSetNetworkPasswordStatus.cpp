#include "messages/CSetNetworkPasswordStatus.h"

#include "messages/XmlArchive.h"

CSetNetworkPasswordStatus::CSetNetworkPasswordStatus(const CMACAddress& address)
    : m_macAddress(address), m_status("running") {}

CSetNetworkPasswordStatus::CSetNetworkPasswordStatus(const CMACAddress& address, device_not_found)
    : m_macAddress(address), m_status("complete") {}

void CSetNetworkPasswordStatus::incrementSuccessCount() {
    ++m_success;
    updateStatus();
}

void CSetNetworkPasswordStatus::incrementFailedCount() {
    ++m_failed;
    updateStatus();
}

void CSetNetworkPasswordStatus::updateStatus() {
    // Once complete, a status stays complete.
    if (m_success + m_failed >= m_total)
        m_status = "complete";
}

template <class Archive>
void CSetNetworkPasswordStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "total", m_total);
    XmlArchive::Field(archive, "success", m_success);
    XmlArchive::Field(archive, "failed", m_failed);
}

VX_XML_MESSAGE_DEFINE(CSetNetworkPasswordStatus, "SetNetworkPasswordStatus")
