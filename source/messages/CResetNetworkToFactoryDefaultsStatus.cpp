#include "messages/CResetNetworkToFactoryDefaultsStatus.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CResetNetworkToFactoryDefaultsStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "total", m_total);
    XmlArchive::Field(archive, "success", m_success);
    XmlArchive::Field(archive, "failed", m_failed);
}

VX_XML_MESSAGE_DEFINE(CResetNetworkToFactoryDefaultsStatus, "ResetNetworkToFactoryDefaultsStatus")
