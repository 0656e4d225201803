/*
 * Binds the standby status to its type name; the serialised fields are those of
 * CDeviceOperationStatus.
 */
#include "messages/CDisableStandbyStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CDisableStandbyStatus, "DisableStandbyStatus")
