/*
 * Serialises the user's choice as one DeviceList field, whose pairs hold a MAC address and a text,
 * not a flag.
 */
#include "messages/CFirmwareUpdateResponse.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CFirmwareUpdateResponse::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "DeviceList", m_deviceList);
}

VX_XML_MESSAGE_DEFINE(CFirmwareUpdateResponse, "FirmwareUpdateResponse")
