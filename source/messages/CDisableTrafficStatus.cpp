/*
 * Binds the traffic status to its type name; CDeviceOperationStatus supplies the serialised
 * fields.
 */
#include "messages/CDisableTrafficStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CDisableTrafficStatus, "DisableTrafficStatus")
