/*
 * Serialises an installation report as two fields, the overall status first and then the list of
 * MAC address and state text pairs.
 */
#include "messages/CFirmwareUpdateStatus.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CFirmwareUpdateStatus::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "DeviceList", m_deviceList);
}

VX_XML_MESSAGE_DEFINE(CFirmwareUpdateStatus, "FirmwareUpdateStatus")
