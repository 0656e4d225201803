#pragma once

#include "messages/CXmlMessageData.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

// The registry from "MessageType" text to the function that creates an empty payload of
// that type. It is filled with every message of the GUI protocol when first used.
class CMessageFactory {
public:
    using Creator = boost::shared_ptr<CXmlMessageData> (*)();
    using FactoryMap = std::map<std::string, Creator>;

    static FactoryMap& getFactoryMap();
    // A second registration of a name replaces the first.
    static void setMessage(const std::string& type, Creator creator);
    // Exact, case-sensitive lookup; on success stores the new payload in message.
    static bool createMessage(const std::string& type, boost::shared_ptr<CXmlMessageData>& message);
};

// Enters every message type of the GUI protocol into the given map (registerhelper.cpp).
void RegisterAllMessages(CMessageFactory::FactoryMap& map);
