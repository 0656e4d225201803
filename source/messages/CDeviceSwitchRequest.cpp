/*
 * Serialises the address and then the flag as "state", where true switches the function off.
 */
#include "messages/CDeviceSwitchRequest.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CDeviceSwitchRequest::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, getMACAddress());
    XmlArchive::Field(archive, "state", m_state);
}

VX_XML_MESSAGE_BODY_DEFINE(CDeviceSwitchRequest)
