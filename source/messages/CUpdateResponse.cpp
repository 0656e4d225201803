/*
 * Names the response's single element, "action", once for both saving and loading.
 */
#include "messages/CUpdateResponse.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CUpdateResponse::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "action", m_action);
}

VX_XML_MESSAGE_DEFINE(CUpdateResponse, "UpdateResponse")
