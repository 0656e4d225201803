/*
 * Supplies the factory and type name; the elements come from the base class.
 */
#include "messages/CUseEncryptionPassword.h"

#include "messages/XmlArchive.h"

VX_XML_MESSAGE_TYPE_DEFINE(CUseEncryptionPassword, "UseEncryptionPassword")
