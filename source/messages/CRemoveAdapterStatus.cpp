/*
 * Binds the name "RemoveAdapterStatus" to a status that adds no fields to CDeviceOperationStatus.
 */
#include "messages/CRemoveAdapterStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CRemoveAdapterStatus, "RemoveAdapterStatus")
