/*
 * Encrypts a stream with AES-256 in CBC mode under a random key and puts that key and the IV,
 * encrypted with an RSA public key, in front. The stream operator does a whole input through
 * Begin, Update and End, which must run in this order. They share m_cipher: Begin sets it up, and
 * without it data is refused and End fails. Output is written as it is made, so after a failure
 * the target may hold an incomplete upload that the caller must discard.
 */
#include "update/CEncryptDataWithKey.h"

#include <algorithm>
#include <cstdio>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <vector>

namespace {

// 512 bytes is the output of a 4096-bit key. The 128-byte key block fits well below the 501 bytes
// that PKCS #1 v1.5 padding leaves.
const size_t kRsaBlockSize = 512;
const size_t kKeyBlockSize = 128;
const size_t kAesBlockSize = 16;
const size_t kChunkSize = 16384;

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Also reached for a failed random draw or a refused key. If OpenSSL queued no error, as for a key
// of the wrong size, "unknown error" is printed. Clearing the queue keeps old errors out of the
// next report.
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

void CEncryptDataWithKey::CipherFree::operator()(evp_cipher_ctx_st* cipher) const {
    EVP_CIPHER_CTX_free(cipher);
}

// Holds a reference of its own, given back in the destructor, so the caller may release its key.
// The output stream must outlive the encryptor.
CEncryptDataWithKey::CEncryptDataWithKey(std::ostream& out, evp_pkey_st* key) : m_out(out) {
    if (key && EVP_PKEY_up_ref(key) == 1)
        m_key = key;
}

CEncryptDataWithKey::~CEncryptDataWithKey() {
    EVP_PKEY_free(m_key);
    Forget();
}

// The padding adds 1 to 16 bytes, a whole block when the size is already a multiple of 16: 15
// bytes give 528, 16 give 544.
uint64_t CEncryptDataWithKey::EncryptedSize(uint64_t plainSize) {
    return kRsaBlockSize + (plainSize / kAesBlockSize + 1) * kAesBlockSize;
}

bool CEncryptDataWithKey::DrawKeyAndIv() {
    return RAND_bytes(m_aesKey.data(), static_cast<int>(m_aesKey.size())) == 1 &&
           RAND_bytes(m_iv.data(), static_cast<int>(m_iv.size())) == 1;
}

void CEncryptDataWithKey::Forget() {
    m_cipher.reset(); // the library wipes the key schedule
    OPENSSL_cleanse(m_aesKey.data(), m_aesKey.size());
    OPENSSL_cleanse(m_iv.data(), m_iv.size());
}

bool CEncryptDataWithKey::WriteKeyBlock() {
    std::vector<unsigned char> block(kKeyBlockSize, 0);
    // Key first, IV directly after it, zeros up to the end; the decrypting side relies on these
    // offsets.
    std::copy(m_aesKey.begin(), m_aesKey.end(), block.begin());
    std::copy(m_iv.begin(), m_iv.end(), block.begin() + m_aesKey.size());

    std::vector<unsigned char> encrypted(kRsaBlockSize);
    size_t encryptedLength = encrypted.size();
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(m_key ? EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr)
                                                         : nullptr);
    // A key that is not 4096 bits is refused before anything is written.
    const bool ok =
        ctx && EVP_PKEY_get_size(m_key) == static_cast<int>(kRsaBlockSize) &&
        EVP_PKEY_encrypt_init(ctx.get()) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
        EVP_PKEY_encrypt(ctx.get(), encrypted.data(), &encryptedLength, block.data(), block.size()) > 0 &&
        encryptedLength == kRsaBlockSize;
    // Wiped before the result is looked at, since the block holds the plain key in either case.
    OPENSSL_cleanse(block.data(), block.size());
    if (!ok)
        return false;
    m_out.write(reinterpret_cast<const char*>(encrypted.data()),
                static_cast<std::streamsize>(encryptedLength));
    return true;
}

bool CEncryptDataWithKey::Begin() {
    // Every upload gets a key and IV of its own, also from the same encryptor.
    Forget();
    if (!DrawKeyAndIv() || !WriteKeyBlock()) {
        ReportRsaFailure();
        Forget();
        return false;
    }
    m_cipher.reset(EVP_CIPHER_CTX_new());
    if (!m_cipher ||
        EVP_EncryptInit_ex(m_cipher.get(), EVP_aes_256_cbc(), nullptr, m_aesKey.data(), m_iv.data()) != 1) {
        // The RSA block is already in the output at this point.
        Forget();
        return false;
    }
    return true;
}

bool CEncryptDataWithKey::Update(const char* data, size_t size) {
    // CBC holds back an unfinished block, so one call can give up to 15 bytes more than it took
    // in; the extra block makes room for them.
    std::vector<unsigned char> output(kChunkSize + kAesBlockSize);
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min(size - done, kChunkSize);
        int outLength = 0;
        if (!m_cipher || EVP_EncryptUpdate(m_cipher.get(), output.data(), &outLength,
                                           reinterpret_cast<const unsigned char*>(data + done),
                                           static_cast<int>(piece)) != 1) {
            Forget();
            return false;
        }
        m_out.write(reinterpret_cast<const char*>(output.data()), outLength);
        done += piece;
    }
    return true;
}

bool CEncryptDataWithKey::End() {
    unsigned char output[kAesBlockSize];
    int outLength = 0;
    // Writes the last, padded block; without it the upload cannot be decrypted as complete.
    const bool ok = m_cipher && EVP_EncryptFinal_ex(m_cipher.get(), output, &outLength) == 1;
    if (ok)
        m_out.write(reinterpret_cast<const char*>(output), outLength);
    Forget();
    return ok;
}

int CEncryptDataWithKey::operator<<(std::istream& in) {
    // An input that failed before anything was read would give a padded empty upload.
    if (!in || !Begin())
        return -1;
    // A read or cipher failure after the RSA block must not pass for a complete upload.
    std::vector<char> plain(kChunkSize);
    bool ok = true;
    while (ok && in) {
        // The last read is usually short and sets eof, yet its bytes still count: 20000 bytes come
        // as 16384 and 3616.
        in.read(plain.data(), static_cast<std::streamsize>(plain.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        ok = Update(plain.data(), static_cast<size_t>(got));
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    // Only a clean end of input may reach End. Otherwise the final block is withheld.
    if (!ok || in.bad() || !in.eof()) {
        Forget();
        return -1;
    }
    return End() ? 0 : -1;
}
