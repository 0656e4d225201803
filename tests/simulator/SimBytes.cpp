/*
 * Reads and writes numbers, addresses, text and hex strings at offsets of a byte vector. The wider
 * integer and address helpers are built on Get8 and Put8, which hold the bounds rule: a read past
 * the end gives 0, a write past the end grows the vector with zeros. Frame code can therefore fill
 * fields in whatever order suits it and read a short frame without testing its length first.
 */
#include "SimBytes.h"

#include <cctype>
#include <cstdio>

namespace sim {

uint8_t Get8(const Bytes& b, size_t off) {
    return off < b.size() ? b[off] : 0;
}

uint16_t Get16(const Bytes& b, size_t off) {
    return static_cast<uint16_t>(Get8(b, off) | (Get8(b, off + 1) << 8));
}

uint32_t Get32(const Bytes& b, size_t off) {
    return static_cast<uint32_t>(Get16(b, off)) | (static_cast<uint32_t>(Get16(b, off + 2)) << 16);
}

uint16_t Get16Be(const Bytes& b, size_t off) {
    return static_cast<uint16_t>((Get8(b, off) << 8) | Get8(b, off + 1));
}

CMACAddress GetMac(const Bytes& b, size_t off) {
    return CMACAddress(Get8(b, off), Get8(b, off + 1), Get8(b, off + 2), Get8(b, off + 3), Get8(b, off + 4),
                       Get8(b, off + 5));
}

Bytes GetRange(const Bytes& b, size_t off, size_t n) {
    if (off >= b.size())
        return {};
    size_t end = off + n < b.size() ? off + n : b.size();
    return Bytes(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(end));
}

void Put8(Bytes& b, size_t off, uint8_t v) {
    if (b.size() <= off)
        b.resize(off + 1, 0);
    b[off] = v;
}

void Put16(Bytes& b, size_t off, uint16_t v) {
    Put8(b, off, static_cast<uint8_t>(v));
    Put8(b, off + 1, static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, size_t off, uint32_t v) {
    Put16(b, off, static_cast<uint16_t>(v));
    Put16(b, off + 2, static_cast<uint16_t>(v >> 16));
}

void Put16Be(Bytes& b, size_t off, uint16_t v) {
    Put8(b, off, static_cast<uint8_t>(v >> 8));
    Put8(b, off + 1, static_cast<uint8_t>(v));
}

void PutMac(Bytes& b, size_t off, const CMACAddress& mac) {
    for (int i = 0; i < 6; ++i)
        Put8(b, off + static_cast<size_t>(i), mac[i]);
}

void PutBytes(Bytes& b, size_t off, const Bytes& data) {
    // An empty value leaves b as it is, without growing it to off.
    if (data.empty())
        return;
    if (b.size() < off + data.size())
        b.resize(off + data.size(), 0);
    std::copy(data.begin(), data.end(), b.begin() + static_cast<long>(off));
}

// All max bytes are written, so a short text wipes the rest of a longer one. A text that fills max
// has no zero behind it; GetText then stops at its own max.
void PutText(Bytes& b, size_t off, const std::string& text, size_t max) {
    for (size_t i = 0; i < max; ++i)
        Put8(b, off + i, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

std::string GetText(const Bytes& b, size_t off, size_t max) {
    std::string text;
    for (size_t i = 0; i < max && off + i < b.size() && b[off + i] != 0; ++i)
        text.push_back(static_cast<char>(b[off + i]));
    return text;
}

// A block that holds its own checksum word sums to 0: if the other words XOR to x, the word is ~x,
// x ^ ~x is 0xFFFFFFFF, and the complement of that is 0. The word must be zero while its value is
// computed.
uint32_t Checksum32(const Bytes& b, size_t off, size_t words) {
    uint32_t x = 0;
    for (size_t i = 0; i < words; ++i)
        x ^= Get32(b, off + 4 * i);
    return ~x;
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast matters because toupper is undefined for negative char values.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

bool ParseHex(const std::string& text, size_t n, Bytes& out) {
    Bytes result;
    size_t p = 0;
    while (p < text.size()) {
        // One separator may stand before each pair but the first: "0A:1B" passes, while ":0A",
        // "0A::1B" and "0A:" fail.
        if (!result.empty() && (text[p] == ':' || text[p] == '-'))
            ++p;
        if (p + 2 > text.size())
            return false;
        int hi = HexDigit(text[p]);
        int lo = HexDigit(text[p + 1]);
        if (hi < 0 || lo < 0)
            return false;
        result.push_back(static_cast<uint8_t>(hi * 16 + lo));
        p += 2;
    }
    if (result.size() != n)
        return false;
    // Assigned only here, so out keeps its old value on failure.
    out = result;
    return true;
}

std::string ToHex(const Bytes& b) {
    std::string text;
    char buf[3];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02X", v);
        text += buf;
    }
    return text;
}

} // namespace sim
