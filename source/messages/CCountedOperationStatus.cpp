/*
 * Follows an operation over several devices: each counted outcome compares success plus failed
 * with the total and sets the status to "complete" once the total is reached. A derived status has
 * to set the total before counting, because with a total of 0 the first outcome already completes
 * it.
 */
#include "messages/CCountedOperationStatus.h"

#include "messages/XmlArchive.h"

CCountedOperationStatus::CCountedOperationStatus(const CMACAddress& address, const std::string& status)
    : m_macAddress(address), m_status(status) {}

void CCountedOperationStatus::addSuccess() {
    ++m_success;
    updateStatus();
}

void CCountedOperationStatus::addFailed() {
    ++m_failed;
    updateStatus();
}

void CCountedOperationStatus::failRemaining() {
    // With a total of 5, 2 successes and 1 failure, the failures become 3. Counts that already
    // reach the total are left alone.
    if (m_success + m_failed < m_total)
        m_failed = m_total - m_success;
    updateStatus();
}

void CCountedOperationStatus::updateStatus() {
    // Once complete, a status stays complete.
    if (m_success + m_failed >= m_total)
        m_status = "complete";
}

template <class Archive>
void CCountedOperationStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "total", m_total);
    XmlArchive::Field(archive, "success", m_success);
    XmlArchive::Field(archive, "failed", m_failed);
}

VX_XML_MESSAGE_BODY_DEFINE(CCountedOperationStatus)
