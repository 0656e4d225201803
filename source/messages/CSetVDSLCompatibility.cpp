/*
 * Serialises a VDSL compatibility request: the device's MAC address inline, then the mode as a
 * number and the profile as text.
 */
#include "messages/CSetVDSLCompatibility.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CSetVDSLCompatibility::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "mode", m_mode);
    XmlArchive::Field(archive, "profile", m_profile);
}

VX_XML_MESSAGE_DEFINE(CSetVDSLCompatibility, "SetVDSLCompatibility")
