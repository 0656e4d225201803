#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds a DNS message into a growing buffer. Names are written without compression.
class DnsMsg_build_helper {
public:
    void append_uint16(uint16_t value);
    // Cuts the text at every "." (a trailing dot adds no label, two dots in a row give an
    // empty one) and writes each piece as a length byte and its bytes, then a zero byte.
    // Label lengths are not checked: callers pass names they made themselves.
    void append_name(const std::string& name);

    std::vector<uint8_t> buffer;
};
