/*
 * Serialises an IP configuration request: the device's MAC address inline, then address and
 * netmask as separate text fields.
 */
#include "messages/CSetIpConfig.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CSetIpConfig::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "address", m_address);
    XmlArchive::Field(archive, "netmask", m_netmask);
}

VX_XML_MESSAGE_DEFINE(CSetIpConfig, "SetIpConfig")
