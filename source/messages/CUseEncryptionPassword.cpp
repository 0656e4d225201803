#include "messages/CUseEncryptionPassword.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CUseEncryptionPassword::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
    XmlArchive::Field(archive, "password", m_password);
}

VX_XML_MESSAGE_DEFINE(CUseEncryptionPassword, "UseEncryptionPassword")
