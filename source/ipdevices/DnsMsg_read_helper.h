#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// A bounded, non-owning reader over one DNS message (RFC 1035 wire format). Every read
// checks the bytes left first and advances `cur` only on success; nothing outside
// [start, end) is ever touched.
template <typename Ptr>
class DnsMsg_read_helper {
public:
    // Compression pointers followed in a row before a name counts as broken (loops).
    static constexpr int max_depth = 100;
    // The longest name in wire form (labels with their length bytes and the closing
    // zero); as dotted text that is two bytes less.
    static constexpr size_t max_name_length = 255;

    DnsMsg_read_helper(Ptr bufferStart, Ptr bufferEnd)
        : start(bufferStart), cur(bufferStart), end(bufferEnd), depth(0) {}
    DnsMsg_read_helper(Ptr messageStart, Ptr position, Ptr messageEnd, int parentDepth)
        : start(messageStart), cur(position), end(messageEnd), depth(parentDepth + 1) {}

    size_t remaining_size() const { return cur < end ? static_cast<size_t>(end - cur) : 0; }

    bool read_uint8(uint8_t& value) {
        if (remaining_size() < 1)
            return false;
        value = static_cast<uint8_t>(*cur++);
        return true;
    }

    bool read_uint16(uint16_t& value) {
        if (remaining_size() < 2)
            return false;
        value = static_cast<uint16_t>(Byte(0) << 8 | Byte(1));
        cur += 2;
        return true;
    }

    bool read_uint32(uint32_t& value) {
        if (remaining_size() < 4)
            return false;
        value = static_cast<uint32_t>(Byte(0)) << 24 | static_cast<uint32_t>(Byte(1)) << 16 |
                static_cast<uint32_t>(Byte(2)) << 8 | static_cast<uint32_t>(Byte(3));
        cur += 4;
        return true;
    }

    // Four address bytes kept in wire order, as the s_addr of an in_addr holds them.
    bool read_ipv4_addr(unsigned long& address) {
        if (remaining_size() < 4)
            return false;
        unsigned char bytes[4] = {Byte(0), Byte(1), Byte(2), Byte(3)};
        uint32_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        address = value;
        cur += 4;
        return true;
    }

    // A length byte and that many bytes.
    bool read_string(std::string& text) {
        text.clear();
        if (remaining_size() < 1)
            return false;
        size_t length = Byte(0);
        if (remaining_size() < length + 1)
            return false;
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>(Byte(i + 1));
        cur += length + 1;
        return true;
    }

    // A domain name as dotted text; compression pointers are followed up to max_depth in
    // a row. The root name alone (and a pointer to it) and a name longer than
    // max_name_length in wire form count as failures.
    bool read_name(std::string& name) {
        std::string result;
        Ptr position = cur;
        for (;;) {
            if (position >= end)
                return false;
            uint8_t length = static_cast<uint8_t>(*position);
            if (length == 0) {
                if (result.empty())
                    return false;
                cur = position + 1;
                break;
            }
            if ((length & 0xC0) == 0) {
                if (static_cast<size_t>(end - position) - 1 < length)
                    return false;
                if (!result.empty())
                    result += '.';
                result.append(reinterpret_cast<const char*>(&*(position + 1)), length);
                if (TooLong(result))
                    return false;
                position += length + 1;
                continue;
            }
            if ((length & 0xC0) != 0xC0 || depth > max_depth || end - position < 2)
                return false;
            size_t offset = static_cast<size_t>(length & 0x3F) << 8 | static_cast<uint8_t>(position[1]);
            if (offset > static_cast<size_t>(end - start))
                return false;
            DnsMsg_read_helper target(start, start + offset, end, depth);
            std::string rest;
            if (!target.read_name(rest))
                return false;
            if (!result.empty())
                result += '.';
            result += rest;
            if (TooLong(result))
                return false;
            cur = position + 2;
            break;
        }
        name = std::move(result);
        return true;
    }

    Ptr start;
    Ptr cur;
    Ptr end;
    int depth;

private:
    unsigned char Byte(size_t index) const { return static_cast<unsigned char>(cur[index]); }
    static bool TooLong(const std::string& dotted) { return dotted.size() + 2 > max_name_length; }
};
