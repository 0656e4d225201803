#pragma once

#include "messages/CXmlMessage.h"
#include "messages/XmlMessageBody.h"

#include <boost/make_shared.hpp>
#include <string>

namespace vxtest {

// The frame body the service writes for a message (users link vx_messages).
inline std::string BodyOf(const CXmlMessage& message) {
    return SaveXmlMessageBody(message);
}

template <class Message>
std::string BodyOf(const Message& message) {
    return BodyOf(CXmlMessage(boost::make_shared<Message>(message)));
}

} // namespace vxtest
