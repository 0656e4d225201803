/*
 * Serialises an update notice as status, commandline and workdir; these quoted names belong to the
 * message format, so changing one changes the message.
 */
#include "messages/CUpdateIndication.h"

#include "messages/XmlArchive.h"

template <class Archive>
void CUpdateIndication::doSerialize(Archive& archive, unsigned int /*version*/) {
    XmlArchive::Field(archive, "status", m_status);
    XmlArchive::Field(archive, "commandline", m_commandline);
    XmlArchive::Field(archive, "workdir", m_workdir);
}

VX_XML_MESSAGE_DEFINE(CUpdateIndication, "UpdateIndication")
