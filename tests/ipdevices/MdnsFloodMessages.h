#pragma once

#include "MdnsTestMessages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// The datagrams of a multicast DNS flood as a hostile host sends them: names of the longest
// length, mostly control characters that the log escapes, compressed so that one datagram
// names as many instances as it can.
namespace mdnstest {

// `count` control characters, which the log shows escaped (most as four characters).
inline std::string Escaped(std::mt19937& random, size_t count) {
    std::string text(count, '\0');
    for (char& c : text) {
        const unsigned value = random() % 32;
        c = static_cast<char>(value == 0 ? 0x7F : value);
    }
    return text;
}

// Labels of at most 63 bytes joined by dots, `length` bytes in all.
inline std::string LongName(std::mt19937& random, size_t length) {
    std::string name;
    while (name.size() < length) {
        if (!name.empty())
            name += '.';
        name += Escaped(random, std::min<size_t>(63, length - name.size()));
    }
    return name;
}

// The long part of an instance name of `type` such that "<2 bytes>.<long part>.<type>" is
// 253 bytes, the longest a name can be.
inline std::string LongInstancePart(std::mt19937& random, const std::string& type) {
    return LongName(random, 253 - 2 - 2 - type.size());
}

// A two-byte label that tells the instance apart.
inline std::string ShortLabel(size_t index) {
    return {static_cast<char>(0x80 | ((index >> 7) & 0x7F)), static_cast<char>(0x80 | (index & 0x7F))};
}

inline size_t IndexOf(const std::string& label) {
    return (static_cast<size_t>(static_cast<uint8_t>(label[0]) & 0x7F) << 7) |
           (static_cast<uint8_t>(label[1]) & 0x7F);
}

// The instance "<short label of index>.<long part>.<type>".
inline std::string FloodInstance(const std::string& type, const std::string& longPart, size_t index) {
    return ShortLabel(index) + "." + longPart + "." + type;
}

inline void Put32(std::string& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value >> 16));
    Put16(out, static_cast<uint16_t>(value & 0xFFFF));
}

inline std::string Pointer(size_t offset) {
    return {static_cast<char>(0xC0 | (offset >> 8)), static_cast<char>(offset & 0xFF)};
}

// One PTR record of `type` with the type's name in full and the instance's long part, then
// PTR records of further instances that point into the first: 18 bytes each, as many as fit
// in `limit` bytes. The instances are numbered from `first`, modulo `instances`.
inline std::string PtrBurst(const std::string& type, const std::string& longPart, size_t first,
                            size_t instances, uint32_t ttl, size_t limit) {
    std::string out;
    for (uint16_t value : {0, 0x8400, 0, 0, 0, 0})
        Put16(out, static_cast<uint16_t>(value));
    out += Name(type);
    Put16(out, dns::type_ptr);
    Put16(out, 1);
    Put32(out, ttl);
    const std::string longName = Name(longPart);
    // The long part without its closing zero, then a pointer to the type's name.
    const std::string rdata =
        std::string(1, 2) + ShortLabel(first) + longName.substr(0, longName.size() - 1) + Pointer(12);
    Put16(out, static_cast<uint16_t>(rdata.size()));
    const size_t longOffset = out.size() + 3;
    out += rdata;
    size_t count = 1;
    for (; out.size() + 18 <= limit; ++count) {
        out += Pointer(12);
        Put16(out, dns::type_ptr);
        Put16(out, 1);
        Put32(out, ttl);
        Put16(out, 5);
        out += std::string(1, 2) + ShortLabel((first + count) % instances) + Pointer(longOffset);
    }
    out[6] = static_cast<char>(count >> 8);
    out[7] = static_cast<char>(count & 0xFF);
    return out;
}

} // namespace mdnstest
