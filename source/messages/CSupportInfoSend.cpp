/*
 * Serialises the order to send the support document as three text fields: from, body and dest, the
 * last behind getDestination.
 */
#include "messages/CSupportInfoSend.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CSupportInfoSend::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "from", m_from);
    XmlArchive::Field(archive, "body", m_body);
    XmlArchive::Field(archive, "dest", m_dest);
}

VX_XML_MESSAGE_DEFINE(CSupportInfoSend, "SupportInfoSend")
