/*
 * Binds the name "IdentifyDevice" to a request that adds no fields to CDeviceRequest.
 */
#include "messages/CIdentifyDevice.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CIdentifyDevice, "IdentifyDevice")
