/*
 * Binds the standby request to its type name; address and state come from CDeviceSwitchRequest.
 */
#include "messages/CDisableStandby.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CDisableStandby, "DisableStandby")
