/*
 * Derives keys by repeated SHA-256 and runs Triple DES through OpenSSL's EVP interface. Passwords
 * and security IDs share one salted, iterated hash and differ only in the salt, so the same text
 * gives a different key for each purpose. No state is kept between calls, and the cipher functions
 * replace the caller's data only on success.
 */
#include "SimKeys.h"

#include <memory>
#include <openssl/evp.h>

namespace sim {

namespace {

const uint8_t kNmkSalt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x86};
const uint8_t kDakSalt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x85};

// Text past byte 64 is ignored, so passwords that differ only after it share a key. One salted
// hash and 999 more in the loop make the 1000 rounds; the key is the first 16 bytes.
Bytes Pbkdf1(const std::string& text, const uint8_t* salt) {
    Bytes data(text.begin(), text.begin() + static_cast<long>(text.size() < 64 ? text.size() : 64));
    data.insert(data.end(), salt, salt + 8);
    Bytes d = Sha256(data);
    for (int i = 1; i < 1000; ++i)
        d = Sha256(d);
    d.resize(16);
    return d;
}

bool TripleDes(const Bytes& key, Bytes& data, bool encrypt) {
    if (key.size() != 32 || data.size() % 8 != 0)
        return false;
    if (data.empty())
        return true;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key.data(), key.data() + 24,
                                  encrypt ? 1 : 0) != 1)
        return false;
    // With padding on, encryption would add a block and the result would no longer be as long as
    // the input.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(data.size() + 8);
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
        return false;
    out.resize(static_cast<size_t>(n + tail));
    data = out;
    return true;
}

} // namespace

Bytes Sha256(const Bytes& data) {
    Bytes digest(32);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &n, EVP_sha256(), nullptr);
    return digest;
}

Bytes NmkFromPassword(const std::string& password) {
    return Pbkdf1(password, kNmkSalt);
}

Bytes DakFromSecurityId(const std::string& securityId) {
    return Pbkdf1(securityId, kDakSalt);
}

Bytes NidFromNmk(const Bytes& nmk) {
    Bytes d = Sha256(nmk);
    for (int i = 1; i < 5; ++i)
        d = Sha256(d);
    d.resize(7);
    // Moves the high half of the last byte down: 0xAB becomes 0x0A, leaving the top four bits
    // zero.
    d[6] = static_cast<uint8_t>(d[6] >> 4);
    return d;
}

Bytes GhnKeyFromPassword(const std::string& password) {
    return Sha256(Bytes(password.begin(), password.end()));
}

bool GhnEncrypt(const Bytes& key, Bytes& data) {
    return TripleDes(key, data, true);
}

bool GhnDecrypt(const Bytes& key, Bytes& data) {
    return TripleDes(key, data, false);
}

} // namespace sim
