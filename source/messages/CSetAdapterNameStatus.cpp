/*
 * Binds the name "SetAdapterNameStatus" to a status that adds no fields to CDeviceOperationStatus.
 */
#include "messages/CSetAdapterNameStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CSetAdapterNameStatus, "SetAdapterNameStatus")
