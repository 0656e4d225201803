/*
 * Serialises the address through the accessor, since the member is private to the base, and then
 * the password.
 */
#include "messages/CDevicePasswordRequest.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CDevicePasswordRequest::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, getMACAddress());
    XmlArchive::Field(archive, "password", m_password);
}

VX_XML_MESSAGE_BODY_DEFINE(CDevicePasswordRequest)
