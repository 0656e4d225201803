#include "messages/CSetNetworkPassword.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CSetNetworkPassword::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "password", m_password);
}

VX_XML_MESSAGE_DEFINE(CSetNetworkPassword, "SetNetworkPassword")
