#pragma once

#include <cstddef>
#include <string>

namespace util {

// Device-supplied text made safe for one log line: control characters (below 0x20 and
// 0x7F) become "\n", "\r", "\t" or "\xNN", and a backslash is doubled.
std::string EscapeForLog(const std::string& text);

// The same for text of any length: at most `maximum` bytes of it shown, "..." marking a cut.
std::string EscapeForLog(const std::string& text, size_t maximum);

// The entity of a character that markup reserves (& < > " '), or nullptr for any other.
const char* XmlEntity(unsigned char c);

// Text made safe inside XML or HTML element content and attribute values.
std::string EscapeForXml(const std::string& text);

// Text made safe inside a JSON string literal (without the quotes).
std::string EscapeForJson(const std::string& text);

} // namespace util
