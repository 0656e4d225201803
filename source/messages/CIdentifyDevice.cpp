#include "messages/CIdentifyDevice.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CIdentifyDevice::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
}

VX_XML_MESSAGE_DEFINE(CIdentifyDevice, "IdentifyDevice")
