/*
 * Derives the HomePlug 1.0 key with repeated MD5, computes the image checksum, and parses hex text
 * into key bytes. The parser sits outside the namespace because the HomePlug AV tools call it too,
 * with 16 bytes where this key takes 8.
 */
#include "mme/HomePlugTools.h"

#include "mme/CryptoTools.h"
#include "util/HexDigit.h"

#include <cstring>

namespace HomePlugTools {

const std::string DefaultPassword = "HomePlug";

namespace {

// The HomePlug 1.0 key uses the salt of the HomePlug AV device access key.
const unsigned char cSalt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x85};

} // namespace

void KeyFromPassword(const std::string& password, unsigned char key[8]) {
    util::CSecureBytes input;
    input.reserve(password.size() + sizeof cSalt);
    // The whole password is hashed, without the 64-character cut of the HomePlug AV derivation.
    input.insert(input.end(), password.begin(), password.end());
    input.insert(input.end(), cSalt, cSalt + sizeof cSalt);
    unsigned char digest[16];
    CryptoTools::MD5_hash(input.data(), input.size(), digest);
    for (int round = 1; round < 1000; ++round)
        CryptoTools::MD5_hash(digest, sizeof digest, digest);
    // Gives every key byte odd parity, as DES keys have, by choosing bit 0 from the count of ones
    // in bits 1 to 7. 0x03 has one there and becomes 0x02; 0x06 has two and becomes 0x07.
    for (int i = 0; i < 8; ++i) {
        int ones = 0;
        for (int bit = 1; bit < 8; ++bit)
            ones += (digest[i] >> bit) & 1;
        key[i] = static_cast<unsigned char>((ones % 2 != 0) ? (digest[i] & 0xFE) : (digest[i] | 0x01));
    }
    util::SecureWipe(digest, sizeof digest);
}

Bytes KeyFromPassword(const std::string& password) {
    Bytes key(8);
    KeyFromPassword(password, key.data());
    return key;
}

bool KeyFromHexDump(const std::string& text, unsigned char key[8]) {
    return InternKeyFromHexDump(text, key, 8);
}

Bytes KeyFromHexDump(const std::string& text) {
    Bytes key(8);
    if (!KeyFromHexDump(text, key.data()))
        return Bytes();
    return key;
}

// Reads 4 * `words` bytes, so the caller must supply that many. Words 1 and 2 give ~3 =
// 0xFFFFFFFC, and no words give 0xFFFFFFFF.
uint32_t Checksum(const void* data, size_t words) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i < words; ++i, p += 4)
        sum ^= static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return ~sum;
}

} // namespace HomePlugTools

bool InternKeyFromHexDump(const std::string& text, unsigned char* out, size_t n) {
    // Parsed into a scratch buffer so that a failure halfway leaves `out` untouched.
    util::CSecureBytes bytes(n);
    size_t p = 0;
    size_t i = 0;
    while (i < n) {
        // Skips at most one separator, and none before the first pair; a second one is then read
        // as a digit and ends the parse.
        if (i > 0 && p < text.size() && (text[p] == ':' || text[p] == '-'))
            ++p;
        if (p + 2 > text.size())
            break;
        const int high = util::HexDigitValue(text[p]);
        const int low = util::HexDigitValue(text[p + 1]);
        if (high < 0 || low < 0)
            break;
        bytes[i++] = static_cast<unsigned char>(high << 4 | low);
        p += 2;
    }
    // Short or bad text leaves `i` below `n`, and trailing text leaves `p` before the end. For n =
    // 2, "0A:1B" passes and "0A1B:" fails.
    const bool ok = i == n && p == text.size();
    if (ok)
        std::memcpy(out, bytes.data(), n);
    return ok;
}
