/*
 * Serialises the device model as the single field LocalDeviceList, with DeviceSerialization.h
 * included where the simpler messages include XmlArchive.h.
 */
#include "messages/CNetworkUpdate.h"

#include "messages/DeviceSerialization.h"

template <class Archive>
void CNetworkUpdate::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "LocalDeviceList", localDeviceList);
}

VX_XML_MESSAGE_DEFINE(CNetworkUpdate, "NetworkUpdate")
