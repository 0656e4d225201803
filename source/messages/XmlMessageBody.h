#pragma once

// Reading and writing the body of a GUI client frame: one XML serialization archive
// whose item "Message" is a CXmlMessage.

#include "messages/CXmlMessage.h"

#include <string>
#include <string_view>

// Writes the envelope as a frame body, exactly the bytes the archive produces (trailing
// line feeds included). Cannot fail on content.
std::string SaveXmlMessageBody(const CXmlMessage& message);

// Reads one complete body. Returns the payload, or an empty pointer when the body is
// refused: truncated or trailed by anything but whitespace, malformed XML, wrong header,
// a misnamed element, an unregistered "MessageType", a list count the body cannot hold,
// a number that does not parse. Never throws; *error (when given) says why it was refused.
boost::shared_ptr<CXmlMessageData> LoadXmlMessageBody(std::string_view body,
                                                      std::string* error = nullptr) noexcept;

// The same, storing the payload in message (left unchanged when the body is refused).
bool LoadXmlMessageBody(std::string_view body, CXmlMessage& message, std::string* error = nullptr) noexcept;
