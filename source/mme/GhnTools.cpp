/*
 * Makes configuration-layer keys and runs Triple DES over a buffer in place. Encryption and
 * decryption share Crypt, which reports no failure: the data simply stays unchanged, so a caller
 * that must know checks key and length beforehand.
 */
#include "mme/GhnTools.h"

#include "mme/CryptoTools.h"
#include "util/CSettings.h"

#include <memory>
#include <openssl/evp.h>

namespace GhnTools {
namespace {

// Lets unique_ptr free the context on every early return of Crypt.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

bool Usable(const KeyBytes& key, const unsigned char* data, size_t length) {
    // Without padding only whole 8-byte blocks can be processed, so a length of 12 is refused.
    return key.size() == CfgLayerKey::cSize && data != nullptr && length % 8 == 0;
}

// One CBC pass without padding; the result replaces the data only when the whole pass
// succeeded, so a failing library call leaves the buffer as it was.
void Crypt(const KeyBytes& key, unsigned char* data, size_t length, bool encrypt) {
    // The library takes lengths as int, hence the upper limit.
    if (!Usable(key, data, length) || length == 0 || length > static_cast<size_t>(INT32_MAX))
        return;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context)
        return;
    const unsigned char* keys = key.data();
    const unsigned char* iv = key.data() + 24;
    if (EVP_CipherInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, keys, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        return;
    // The extra block is room the library may need while deciphering.
    util::CSecureBytes out(length + 8); // holds the deciphered text
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, data, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1 ||
        static_cast<size_t>(written + last) != length)
        return;
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length), data);
}

} // namespace

// The vector is sized first because the hash writes its 32 bytes straight into it.
CfgLayerKey::CfgLayerKey(const util::CSecureText& password) : m_bytes(cSize) {
    CryptoTools::SHA256_hash(password.data(), password.size(), m_bytes.data());
}

// Null gives the empty key, which means no encryption. A wrong length is kept, and IsUsable() then
// returns false.
CfgLayerKey::CfgLayerKey(const unsigned char* bytes, size_t length) {
    if (bytes != nullptr)
        m_bytes.assign(bytes, bytes + length);
}

CfgLayerKey CfgLayerKey::vorlixDirtySecret() {
    std::vector<uint8_t> key = util::CSettings::Get().GhnCfgLayerKey();
    CfgLayerKey result(key.data(), key.size());
    // Wiped only after the result has taken its own copy.
    util::SecureWipe(key.data(), key.size());
    return result;
}

void CfgLayerEncrypt(const KeyBytes& key, unsigned char* data, size_t length) {
    Crypt(key, data, length, true);
}

void CfgLayerDecrypt(const KeyBytes& key, unsigned char* data, size_t length) {
    Crypt(key, data, length, false);
}

} // namespace GhnTools
