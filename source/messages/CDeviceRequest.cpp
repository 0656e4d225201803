/*
 * Serialises the address alone; the derived requests with one more field write the address
 * themselves.
 */
#include "messages/CDeviceRequest.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CDeviceRequest::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
}

VX_XML_MESSAGE_BODY_DEFINE(CDeviceRequest)
