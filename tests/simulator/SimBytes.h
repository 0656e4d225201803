#pragma once

#include "packet/CMACAddress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Byte strings and the little helpers the simulator's frame code is written with. Reads
// beyond the end of a frame give zero, the way a received record is zero-filled.
namespace sim {

using Bytes = std::vector<uint8_t>;

uint8_t Get8(const Bytes& b, size_t off);
uint16_t Get16(const Bytes& b, size_t off); // little-endian
uint32_t Get32(const Bytes& b, size_t off); // little-endian
uint16_t Get16Be(const Bytes& b, size_t off);
CMACAddress GetMac(const Bytes& b, size_t off);
Bytes GetRange(const Bytes& b, size_t off, size_t n); // cut at the end of b

void Put8(Bytes& b, size_t off, uint8_t v); // grows b when needed
void Put16(Bytes& b, size_t off, uint16_t v);
void Put32(Bytes& b, size_t off, uint32_t v);
void Put16Be(Bytes& b, size_t off, uint16_t v);
void PutMac(Bytes& b, size_t off, const CMACAddress& mac);
void PutBytes(Bytes& b, size_t off, const Bytes& data);
// Writes at most max bytes of the text, then zero up to max.
void PutText(Bytes& b, size_t off, const std::string& text, size_t max);
// Text of at most max bytes at off, cut at the first zero byte.
std::string GetText(const Bytes& b, size_t off, size_t max);

// Complement of the XOR of `words` little-endian 32-bit words from off.
uint32_t Checksum32(const Bytes& b, size_t off, size_t words);

// "0A1B..." (pairs optionally joined by ':' or '-'); false when not exactly n bytes.
bool ParseHex(const std::string& text, size_t n, Bytes& out);
std::string ToHex(const Bytes& b);

} // namespace sim
