#include "update/CEncryptDataWithKey.h"

#include <cstdio>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <vector>

namespace {

const size_t kRsaBlockSize = 512;
const size_t kKeyBlockSize = 128;
const size_t kChunkSize = 16384;

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

void ReportRsaFailure() {
    char text[256] = "unknown error";
    unsigned long code = ERR_peek_last_error();
    if (code != 0)
        ERR_error_string_n(code, text, sizeof(text));
    ERR_clear_error();
    std::printf("[pgp] RSA public encryption failed: %s\n", text);
    std::fflush(stdout);
}

} // namespace

CEncryptDataWithKey::CEncryptDataWithKey(std::ostream& out, evp_pkey_st* key) : m_out(out) {
    if (key && EVP_PKEY_up_ref(key) == 1)
        m_key = key;
}

CEncryptDataWithKey::~CEncryptDataWithKey() {
    EVP_PKEY_free(m_key);
    Forget();
}

bool CEncryptDataWithKey::DrawKeyAndIv() {
    return RAND_bytes(m_aesKey.data(), static_cast<int>(m_aesKey.size())) == 1 &&
           RAND_bytes(m_iv.data(), static_cast<int>(m_iv.size())) == 1;
}

void CEncryptDataWithKey::Forget() {
    OPENSSL_cleanse(m_aesKey.data(), m_aesKey.size());
    OPENSSL_cleanse(m_iv.data(), m_iv.size());
}

int CEncryptDataWithKey::operator<<(std::istream& in) {
    // An input that failed before anything was read would give a padded empty upload.
    if (!in)
        return -1;
    // Every upload gets a key and IV of its own, also from the same encryptor.
    bool ok = DrawKeyAndIv();
    std::vector<unsigned char> block(kKeyBlockSize, 0);
    std::copy(m_aesKey.begin(), m_aesKey.end(), block.begin());
    std::copy(m_iv.begin(), m_iv.end(), block.begin() + m_aesKey.size());

    std::vector<unsigned char> encrypted(kRsaBlockSize);
    size_t encryptedLength = 0;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(m_key ? EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr)
                                                         : nullptr);
    // A key that is not 4096 bits is refused before anything is written.
    ok = ok && ctx && EVP_PKEY_get_size(m_key) == static_cast<int>(kRsaBlockSize) &&
         EVP_PKEY_encrypt_init(ctx.get()) > 0 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0;
    if (ok) {
        encryptedLength = encrypted.size();
        ok =
            EVP_PKEY_encrypt(ctx.get(), encrypted.data(), &encryptedLength, block.data(), block.size()) > 0 &&
            encryptedLength == kRsaBlockSize;
    }
    OPENSSL_cleanse(block.data(), block.size());
    if (!ok) {
        Forget();
        ReportRsaFailure();
        return -1;
    }
    m_out.write(reinterpret_cast<const char*>(encrypted.data()),
                static_cast<std::streamsize>(encryptedLength));
    // A read or cipher failure after the RSA block must not pass for a complete upload.
    bool complete = EncryptBody(in);
    Forget();
    return complete ? 0 : -1;
}

// One CBC run over the whole input in 16 KiB chunks; the final padding is PKCS #7. False
// when the input ends other than at its end (a failed read) or the cipher fails.
bool CEncryptDataWithKey::EncryptBody(std::istream& in) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> cipher(EVP_CIPHER_CTX_new());
    if (!cipher ||
        EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_cbc(), nullptr, m_aesKey.data(), m_iv.data()) != 1)
        return false;
    std::vector<char> plain(kChunkSize);
    std::vector<unsigned char> output(kChunkSize + 32);
    int outLength = 0;
    bool ok = true;
    while (ok && in) {
        in.read(plain.data(), static_cast<std::streamsize>(plain.size()));
        std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        ok = EVP_EncryptUpdate(cipher.get(), output.data(), &outLength,
                               reinterpret_cast<const unsigned char*>(plain.data()),
                               static_cast<int>(got)) == 1;
        if (ok)
            m_out.write(reinterpret_cast<const char*>(output.data()), outLength);
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok || in.bad() || !in.eof())
        return false;
    if (EVP_EncryptFinal_ex(cipher.get(), output.data(), &outLength) != 1)
        return false;
    m_out.write(reinterpret_cast<const char*>(output.data()), outLength);
    return true;
}
