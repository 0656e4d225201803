/*
 * Serialises the network reset request, whose only content is a MAC address passed inline, without
 * a field name of its own.
 */
#include "messages/CResetNetworkToFactoryDefaults.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CResetNetworkToFactoryDefaults::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
}

VX_XML_MESSAGE_DEFINE(CResetNetworkToFactoryDefaults, "ResetNetworkToFactoryDefaults")
