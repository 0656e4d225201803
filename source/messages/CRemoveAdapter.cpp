#include "messages/CRemoveAdapter.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CRemoveAdapter::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Inline(archive, m_macAddress);
}

VX_XML_MESSAGE_DEFINE(CRemoveAdapter, "RemoveAdapter")
