/*
 * Holds one typed parameter value and turns it into text. The constructors store a value as raw
 * bytes with a type code; to_string() picks the decoding by that code. Numbers and addresses go
 * through List(), which can show several items, while codes without a case of their own are looked
 * up in the name tables. Sizes that do not fit give empty text rather than an error.
 */
#include "mme/GhnCfgLayerParam.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>

namespace GhnMMs {
namespace LCMP {
namespace {

typedef util::CSecureBytes Bytes;

// Starts at the last byte, the most significant one: 34 12 gives 0x12, then 0x1234. `width` may be
// at most 8, or the upper bytes are shifted out.
uint64_t ReadLE(const unsigned char* p, size_t width) {
    uint64_t value = 0;
    // The index is tested before it is lowered, because an unsigned one would not go below zero to
    // end the loop.
    for (size_t i = width; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[96];
    int n = std::snprintf(text, sizeof text, format, args...);
    // snprintf returns the length the full text would have, so it is capped at the 95 characters
    // that fit in the buffer.
    return n > 0 ? std::string(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n)
                                                                          : sizeof text - 1)
                 : std::string();
}

// Items of `width` bytes back to back, joined by ","; a short tail is ignored.
std::string List(const Bytes& bytes, size_t width,
                 const std::function<std::string(const unsigned char*)>& item) {
    // Five bytes at width 2 give two items; no bytes give empty text.
    std::string text;
    for (size_t offset = 0; offset + width <= bytes.size(); offset += width) {
        if (offset != 0)
            text += ",";
        text += item(bytes.data() + offset);
    }
    return text;
}

typedef std::map<unsigned long, const char*> Names;

std::string Enumeration(const Bytes& bytes, const Names& names) {
    // Only one 4-byte number is accepted. A number without a name is shown in brackets, so 9
    // becomes "[9]".
    if (bytes.size() != 4)
        return std::string();
    unsigned long value = static_cast<unsigned long>(ReadLE(bytes.data(), 4));
    auto found = names.find(value);
    return found != names.end() ? std::string(found->second) : Format("[%lu]", value);
}

const Names* EnumerationNames(unsigned char type) {
    // Built once and kept for the life of the program, so the returned pointer stays valid. The
    // numbers are codes, not quantities: for type 21, 0 stands for "100" and 2 for "10".
    static const std::map<unsigned char, Names> tables = {
        {12, {{0, "TFTP"}, {1, "FTP"}, {2, "L2"}}},
        {13, {{1, "DOMAIN_MASTER"}, {2, "END_POINT"}}},
        {19, {{0, "LEGACY"}, {1, "LOCAL"}, {3, "RADIUS"}}},
        {20, {{0, "NONE"}, {1, "DOMAIN_MASTER"}, {2, "END_POINT"}}},
        {21, {{0, "100"}, {1, "1000"}, {2, "10"}, {3, "2500"}}},
        {22, {{1, "HALF_DUPLEX"}, {2, "FULL_DUPLEX"}}},
        {23, {{1, "MII"}, {2, "SSMII"}, {3, "RGMII"}, {4, "GMII"}, {5, "SGMII"}}},
        {24, {{1, "MAC"}, {2, "PHY"}}},
        {25, {{1, "4"}, {3, "8"}, {7, "16"}}},
        {26,
         {{1, "b150"},
          {2, "b300"},
          {3, "b600"},
          {4, "b1200"},
          {5, "b2400"},
          {6, "b4800"},
          {7, "b9600"},
          {8, "b19k2"},
          {9, "b38k4"},
          {10, "b57k6"},
          {11, "b115k2"}}},
        {27, {{1, "bits5"}, {2, "bits6"}, {3, "bits7"}, {4, "bits8"}}},
        {28, {{1, "stop1"}, {2, "stop2"}}},
        {29, {{1, "none"}, {2, "even"}, {3, "odd"}}},
        {32, {{0, "LOCAL"}, {1, "FTP"}}},
        {33, {{0, "LOCAL"}, {1, "FTP"}}},
        {34, {{0, "1.1"}, {1, "1.2"}, {2, "1.3"}}},
        {35, {{1, "1/2"}, {2, "2/3"}, {3, "5/6"}, {4, "16/18"}, {5, "20/21"}}},
        {36, {{0, "NONE"}, {1, "ACCESS"}, {2, "TRUNK"}}},
    };
    auto found = tables.find(type);
    return found != tables.end() ? &found->second : nullptr;
}

// Expects nine 4-byte numbers, of which the first six are used: second, minute, hour, day, month
// from 0 and year from 1900. A year field of 100 with month field 0 gives "2000-01". The numbers
// are not checked against calendar ranges.
std::string DateTime(const Bytes& bytes) {
    if (bytes.size() != 36)
        return std::string();
    auto field = [&](size_t i) { return static_cast<unsigned>(ReadLE(bytes.data() + 4 * i, 4)); };
    return Format("%04u-%02u-%02u %02u:%02u:%02u", field(5) + 1900u, field(4) + 1u, field(3), field(2),
                  field(1), field(0));
}

// Writes eight groups in full, with leading zeros and without the "::" short form.
std::string Ipv6(const unsigned char* p) {
    std::string text;
    for (int group = 0; group < 8; ++group) {
        if (group != 0)
            text += ":";
        text += Format("%02X%02X", p[2 * group], p[2 * group + 1]);
    }
    return text;
}

} // namespace

CfgLayerParam::CfgLayerParam(bool value) : m_bytes{static_cast<unsigned char>(value ? 1 : 0)}, m_type(7) {}

CfgLayerParam::CfgLayerParam(const std::string& text) : m_bytes(text.begin(), text.end()), m_type(10) {}

// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a built-in conversion and is preferred to building a std::string. Null becomes empty text.
CfgLayerParam::CfgLayerParam(const char* text) : CfgLayerParam(std::string(text != nullptr ? text : "")) {}

// Low byte first: 0x1234 is stored as 34 12.
CfgLayerParam::CfgLayerParam(unsigned short value)
    : m_bytes{static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)}, m_type(4) {}

CfgLayerParam::CfgLayerParam(unsigned char type, bool status, const unsigned char* bytes, size_t length)
    : m_type(type), m_status(status) {
    // Null leaves the value empty, whatever `length` says.
    if (bytes != nullptr)
        m_bytes.assign(bytes, bytes + length);
}

// A status of another type, or one shorter than 4 bytes, counts as a failure even if its bytes are
// zero. A default-built parameter is no status and so counts as success.
bool CfgLayerParam::success() const {
    if (!m_status)
        return true;
    return m_type == 5 && m_bytes.size() >= 4 && m_bytes[0] == 0 && m_bytes[1] == 0 && m_bytes[2] == 0 &&
           m_bytes[3] == 0;
}

std::string CfgLayerParam::to_string() const {
    const Bytes& b = m_bytes;
    switch (m_type) {
    case 0:
        return b.size() == 1 ? Format("%d", static_cast<int>(b[0])) : std::string();
    case 1:
        return List(b, 1, [](const unsigned char* p) {
            // The narrow signed cast comes before widening so that the sign survives: 0xFF gives
            // -1, not 255. Types 3 and 5 do the same for 2 and 4 bytes.
            return Format("%d", static_cast<int>(static_cast<int8_t>(*p)));
        });
    case 2:
        return List(b, 1, [](const unsigned char* p) { return Format("%u", static_cast<unsigned>(*p)); });
    case 3:
        return List(b, 2, [](const unsigned char* p) {
            return Format("%d", static_cast<int>(static_cast<int16_t>(ReadLE(p, 2))));
        });
    case 4:
        return List(b, 2,
                    [](const unsigned char* p) { return Format("%u", static_cast<unsigned>(ReadLE(p, 2))); });
    case 5:
        return List(b, 4, [](const unsigned char* p) {
            return Format("%ld", static_cast<long>(static_cast<int32_t>(ReadLE(p, 4))));
        });
    case 6:
        return List(b, 4, [](const unsigned char* p) {
            return Format("%lu", static_cast<unsigned long>(ReadLE(p, 4)));
        });
    case 7:
        return List(b, 1, [](const unsigned char* p) {
            // Other bytes give an empty item but keep their comma: 1, 5, 0 reads "YES,,NO".
            return std::string(*p == 1 ? "YES" : *p == 0 ? "NO" : "");
        });
    case 8:
        return List(b, 6, [](const unsigned char* p) {
            return Format("%02X:%02X:%02X:%02X:%02X:%02X", p[0], p[1], p[2], p[3], p[4], p[5]);
        });
    case 9:
        return List(b, 4,
                    [](const unsigned char* p) { return Format("%u.%u.%u.%u", p[0], p[1], p[2], p[3]); });
    case 10:
        // Bytes are taken as they are, zero bytes included, with no check of the character
        // encoding.
        return std::string(b.begin(), b.end());
    case 11:
        return List(b, 16, Ipv6);
    case 15:
        return b.size() == 4 ? Format("%08lx", static_cast<unsigned long>(ReadLE(b.data(), 4)))
                             : std::string();
    case 16:
        // The upper half is printed first: 02 00 01 00 gives "1_2".
        return b.size() == 4 ? Format("%u_%u", static_cast<unsigned>(ReadLE(b.data() + 2, 2)),
                                      static_cast<unsigned>(ReadLE(b.data(), 2)))
                             : std::string();
    case 17:
        return b.size() == 4 ? Format("%lu", static_cast<unsigned long>(ReadLE(b.data(), 4))) : std::string();
    case 30:
        return DateTime(b);
    case 31:
        return List(b, 8, [](const unsigned char* p) {
            return Format("%llu", static_cast<unsigned long long>(ReadLE(p, 8)));
        });
    default:
        break;
    }
    // Codes with neither a case above nor a table, such as 14 and 18, end as empty text.
    const Names* names = EnumerationNames(m_type);
    return names != nullptr ? Enumeration(b, *names) : std::string();
}

} // namespace LCMP
} // namespace GhnMMs
