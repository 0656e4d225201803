/*
 * Binds the name "ResetAdapterToFactoryDefaultsStatus" to a status that adds no fields to
 * CDeviceOperationStatus.
 */
#include "messages/CResetAdapterToFactoryDefaultsStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CResetAdapterToFactoryDefaultsStatus, "ResetAdapterToFactoryDefaultsStatus")
