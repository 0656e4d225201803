/*
 * Binds the pairing status to its type name; its fields are serialised by CDeviceOperationStatus.
 */
#include "messages/CAddRemoteAdapterStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CAddRemoteAdapterStatus, "AddRemoteAdapterStatus")
