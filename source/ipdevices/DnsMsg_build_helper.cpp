/*
 * Appends big-endian integers and length-prefixed names to one buffer, so the order of calls is
 * the order on the wire.
 */
#include "ipdevices/DnsMsg_build_helper.h"

void DnsMsg_build_helper::append_uint16(uint16_t value) {
    buffer.push_back(static_cast<uint8_t>(value >> 8));
    buffer.push_back(static_cast<uint8_t>(value & 0xFF));
}

// "a.local" becomes 1, "a", 5, "local", 0; an empty name gives the zero byte alone.
void DnsMsg_build_helper::append_name(const std::string& name) {
    size_t pos = 0;
    while (pos < name.size()) {
        size_t dot = name.find('.', pos);
        size_t stop = dot == std::string::npos ? name.size() : dot;
        buffer.push_back(static_cast<uint8_t>(stop - pos));
        buffer.insert(buffer.end(), name.begin() + pos, name.begin() + stop);
        pos = dot == std::string::npos ? name.size() : dot + 1;
    }
    buffer.push_back(0);
}
