/*
 * Stores an envelope as a type name followed by the payload's elements. The name comes first
 * because loading needs it to create the right object before reading the rest.
 */
#include "messages/CXmlMessage.h"

#include "messages/CMessageFactory.h"
#include "messages/XmlArchive.h"

void CXmlMessage::save(boost::archive::xml_oarchive& archive, unsigned int /*version*/) const {
    // An envelope saved this way cannot be loaded again: load expects a "MessageType" start tag
    // and throws without it.
    if (!m_message)
        return;
    std::string MessageType = m_message->getType();
    XmlArchive::Element(archive, "MessageType", MessageType);
    m_message->doSave(archive, 0);
}

void CXmlMessage::load(boost::archive::xml_iarchive& archive, unsigned int /*version*/) {
    std::string MessageType;
    XmlArchive::Element(archive, "MessageType", MessageType);
    boost::shared_ptr<CXmlMessageData> message;
    if (!CMessageFactory::createMessage(MessageType, message))
        throw boost::archive::archive_exception(boost::archive::archive_exception::unregistered_class,
                                                MessageType.c_str());
    message->doLoad(archive, 0);
    m_message = message;
}

template <class Archive>
void CXmlMessage::serialize(Archive& archive, unsigned int version) {
    boost::serialization::split_member(archive, *this, version);
}

// The template body is visible only in this file, so each archive type needs its instantiation
// here to link.
template void CXmlMessage::serialize(boost::archive::xml_oarchive&, unsigned int);
template void CXmlMessage::serialize(boost::archive::xml_iarchive&, unsigned int);
