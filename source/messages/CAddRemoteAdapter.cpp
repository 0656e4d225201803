/*
 * Serialises the pairing request: first the MAC address through Inline, without an element name
 * given here, then the id as "securityID".
 */
#include "messages/CAddRemoteAdapter.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CAddRemoteAdapter::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "securityID", m_securityID);
}

VX_XML_MESSAGE_DEFINE(CAddRemoteAdapter, "AddRemoteAdapter")
