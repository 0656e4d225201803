/*
 * Serialises the answer to a manual request, with the product beside the filename so that the
 * receiver can match the two.
 */
#include "messages/CGetManualResponse.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CGetManualResponse::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "product", m_product);
    XmlArchive::Field(archive, "filename", m_filename);
}

VX_XML_MESSAGE_DEFINE(CGetManualResponse, "GetManualResponse")
