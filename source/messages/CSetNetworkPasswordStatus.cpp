/*
 * Binds the name "SetNetworkPasswordStatus" to a status that adds no fields to
 * CCountedOperationStatus.
 */
#include "messages/CSetNetworkPasswordStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CSetNetworkPasswordStatus, "SetNetworkPasswordStatus")
