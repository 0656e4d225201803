/*
 * Serialises a manual request as two text fields, product and language, both empty unless the
 * sender filled them.
 */
#include "messages/CGetManual.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CGetManual::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "product", m_product);
    XmlArchive::Field(archive, "language", m_language);
}

VX_XML_MESSAGE_DEFINE(CGetManual, "GetManual")
