/*
 * Derives HomePlug AV keys and network ids by repeated SHA-256, and converts and checks their text
 * forms. Network and device keys share one routine and differ in the salt; the network id is
 * hashed from a finished network key. The overloads returning Bytes allocate the result and call
 * the buffer versions, which do the work.
 */
#include "mme/HomePlugAvTools.h"

#include "mme/CryptoTools.h"
#include "mme/HomePlugTools.h"

#include <algorithm>
#include <cstring>

namespace HomePlugAvTools {

const std::string DefaultPassword = "HomePlugAV";

namespace {

// Salts of the password-based key generation of the HomePlug AV standard.
const unsigned char cNmkSalt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x86};
// Differs from cNmkSalt in the last byte alone, which is enough to give the same text two
// unrelated keys.
const unsigned char cDakSalt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x85};
const size_t cMaxPasswordLength = 64;

// PBKDF1 with SHA-256 and 1000 rounds over at most 64 password characters and the salt;
// the first 16 bytes of the digest are the key.
void Pbkdf1Sha256(const std::string& password, const unsigned char salt[8], unsigned char key[16]) {
    // Longer passwords are cut, so two that differ only after the 64th character give the same
    // key.
    const size_t length = std::min(password.size(), cMaxPasswordLength);
    util::CSecureBytes input;
    input.reserve(length + 8);
    input.insert(input.end(), password.begin(), password.begin() + static_cast<std::ptrdiff_t>(length));
    input.insert(input.end(), salt, salt + 8);
    unsigned char digest[32];
    CryptoTools::SHA256_hash(input.data(), input.size(), digest);
    // The salted hash above is round one; 999 more over the digest alone make 1000. Another count
    // would give keys that do not match other devices.
    for (int round = 1; round < 1000; ++round)
        CryptoTools::SHA256_hash(digest, sizeof digest, digest);
    std::memcpy(key, digest, 16);
    // The digest begins with the key itself, and a plain stack array is not cleared on return.
    util::SecureWipe(digest, sizeof digest);
}

const char cHexDigits[] = "0123456789ABCDEF";

} // namespace

void NetworkKeyFromPassword(const std::string& password, unsigned char key[16]) {
    Pbkdf1Sha256(password, cNmkSalt, key);
}

Bytes NetworkKeyFromPassword(const std::string& password) {
    Bytes key(16);
    NetworkKeyFromPassword(password, key.data());
    return key;
}

void DeviceAccessKeyFromSecurityID(const std::string& securityId, unsigned char key[16]) {
    Pbkdf1Sha256(securityId, cDakSalt, key);
}

Bytes DeviceAccessKeyFromSecurityID(const std::string& securityId) {
    Bytes key(16);
    DeviceAccessKeyFromSecurityID(securityId, key.data());
    return key;
}

void PreferredNidFromNetworkKey(const unsigned char key[16], unsigned char nid[7]) {
    unsigned char digest[32];
    CryptoTools::SHA256_hash(key, 16, digest);
    // Starting at 1 gives five hashes in total, counting the one above.
    for (int round = 1; round < 5; ++round)
        CryptoTools::SHA256_hash(digest, sizeof digest, digest);
    std::memcpy(nid, digest, 7);
    // The shift keeps the upper half of the hash byte and clears the top four bits: 0xA7 becomes
    // 0x0A.
    nid[6] = static_cast<unsigned char>(nid[6] >> 4); // security level 0 in bits 4 and 5
    util::SecureWipe(digest, sizeof digest);
}

Bytes PreferredNidFromNetworkKey(const unsigned char key[16]) {
    Bytes nid(7);
    PreferredNidFromNetworkKey(key, nid.data());
    return nid;
}

bool KeyFromHexDump(const std::string& text, unsigned char key[16]) {
    return InternKeyFromHexDump(text, key, 16);
}

Bytes KeyFromHexDump(const std::string& text) {
    Bytes key(16);
    // On failure the caller gets an empty result and not sixteen zero bytes, which could pass for
    // a key.
    if (!KeyFromHexDump(text, key.data()))
        return Bytes();
    return key;
}

std::string NetworkIdToString(const unsigned char nid[7], const std::string& separator) {
    std::string text;
    for (int i = 0; i < 7; ++i) {
        // The separator goes between pairs, so there is none at either end; an empty one gives 14
        // digits in a row.
        if (i > 0)
            text += separator;
        text += cHexDigits[nid[i] >> 4];
        text += cHexDigits[nid[i] & 0x0F];
    }
    return text;
}

bool ValidateSecurityIDFormat(const std::string& text) {
    // Four groups of four characters and three dashes make 19, which puts the dashes at 4, 9 and
    // 14.
    if (text.size() != 19)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 9 || i == 14;
        if (dash ? text[i] != '-' : !IsUpperOrDigit()(text[i]))
            return false;
    }
    return true;
}

} // namespace HomePlugAvTools
