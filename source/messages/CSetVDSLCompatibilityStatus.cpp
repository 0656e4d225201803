/*
 * Binds the name "SetVDSLCompatibilityStatus" to a status that adds no fields to
 * CDeviceOperationStatus.
 */
#include "messages/CSetVDSLCompatibilityStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CSetVDSLCompatibilityStatus, "SetVDSLCompatibilityStatus")
