/*
 * Serialises a rename request: the adapter's MAC address inline, without a field name, then the
 * new name as a field.
 */
#include "messages/CSetAdapterName.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CSetAdapterName::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "name", m_name);
}

VX_XML_MESSAGE_DEFINE(CSetAdapterName, "SetAdapterName")
