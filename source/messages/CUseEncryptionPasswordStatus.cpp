/*
 * Adds only a factory and type name to the inherited status serialization.
 */
#include "messages/CUseEncryptionPasswordStatus.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CUseEncryptionPasswordStatus, "UseEncryptionPasswordStatus")
