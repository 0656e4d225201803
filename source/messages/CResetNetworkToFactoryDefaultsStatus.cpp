/*
 * Binds the name "ResetNetworkToFactoryDefaultsStatus" to a status that adds no fields to
 * CCountedOperationStatus.
 */
#include "messages/CResetNetworkToFactoryDefaultsStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CResetNetworkToFactoryDefaultsStatus, "ResetNetworkToFactoryDefaultsStatus")
