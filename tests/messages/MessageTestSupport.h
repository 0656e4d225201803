#pragma once

#include "messages/XmlMessageBody.h"
#include "packet/CMACAddress.h"

#include <boost/make_shared.hpp>
#include <initializer_list>
#include <string>

namespace messagetest {

inline CMACAddress Mac(const char* text) {
    return CMACAddress(std::string(text));
}

// A complete body as the archive writes it: header lines, the given lines, the root's
// closing tag and the two line feeds that end every archive.
inline std::string Body(std::initializer_list<const char*> lines) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                       "<!DOCTYPE boost_serialization>\n"
                       "<boost_serialization signature=\"serialization::archive\" version=\"19\">\n";
    for (const char* line : lines)
        body += std::string(line) + "\n";
    return body + "</boost_serialization>\n\n";
}

template <class T>
std::string Save(const boost::shared_ptr<T>& payload) {
    return SaveXmlMessageBody(CXmlMessage(boost::shared_ptr<CXmlMessageData>(payload)));
}

// Loads a body and returns the payload as T (empty when refused or of another class).
template <class T>
boost::shared_ptr<T> LoadAs(const std::string& body) {
    CXmlMessage message;
    if (!LoadXmlMessageBody(body, message))
        return {};
    return message.getMessage<T>();
}

} // namespace messagetest
