/*
 * Binds the name "ResetAdapterToFactoryDefaults" to a request that adds no fields to
 * CDeviceRequest.
 */
#include "messages/CResetAdapterToFactoryDefaults.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CResetAdapterToFactoryDefaults, "ResetAdapterToFactoryDefaults")
