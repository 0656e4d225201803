/*
 * Binds the name "RemoveAdapter" to a request that adds no fields to CDeviceRequest.
 */
#include "messages/CRemoveAdapter.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CRemoveAdapter, "RemoveAdapter")
