#include "messages/CDisableStandby.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CDisableStandby::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "state", m_state);
}

VX_XML_MESSAGE_DEFINE(CDisableStandby, "DisableStandby")
