/*
 * Binds the name "IdentifyDeviceStatus" to a status that adds no fields to CDeviceOperationStatus.
 */
#include "messages/CIdentifyDeviceStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CIdentifyDeviceStatus, "IdentifyDeviceStatus")
