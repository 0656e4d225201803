#include "messages/CResetAdapterToFactoryDefaults.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CResetAdapterToFactoryDefaults::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
}

VX_XML_MESSAGE_DEFINE(CResetAdapterToFactoryDefaults, "ResetAdapterToFactoryDefaults")
