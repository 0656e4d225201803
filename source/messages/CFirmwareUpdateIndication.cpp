/*
 * Serialises the firmware update offer as one DeviceList field, a list of MAC address and flag
 * pairs.
 */
#include "messages/CFirmwareUpdateIndication.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CFirmwareUpdateIndication::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "DeviceList", m_deviceList);
}

VX_XML_MESSAGE_DEFINE(CFirmwareUpdateIndication, "FirmwareUpdateIndication")
