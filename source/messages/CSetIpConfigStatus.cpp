/*
 * Binds the name "SetIpConfigStatus" to a status that adds no fields to CDeviceOperationStatus.
 */
#include "messages/CSetIpConfigStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CSetIpConfigStatus, "SetIpConfigStatus")
