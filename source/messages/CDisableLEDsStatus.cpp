/*
 * Binds the LED status to its type name; CDeviceOperationStatus serialises its fields.
 */
#include "messages/CDisableLEDsStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CDisableLEDsStatus, "DisableLEDsStatus")
