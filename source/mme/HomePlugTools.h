#pragma once

#include "util/CSecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// HomePlug 1.0 network encryption key, the 32-bit image checksum, and the hex-dump parser
// shared by both key families.
namespace HomePlugTools {

// Key bytes, wiped when freed.
typedef util::CSecureBytes Bytes;

// The default network password of the HomePlug 1.0 specification.
extern const std::string DefaultPassword;

void KeyFromPassword(const std::string& password, unsigned char key[8]);
Bytes KeyFromPassword(const std::string& password);

bool KeyFromHexDump(const std::string& text, unsigned char key[8]);
Bytes KeyFromHexDump(const std::string& text);

// XOR of `words` 32-bit little-endian words read from `data` (any alignment), inverted.
uint32_t Checksum(const void* data, size_t words);

} // namespace HomePlugTools

// True for an ASCII upper-case letter or decimal digit.
struct IsUpperOrDigit {
    bool operator()(char c) const {
        const unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    }
};

// Parses exactly `n` hexadecimal pairs, back to back or joined by single ':' or '-', and
// nothing else; `out` is written only on success.
bool InternKeyFromHexDump(const std::string& text, unsigned char* out, size_t n);
