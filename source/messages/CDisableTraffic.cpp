#include "messages/CDisableTraffic.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CDisableTraffic::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "state", m_state);
}

VX_XML_MESSAGE_DEFINE(CDisableTraffic, "DisableTraffic")
