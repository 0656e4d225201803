/*
 * Binds the name "SetNetworkPassword" to a request that adds no fields to CDevicePasswordRequest.
 */
#include "messages/CSetNetworkPassword.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CSetNetworkPassword, "SetNetworkPassword")
