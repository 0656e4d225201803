/*
 * Binds the traffic request to its type name; CDeviceSwitchRequest supplies the serialised address
 * and state.
 */
#include "messages/CDisableTraffic.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CDisableTraffic, "DisableTraffic")
